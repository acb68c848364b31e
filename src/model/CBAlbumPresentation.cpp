// How an album shows itself outside its own values: the quick search's text, the list icon and
// images, its node in the folder tree and the inputs of the cover image search.

#include "model/CBAlbum.h"

#include "foundation/CBFolderNode.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBString.h"
#include "foundation/CBTag.h"
#include "model/CBBoxset.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBImageSearchInputs.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

namespace {

// Each distinct non-empty text once.
class SearchTexts
{
public:
    // Works directly on the caller's set, which must outlive this object. That lets
    // generateSearchField and addRelatedSearchTexts use separate adders and still fill the same
    // set.
    explicit SearchTexts(QSet<QString>& texts) : m_texts(texts) {}
    void add(const QString& text)
    {
        // Lists, value names, shown names and persons all come through this check, so their
        // callers can pass empty texts freely.
        if (!text.isEmpty())
            m_texts.insert(text);
    }
    void add(const QStringList& texts)
    {
        for (const QString& text : texts)
            add(text);
    }
    template<class Value>
    void addNames(const QList<Value*>& values)
    {
        for (const Value* value : values)
            add(value->DisplayName());
    }
    // The roles' shown names, read fresh: a person renamed since they were loaded still counts.
    template<class Role>
    void addShownNames(const QList<Role*>& roles, const QString& (Role::*shownName)() const)
    {
        // The roles are not const because loadTransients refreshes the name stored in them;
        // reading the name before that call could return an old one.
        for (Role* role : roles) {
            role->loadTransients();
            add((role->*shownName)());
        }
    }
    template<class Role>
    void addPersons(const QList<Role*>& roles)
    {
        // A role that points to no person is passed over.
        for (const Role* role : roles)
            if (const CBPerson* person = role->person())
                add(person->DisplayName());
    }
    // A track or sub-track: its own texts and its subtitle.
    void addLevel(CBMusicCollectible* level)
    {
        // The subtitle is put into the collected values here, so it has to be set before addTo
        // hands them to the set.
        CBLevelSearchValues values = level->searchValues();
        values.subTitle = level->SubTitle();
        values.addTo(m_texts);
    }
    void addTrack(CBTrack* track)
    {
        addLevel(track);
        for (CBSubTrack* subTrack : track->SubTracks())
            addLevel(subTrack);
    }

private:
    QSet<QString>& m_texts;
};

// A missing value gives an empty text, which add drops, so single pick-list values need no null
// check where they are used.
template<class Value>
QString valueNameOf(const Value* value)
{
    return value ? value->DisplayName() : QString();
}

} // namespace

QString CBAlbum::generateSearchField() const
{
    QSet<QString> set;
    SearchTexts texts(set);
    texts.add(Title());
    texts.add(SubTitle());
    texts.add(TourName());
    texts.add(UPC());
    // An index of 0 is added as "0"; only a missing index adds nothing.
    if (const std::optional<int> index = Index())
        texts.add(QString::number(*index));
    texts.add(Notes());
    texts.add(CatNr());
    texts.add(UserText1());
    texts.add(UserText2());
    // The related texts come either from a set the caller has already gathered or from walking the
    // album's objects. Both ways have to yield the same texts, or the stored search text would
    // depend on which one was used last.
    if (m_givenRelatedSearchTexts)
        set.unite(*m_givenRelatedSearchTexts);
    else
        addRelatedSearchTexts(set);
    // Sorted, so that the stored text does not change while the album does not.
    QStringList lines(set.begin(), set.end());
    lines.sort();
    return lines.join(u'\n');
}

// What CBAlbumSearchTextRows reads as rows; each rule here has its twin there.
void CBAlbum::addRelatedSearchTexts(QSet<QString>& set) const
{
    SearchTexts texts(set);
    texts.add(valueNameOf(Location()));
    texts.add(valueNameOf(Format()));
    texts.addNames(Genres());
    texts.add(valueNameOf(Owner()));
    texts.add(valueNameOf(Label()));
    texts.addNames(Studios());
    texts.add(valueNameOf(AlbumLookup1()));
    texts.add(valueNameOf(AlbumLookup2()));
    texts.addNames(Tags());
    texts.addNames(Extras());
    texts.add(valueNameOf(Boxset()));

    // These go by the name shown on the album, while artists, credits and musicians further down
    // go by the display name of the person behind the role.
    texts.addShownNames(Choruses(), &CBChorus::chorusPersonString);
    texts.addShownNames(Conductors(), &CBConductor::conductorPersonString);
    texts.addShownNames(Composers(), &CBComposer::composerPersonString);
    texts.addShownNames(Compositions(), &CBCompositionCollectible::compositionString);
    texts.addShownNames(Orchestras(), &CBOrchestra::orchestraPersonString);

    // Tracks are reached both through the headers and directly from the disc. A track met on both
    // ways does no harm, because the set keeps equal texts once.
    for (CBDisc* disc : Discs()) {
        disc->addSearchFieldsToSet(set);
        for (CBHeader* header : disc->Headers()) {
            header->addSearchFieldsToSet(set);
            for (CBTrack* track : header->Tracks())
                texts.addTrack(track);
        }
        for (CBTrack* track : disc->Tracks())
            texts.addTrack(track);
    }

    texts.addPersons(Artists());
    texts.addPersons(Credits());
    texts.addPersons(Musicians());
    // A local link adds its description but not its file path. An online link adds its address as
    // well, though only when it has a description.
    for (const CBLinkAlbum* link : LocalLinks())
        texts.add(link->Description());
    for (const CBLinkAlbum* link : OnlineLinks()) {
        if (link->Description().isEmpty())
            continue;
        texts.add(link->Description());
        texts.add(link->URL());
    }
}

