#pragma once

// One named value sent with a cover image search or its report; the name is the element's name
// on the wire ("tavalbumid", "title", "imagetype", "croparea", …).

#include <QList>
#include <QString>

class QVariant;

class CBImageParam
{
public:
    CBImageParam() = default;
    CBImageParam(QString name, QString value) : m_name(std::move(name)), m_value(std::move(value)) {}

    // From what an item answers for getImageParams or getNotificationParams: a list of maps with
    // "paramName" and "paramValue". Entries that are no map are passed over; nil gives none.
    static QList<CBImageParam> paramsFromValue(const QVariant& value);

    const QString& ParamName() const { return m_name; }
    void setParamName(const QString& name) { m_name = name; }
    const QString& ParamValue() const { return m_value; }
    void setParamValue(const QString& value) { m_value = value; }

private:
    QString m_name;
    QString m_value;
};
