#pragma once

// A combo box that carries a tag chosen by the code that makes it, so that code can find the box
// again among others of its kind (a date field's "monthBox" and "dayBox").

#include <QComboBox>
#include <QString>

class CBComboBoxCell : public QComboBox
{
public:
    using QComboBox::QComboBox;

    const QString& customIdentifier() const { return m_customIdentifier; }
    void setCustomIdentifier(const QString& identifier) { m_customIdentifier = identifier; }

private:
    QString m_customIdentifier;
};
