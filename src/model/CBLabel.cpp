#include "model/CBLabel.h"

#include "model/CBHeader.h"

CB_STORED_DEFINE(CBLabel)
CB_REGISTER_CLASS(CBLabel, CBLookupItemMusic)
{
    cls.addKey(QStringLiteral("Headers"), &CBLabel::Headers);
}
