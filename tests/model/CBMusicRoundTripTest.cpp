// An album read from an online details reply, written to the collection file, read back from
// that record into another collection and written again must come out the same: whatever the
// export writes, the collection-file rows must read back to the same values.

#include "CBMusicFixture.h"

#include <QFile>
#include <QMap>

namespace {

constexpr int kAlbumDetails = 5;
constexpr int kAlbumRecord = 12;

const char* const kDownloadPreferences[] = {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadPriceData",
                                            "kSearchPreferencesDownloadGenreData",
                                            "kSearchPreferencesIncludeLinksFromStashworksConnect"};

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(ARCHIVIST_FIXTURES "/music/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Every element of the tree by its path ("music/details/detail[2]/title[1]"), with its attributes
// and its own text. Masked, being new by design in the second collection: an element's UniqueID
// ("id"), as objects are numbered afresh, a user field's "metakey", drawn at random when the
// field is made there, and the album's "lastmodified", which a load that changes the album stamps
// with the time of the load.
void flatten(xmlNode* node, const QString& path, QMap<QString, QString>& out)
{
    QMap<QString, int> seen;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(child->name));
        const QString childPath = QStringLiteral("%1/%2[%3]").arg(path, name).arg(++seen[name]);
        QString value;
        for (xmlAttr* attribute = child->properties; attribute; attribute = attribute->next) {
            xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
            value += QStringLiteral("@%1=\"%2\" ").arg(QString::fromUtf8(reinterpret_cast<const char*>(attribute->name)),
                                                       QString::fromUtf8(reinterpret_cast<const char*>(text)));
            xmlFree(text);
        }
        for (xmlNode* part = child->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE || part->type == XML_CDATA_SECTION_NODE)
                value += QString::fromUtf8(reinterpret_cast<const char*>(part->content)).trimmed();
        }
        if (name == QLatin1String("id") || (name == QLatin1String("metakey") && path.endsWith(QLatin1String("/userdefinedfield[1]")))
            || childPath.startsWith(QLatin1String("/music[1]/lastmodified[1]")))
            value = QStringLiteral("<masked>");
        out.insert(childPath, value);
        flatten(child, childPath, out);
    }
}

QMap<QString, QString> elements(const QString& xml)
{
    QMap<QString, QString> out;
    ParsedXML parsed(QStringLiteral("<export>") + xml + QStringLiteral("</export>"));
    EXPECT_TRUE(parsed.root()) << s(xml.left(200));
    if (parsed.root())
        flatten(parsed.root(), QString(), out);
    return out;
}

class CBMusicRoundTripTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initXMLParsingMetadata();
    }

    void TearDown() override
    {
        for (const char* key : kDownloadPreferences)
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBMusicFixture::TearDown();
    }

    // The album's collection-file element after a details reply, with the downloads allowed.
    QString exportOfDetails(const char* name)
    {
        for (const char* key : kDownloadPreferences)
            setDefault(key, 1);
        CBAlbum* first = album();
        EXPECT_TRUE(first->loadFromXML(fixture(name), kAlbumDetails, true));
        for (const char* key : kDownloadPreferences)
            defaults().removeObjectForKey(QString::fromLatin1(key));
        QString xml;
        first->exportXMLToString(xml);
        return xml;
    }

    // `xml` read as a record of the collection file into a new album of a second collection,
    // and written again.
    QString exportOfRecord(const QString& xml)
    {
        second = openCollection(QStringLiteral("Second_data"));
        if (!second)
            return QString();
        // As an open document has: the user fields of the record are made there.
        CBDocumentState::attach(second.get());
        auto* copy = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), second.get()));
        EXPECT_TRUE(copy);
        if (!copy)
            return QString();
        secondAlbum = copy;
        const QString record = QStringLiteral("<musicinfo><musiclist>") + xml + QStringLiteral("</musiclist></musicinfo>");
        EXPECT_TRUE(copy->loadFromXML(record.toUtf8(), kAlbumRecord, true));
        QString again;
        copy->exportXMLToString(again);
        QString error;
        EXPECT_TRUE(second->save(&error)) << s(error);
        return again;
    }

    void expectSameElements(const QString& firstXML, const QString& secondXML)
    {
        const QMap<QString, QString> before = elements(firstXML);
        const QMap<QString, QString> after = elements(secondXML);
        ASSERT_FALSE(before.isEmpty());
        for (auto it = before.begin(); it != before.end(); ++it) {
            EXPECT_TRUE(after.contains(it.key())) << "lost: " << s(it.key()) << " = " << s(it.value());
            if (after.contains(it.key()))
                EXPECT_EQ(s(after.value(it.key())), s(it.value())) << s(it.key());
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (!before.contains(it.key()))
                ADD_FAILURE() << "added: " << s(it.key()) << " = " << s(it.value());
        }
    }

    std::unique_ptr<CBManagedObjectContext> second;
    CBAlbum* secondAlbum = nullptr;
};

TEST_F(CBMusicRoundTripTest, DetailsReplyThroughTheCollectionFileExportsTheSame)
{
    const QString first = exportOfDetails("album_details.xml");
    const QString again = exportOfRecord(first);
    expectSameElements(first, again);

    // The record lists inherited artists too; read back, they stay inherited: no level below
    // the album gains artists of its own that only repeat its parent's.
    ASSERT_TRUE(secondAlbum);
    for (CBDisc* disc : secondAlbum->Discs())
        for (const CBTrack* track : disc->allDiscTracks()) {
            if (track->Artists().isEmpty())
                continue;
            QStringList own, parents;
            for (const CBArtist* a : track->Artists())
                own << a->person()->DisplayName();
            for (const CBArtist* a : track->artistsShownFromParent())
                parents << a->person()->DisplayName();
            EXPECT_NE(own, parents) << s(track->Title());
        }
}

} // namespace
