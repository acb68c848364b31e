#pragma once

// Entry controls of the tests: a text, a kind and a clear mark, as the clearable controls give them.

#include "mainwindow/CBEditControl.h"
#include "platform/CBObject.h"

#include <QHash>

class CBTestControl : public CBEditControl
{
public:
    explicit CBTestControl(QString text = {}, CBEditControlKind kind = CBEditControlKind::Field, bool clearMark = false)
        : text(std::move(text)), kind(kind), clearMark(clearMark)
    {
    }
    CBEditControlKind controlKind() const override { return kind; }
    QString stringValue() const override { return text; }
    void setStringValue(const QString& value) override { text = value; }
    bool isClearMultipleValuesSet() const override { return clearMark; }

    QString text;
    CBEditControlKind kind;
    bool clearMark;
};

// An object that keeps any key it is given.
class CBTestRecord : public CBObject
{
public:
    QVariant valueForUndefinedKey(const QString& key) const override { return values.value(key); }
    void setValueForUndefinedKey(const QVariant& value, const QString& key) override
    {
        values.insert(key, value);
        ++writes;
    }
    QHash<QString, QVariant> values;
    int writes = 0;
};
