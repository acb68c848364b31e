// The link base: its type names, the kind and icon of the file it points at, and its element in
// the XML export. The music model's link entities use a subclass with its own names, so the base
// gets a one-entity store of its own here.

#include "foundation/CBLink.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

std::string linkText(const QString& text)
{
    return text.toStdString();
}

class CBLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Links"), 1);
        auto& link = model->addEntity(QStringLiteral("Link"), QStringLiteral("CBLink"));
        link.addAttribute(QStringLiteral("Description"), CBAttributeType::String);
        link.addAttribute(QStringLiteral("URL"), CBAttributeType::String);
        link.addAttribute(QStringLiteral("TypeID"), CBAttributeType::Integer16);
        link.addAttribute(QStringLiteral("Rank"), CBAttributeType::Integer32);
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(model);
        QString error;
        ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("Links_data")), &error))
            << linkText(error);
        context = std::make_unique<CBManagedObjectContext>(coordinator);
    }

    CBLink* newLink(const QString& url = QString(), std::optional<int> type = std::nullopt,
                    const QString& caption = QString())
    {
        auto* link = dynamic_cast<CBLink*>(context->insertNewObject(QStringLiteral("Link")));
        EXPECT_TRUE(link);
        if (link) {
            link->setURL(url);
            link->setTypeID(type);
            link->setDescription(caption);
        }
        return link;
    }

    static QString exported(const CBLink* link, bool isLocal)
    {
        QString xml = QStringLiteral("<links>");
        link->exportXMLToString(xml, isLocal);
        return xml;
    }

    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<CBManagedObjectContext> context;
};

TEST_F(CBLinkTest, TypeNamesAndNumbers)
{
    const struct
    {
        std::optional<int> type;
        const char* name;
    } names[] = {{0, "Other"},      {1, "Image"},      {2, "Movie"},        {3, "Trailer URL"},
                 {4, "URL"},        {5, "eBook"},      {6, "Audio Book"},   {7, "Playlist"},
                 {8, "Other Image"}, {9, "Trailer"},   {10, "Other"},       {12, "Other"},
                 {-1, "Other"},     {std::nullopt, "Other"}};
    CBLink* link = newLink();
    for (const auto& c : names) {
        link->setTypeID(c.type);
        EXPECT_EQ(linkText(link->TypeIDString()), c.name) << c.type.value_or(-99);
        EXPECT_EQ(linkText(link->valueForKey(QStringLiteral("TypeIDString")).toString()), c.name);
    }

    // Names compare exactly: another case, spacing or an unknown name is 0.
    const struct
    {
        const char* name;
        int type;
    } numbers[] = {{"Other", 0},  {"Image", 1},        {"Trailer URL", 3}, {"eBook", 5},   {"Audio Book", 6},
                   {"Trailer", 9}, {"trailer", 0},     {"TRAILER", 0},     {"Trailer ", 0}, {"ebook", 0},
                   {"Other Image", 8}, {"", 0},        {"Poster", 0}};
    for (const auto& c : numbers)
        EXPECT_EQ(CBLink::TypeIDFromString(QString::fromUtf8(c.name)), c.type) << c.name;
}

