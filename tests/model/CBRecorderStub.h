#pragma once

// An object that keeps the value each of its setters was sent, by selector: it stands in for the
// phone export's change-list row. Registered in CBMusicExportTest.cpp.

#include "platform/CBObject.h"

#include <QVariantMap>

class CBRecorderStub : public CBObject
{
    CB_OBJECT(CBRecorderStub)
public:
    QVariantMap values;
};
