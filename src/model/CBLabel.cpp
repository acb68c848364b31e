/*
 * Makes a label's headers readable by the key "Headers" as well as through their stored name.
 */
#include "model/CBLabel.h"

#include "model/CBHeader.h"

CB_REGISTER_CLASS(CBLabel, CBLookupItemMusic)
{
    cls.addKey(QStringLiteral("Headers"), &CBLabel::Headers);
}