// A web link names its type URL unless it is a trailer address; a local link names its type.
TEST_F(CBLinkTest, ExportElement)
{
    const struct
    {
        int type;
        bool isLocal;
        const char* urltype;
    } cases[] = {{2, false, "URL"},         {2, true, "Movie"},  {3, false, "Trailer URL"}, {3, true, "Trailer URL"},
                 {9, false, "URL"},         {9, true, "Trailer"}, {12, true, "Other"},      {4, false, "URL"}};
    for (const auto& c : cases) {
        CBLink* link = newLink(QStringLiteral("/films/clip.mp4"), c.type, QStringLiteral("Clip"));
        EXPECT_EQ(linkText(exported(link, c.isLocal)),
                  "<links><link><description>Clip</description><url>/films/clip.mp4</url><urltype>"
                      + std::string(c.urltype) + "</urltype></link>")
            << c.type << (c.isLocal ? " local" : " web");
    }

    // No caption, no address: the fixed caption and an empty address; text is escaped.
    EXPECT_EQ(linkText(exported(newLink(), true)),
              "<links><link><description>No Description</description><url></url><urltype>Other</urltype></link>");
    const QString escaped = exported(newLink(QStringLiteral("http://x.example/?a=1&b=<2>"), 4,
                                             QStringLiteral("Tom & \"Jerry\" <live>")),
                                     false);
    EXPECT_EQ(escaped, QStringLiteral("<links><link><description>")
                           + EscapedStrings::escapedXMLString(QStringLiteral("Tom & \"Jerry\" <live>"))
                           + QStringLiteral("</description><url>")
                           + EscapedStrings::escapedXMLString(QStringLiteral("http://x.example/?a=1&b=<2>"))
                           + QStringLiteral("</url><urltype>URL</urltype></link>"));
    EXPECT_FALSE(escaped.contains(QStringLiteral("& ")));
    EXPECT_FALSE(escaped.contains(QStringLiteral("<live>")));
    EXPECT_FALSE(escaped.contains(QStringLiteral("<2>")));

    // By selector, as the tables call it: the text so far in, the text with the element out.
    CBLink* link = newLink(QStringLiteral("/a.m3u"), 7, QStringLiteral("List"));
    EXPECT_EQ(link->performSelector(QStringLiteral("exportXMLToString:isLocal:"), {QStringLiteral("<x/>"), true})
                  .toString(),
              QStringLiteral("<x/>") + exported(link, true).mid(7));
}

// The kind of the file at the address: empty without one, "File not exists" when it is gone.
TEST_F(CBLinkTest, FileKindAndIcon)
{
    const QString text = writeFile("notes.txt", "plain words\n");
    CBLink* link = newLink(text);
    const QString kind = CBString::humanReadableFiletype(text);
    ASSERT_FALSE(kind.isEmpty());
    EXPECT_EQ(linkText(link->Type()), linkText(kind));
    EXPECT_EQ(link->valueForKey(QStringLiteral("Type")).toString(), kind);
    EXPECT_EQ(link->Icon(), text);

    ASSERT_TRUE(QFile::remove(text));
    EXPECT_EQ(linkText(link->Type()), "File not exists");
    // The icon goes by the name, so a missing file still has one.
    EXPECT_EQ(link->Icon(), text);

    EXPECT_EQ(linkText(newLink(QStringLiteral("http://www.example.org/trailer"))->Type()), "File not exists");

    for (CBLink* empty : {newLink(), newLink(QStringLiteral(""))}) {
        EXPECT_TRUE(empty->Type().isEmpty());
        EXPECT_FALSE(empty->Type().isNull());
        EXPECT_EQ(empty->Icon(), std::nullopt);
        EXPECT_FALSE(empty->valueForKey(QStringLiteral("Icon")).isValid());
    }
}

// A file the desktop has no kind for is still there: it is not reported missing.
TEST_F(CBLinkTest, FileOfUnknownKindIsNotMissing)
{
    const QString blob = writeFile("data.zzqx", QByteArray("\x00\x9f\x13\x07\xfe\x00\x81", 7));
    ASSERT_TRUE(CBString::humanReadableFiletype(blob).isNull());
    const QString kind = newLink(blob)->Type();
    EXPECT_FALSE(kind.isEmpty());
    EXPECT_NE(linkText(kind), "File not exists");
}

TEST_F(CBLinkTest, DescriptionAndSortName)
{
    CBLink* link = newLink(QStringLiteral("/m/list.m3u"), 7, QStringLiteral("Road trip"));
    EXPECT_EQ(linkText(link->description()), "CBLink (/m/list.m3u) Road trip");
    EXPECT_EQ(linkText(link->valueForKey(QStringLiteral("description")).toString()), "CBLink (/m/list.m3u) Road trip");
    // Find-or-create asks every new object for its sort name; a link answers and changes nothing.
    ASSERT_TRUE(link->respondsToSelector(QStringLiteral("updateSortName")));
    link->performSelector(QStringLiteral("updateSortName"));
    EXPECT_EQ(linkText(link->description()), "CBLink (/m/list.m3u) Road trip");
}

} // namespace
