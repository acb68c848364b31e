// The preference keys live in one table, foundation/CBPreferenceKeys.h, and the program's defaults
// in resources/Defaults.plist. Every key the table marks "// default: <type>" must be in the
// defaults with a value of that type, every key of the defaults must be a marked key of the table,
// and the code names keys only through the table's constants.

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBPropertyList.h"
#include "CBTestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct TableKey
{
    QString name;
    QString defaultType; // empty: no default in Defaults.plist
};

// The table's keys as the header writes them: "CB_PREFERENCE_KEY(name) // default: type".
QList<TableKey> tableKeys()
{
    static const QRegularExpression entry(
        QStringLiteral(R"re(^CB_PREFERENCE_KEY\((\w+)\)(?:\s*//\s*default:\s*(\w+))?\s*$)re"), QRegularExpression::MultilineOption);
    QList<TableKey> keys;
    const QString header = readText(CBTestPaths::source("/src/foundation/CBPreferenceKeys.h"));
    for (auto it = entry.globalMatch(header); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        keys.append({match.captured(1), match.captured(2)});
    }
    return keys;
}

// The property-list type of a value as CBPropertyList reads it.
QString plistType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("integer");
    case QMetaType::Double:
        return QStringLiteral("real");
    case QMetaType::QString:
        return QStringLiteral("string");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    case QMetaType::QDateTime:
        return QStringLiteral("date");
    case QMetaType::QVariantMap:
        return QStringLiteral("dictionary");
    case QMetaType::QVariantList:
        return QStringLiteral("array");
    default:
        return QString::fromLatin1(value.typeName());
    }
}

} // namespace

TEST(CBPreferenceKeysTest, EveryKeyWithADefaultIsInTheDefaultsWithItsTypeAndNoOtherIs)
{
    const QList<TableKey> keys = tableKeys();
    ASSERT_GT(keys.size(), 100) << "the table was not read";
    const std::optional<QVariant> read = CBPropertyList::readFile(CBTestPaths::source("/resources/Defaults.plist"));
    ASSERT_TRUE(read && read->typeId() == QMetaType::QVariantMap);
    const QVariantMap defaults = read->toMap();

    QStringList marked;
    for (const TableKey& key : keys) {
        if (key.defaultType.isEmpty())
            continue;
        marked.append(key.name);
        ASSERT_TRUE(defaults.contains(key.name)) << key.name.toStdString() << " is marked with a default that Defaults.plist lacks";
        EXPECT_EQ(plistType(defaults.value(key.name)).toStdString(), key.defaultType.toStdString()) << key.name.toStdString();
    }
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        EXPECT_TRUE(marked.contains(it.key())) << it.key().toStdString() << " is in Defaults.plist but not marked in the table";
}

// The table's constants are the keys themselves, and a format names its key.
TEST(CBPreferenceKeysTest, ConstantsAreTheirKeys)
{
    const struct
    {
        const QString& constant;
        const char* text;
    } cases[] = {
        {kPreferencesSearchString, "kPreferencesSearchString"},
        {kPreferencesColumnsSet_1, "kPreferencesColumnsSet_1"},
        {kFieldDefaultFormat, "kFieldDefaultFormat"},
        {kSearchPreferencesDownloadBackCover, "kSearchPreferencesDownloadBackCover"},
        {kPreferencesCurrentFolderSetFormat, "kPreferencesCurrentFolderSet_%1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.constant.toStdString(), c.text);
    EXPECT_EQ(kPreferencesCurrentFolderSetFormat.arg(0), kPreferencesCurrentFolderSet_0);
    EXPECT_EQ(kPreferencesFolderGroupSetsFormat.arg(1), kPreferencesFolderGroupSets_1);
}

// Outside the table the code writes no key as text: a misspelt literal would read a key that
// nothing writes.
TEST(CBPreferenceKeysTest, TheCodeNamesKeysThroughTheTableOnly)
{
    static const QRegularExpression literal(QStringLiteral(
        R"re("k(?:Preferences|Preference|SearchPreferences|Sync|FieldDefault|CheckFor|CBPreferences|AddFilesScreenIsOpen|ConnectRevisionNumber|PelloScannerOnStart)[A-Za-z0-9_%]*")re"));
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*)re"));
    QStringList found;
    int files = 0;
    QDirIterator it(CBTestPaths::source("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        if (path.endsWith(QLatin1String("/foundation/CBPreferenceKeys.h")))
            continue;
        const QStringList lines = readText(path).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString code = QString(lines[i]).remove(comment);
            for (auto match = literal.globalMatch(code); match.hasNext();)
                found.append(QStringLiteral("%1:%2 %3").arg(path.section(u'/', -2), QString::number(i + 1), match.next().captured()));
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_EQ(found.join(QStringLiteral("\n")).toStdString(), "");
}