// Hands a ready set of related texts to generateSearchField, which updateSearchField calls through
// its registered key. The set is held by pointer for the length of this call, so it need not live
// longer.
void CBAlbum::updateSearchFieldWithRelatedTexts(const QSet<QString>& relatedTexts)
{
    m_givenRelatedSearchTexts = &relatedTexts;
    // The guard clears the pointer on every way out, exceptions included. Left set, it would make
    // the next plain update read a set that may be gone.
    const auto given = qScopeGuard([this] { m_givenRelatedSearchTexts = nullptr; });
    updateSearchField();
}

// ---- Icon and images ----

QString CBAlbum::defaultItemSmallIconName() const
{
    // exportXMLToString compares against this name to tell formats without an icon, so the two
    // texts must stay the same.
    static const QString unknown = QStringLiteral("UnknownFormatAlbum.png");
    const CBLookupItemMusic* format = Format();
    if (!format)
        return unknown;
    // The first row with a text inside the sort name wins; "cd-r" must come before plain "cd".
    static const QList<std::pair<QStringList, QString>> rows = {
        {{"blu-ray", "bluray", "blue-ray"}, "bluray - album.png"},
        {{"cd rom", "cd-r", "cdrom", "cd r", "cdr"}, "CDROM - album.png"},
        {{"cd single", "cd-single"}, "CDSingle-album.png"},
        {{"dat", "dds"}, "DatAlbum.png"},
        {{"dcc"}, "DCCAlbum.png"},
        {{"digital files", "files"}, "DigitalFilesAlbum.png"},
        {{"dvd audio", "dvdaudio", "dvd-audio"}, "DVDAudioAlbum.png"},
        {{"hd dvd", "hd-dvd", "hddvd"}, "hddvd - album.png"},
        {{"micro cassette", "mc", "cassette"}, "MCAlbum.png"},
        {{"mini disc", "mini-disc", "minidisc"}, "MiniDiscAlbum.png"},
        {{"mp3"}, "mp3Album.png"},
        {{"flac"}, "FLAC.png"},
        {{"ogg"}, "Ogg.png"},
        {{"vqf"}, "Vqf.png"},
        {{"wma"}, "WMA.png"},
        {{"sacd", "sa cd", "sa-cd"}, "SACDAlbum.png"},
        {{"video", "vhs", "vhs tape"}, "VideoAlbum.png"},
        {{"7 inch", "7\"", "7-inch", "45"}, "Vinyl7inchAlbum.png"},
        {{"10 inch", "10\"", "10-inch"}, "Vinyl10inchAlbum.png"},
        {{"vinyl", "12 inch", "lp", "12\"", "ep", "33", "78", "12-inch"}, "Vinyl12inchAlbum.png"},
        {{"cd", "laserdisc"}, "CD-album.png"},
        {{"dvd"}, "DVD.png"},
    };
    // The texts in the table are lower case, so the name has to be lowered before it is compared.
    const QString name = format->SortName().toLower();
    // The row order decides, not the place in the name: "LP + CD" gets the 12 inch vinyl image
    // because that row stands above "cd", and "Vinyl 7 inch" gets the 7 inch one. A text matches
    // anywhere, even inside a word, so a more specific text belongs above a shorter one it
    // contains, as "sacd" stands above "cd".
    for (const auto& [texts, image] : rows)
        for (const QString& text : texts)
            if (name.contains(text))
                return image;
    return unknown;
}

// Views make and cache the icon by path; a format without an image of its own shows the one
// named for it.
QVariant CBAlbum::defaultItemSmallIcon() const
{
    const CBLookupItemMusic* format = Format();
    // An image set on the format wins over the table. An album without a format falls through to
    // the unknown icon.
    if (format && !format->Image().isEmpty())
        return CBImageStorage::processedPath(format->Image());
    return CBImageStorage::bundleImagePath(defaultItemSmallIconName());
}

