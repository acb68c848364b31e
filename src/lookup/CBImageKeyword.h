#pragma once

// One word or phrase a cover image search looks for: its kind ("artist", "title", "barcode"
// from the items, "string" for words the user types) and its text.

#include <QList>
#include <QString>

class QVariant;

class CBImageKeyword
{
public:
    CBImageKeyword() = default;
    CBImageKeyword(QString type, QString value, bool defaultChecked = true)
        : m_type(std::move(type)), m_value(std::move(value)), m_defaultChecked(defaultChecked) {}

    // From what an item answers for getImageKeywords: a list of maps with "keywordType",
    // "keywordValue" and "defaultChecked" (ticked when missing). Entries that are no map are
    // passed over; a nil answer gives none.
    static QList<CBImageKeyword> keywordsFromValue(const QVariant& value);

    const QString& KeywordType() const { return m_type; }
    void setKeywordType(const QString& type) { m_type = type; }
    const QString& KeywordValue() const { return m_value; }
    void setKeywordValue(const QString& value) { m_value = value; }
    bool DefaultChecked() const { return m_defaultChecked; }
    void setDefaultChecked(bool checked) { m_defaultChecked = checked; }

private:
    QString m_type;
    QString m_value;
    bool m_defaultChecked = true;
};
