#pragma once

// Formatters of edit fields: what may be typed (validate), the text shown for a value and the value
// a text stands for. A field given one as its validator refuses what it refuses.

#include <QValidator>
#include <QVariant>

class CBFormatter : public QValidator
{
public:
    using QValidator::QValidator;

    virtual bool isPartialStringValid(const QString& text) const = 0;
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // False, with the error when asked for, for a text that stands for no value.
    virtual bool getObjectValue(QVariant& value, const QString& text, QString* error = nullptr) const = 0;

    State validate(QString& text, int& position) const override;
};

// Any text but the empty one, which is refused with "Title can't be empty.".
class CBNoEmptyTextFormatter : public CBFormatter
{
public:
    using CBFormatter::CBFormatter;
    bool isPartialStringValid(const QString&) const override { return true; }
    QString stringForObjectValue(const QVariant& value) const override { return value.toString(); }
    bool getObjectValue(QVariant& value, const QString& text, QString* error = nullptr) const override;
    // Empty is typed through but never accepted.
    State validate(QString& text, int& position) const override;
};

// A number: typing must leave at least one digit (other characters may stand beside it).
class CBNumberFormatter : public CBFormatter
{
public:
    using CBFormatter::CBFormatter;
    bool isPartialStringValid(const QString& text) const override;
    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant& value, const QString& text, QString* error = nullptr) const override;
};

// A number kept as text: only digits and "." typed; no value shows "0".
class CBNumberStringFormatter : public CBFormatter
{
public:
    using CBFormatter::CBFormatter;
    bool isPartialStringValid(const QString& text) const override;
    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant& value, const QString& text, QString* error = nullptr) const override;
};

// As CBNumberStringFormatter, digits only.
class CBNumberNoSymbolsStringFormatter : public CBNumberStringFormatter
{
public:
    using CBNumberStringFormatter::CBNumberStringFormatter;
    bool isPartialStringValid(const QString& text) const override;
};