QString CBAlbum::imageRepresentation() const
{
    const QString cover = frontCoverImageLocation();
    // A recorded cover counts only if its file is there. A deleted file, or a path that leads to a
    // folder, gives the general picture instead.
    if (!cover.isEmpty() && QFileInfo(cover).isFile())
        return cover;
    return CBImageStorage::bundleImagePath(QStringLiteral("mainitem.png"));
}

QString CBAlbum::backdropImageLocation() const
{
    return CBImageStorage::processedPath(Backdrop());
}

// ---- Folder node ----

void CBAlbum::folderize(CBFolderNode* folder, const QStringList& structure)
{
    if (!folder)
        return;
    // The base class fills the folder first, so where both set the same property, the album's
    // values below are the ones that last.
    CBMusicCollectible::folderize(folder, structure);
    const QList<CBDisc*> discs = discsByRank();
    QList<CBFolderNode*> childFolders;
    for (CBDisc* disc : discs) {
        // The child stands for a disc, one level below the album, but its collectible is the
        // album, so choosing a disc still leads to the whole album. A child that cannot be made is
        // skipped, which can leave fewer child folders than root items.
        CBFolderNode* child = folder->newChildFolder(disc, folder->folderLevel() + 1);
        if (!child)
            continue;
        child->setTheCollectible(this);
        child->setIsLeaf(true);
        // A disc without tracks counts as parsed from the start, since nothing is left to read
        // below it.
        child->setParsedSubFolders(disc->countOfObjectsForKey(QStringLiteral("Tracks")) == 0);
        child->setTableViewTypeWhenSelected(kTrackListTableViewType);
        childFolders.append(child);
    }
    folder->setFolderTitle(CBString::stringWithoutNewLine(outlineTitle()));
    folder->setIsLeaf(true);
    folder->setParsedSubFolders(false);
    folder->setTheCollectible(this);
    folder->setIsCollectible(true);
    folder->setUseOwnIcon(true);
    // A list of discs does not convert to a list of their base class, so a new list is built from
    // the same pointers, in rank order.
    folder->setRootItems(QList<CBManagedObject*>(discs.begin(), discs.end()));
    folder->setHasSubFolders(true);
    folder->setChildFolders(childFolders);
}

// ---- Cover image search ----

QVariant CBAlbum::getImageKeywords() const
{
    using CBImageSearchInputs::keyword;
    return QVariantList{keyword(QStringLiteral("artist"), allArtistsStringWithoutSwapping()),
                        keyword(QStringLiteral("title"), Title()),
                        keyword(QStringLiteral("barcode"), UPC(), false)};
}

QVariant CBAlbum::getImageParams() const
{
    using CBImageSearchInputs::param;
    const CBDisc* first = discWithLowestRank();
    // Both parameters are present even for an album without discs; the disc id is then an empty
    // text.
    return QVariantList{param(QStringLiteral("tavalbumid"), TAVID()),
                        param(QStringLiteral("tavdiscid"), first ? first->TAVDiscID() : QString())};
}

QVariant CBAlbum::getNotificationParams() const
{
    using CBImageSearchInputs::param;
    // Starts from the two ids of getImageParams and adds title, artist and barcode, five
    // parameters in all. A parameter added there therefore turns up here too.
    QVariantList params = getImageParams().toList();
    params += QVariantList{param(QStringLiteral("title"), Title()),
                           param(QStringLiteral("artist"), allArtistsString()),
                           param(QStringLiteral("barcode"), UPC())};
    return params;
}

void CBAlbum::registerPresentation(CBClass& cls)
{
    using T = CBAlbum;
    // Registered so that the collectible's updateSearchField builds the album's text.
    cls.addKey(QStringLiteral("generateSearchField"), &T::generateSearchField);
    // The values are registered as keys and the inputs of the image search as operations. Callers
    // ask by these texts, so a renamed method keeps working only while its text stays the same.
    cls.addKey(QStringLiteral("defaultItemSmallIconName"), &T::defaultItemSmallIconName);
    cls.addKey(QStringLiteral("imageRepresentation"), &T::imageRepresentation);
    cls.addKey(QStringLiteral("backdropImageLocation"), &T::backdropImageLocation);
    cls.addOperation(QStringLiteral("getImageKeywords"), &T::getImageKeywords);
    cls.addOperation(QStringLiteral("getAdditionalKeywords"), &T::getAdditionalKeywords);
    cls.addOperation(QStringLiteral("getImageParams"), &T::getImageParams);
    cls.addOperation(QStringLiteral("getNotificationParams"), &T::getNotificationParams);
}
