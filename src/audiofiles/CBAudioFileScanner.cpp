#include "audiofiles/CBAudioFileScanner.h"

#include "audiofiles/CBFileNameParser.h"
#include "audiofiles/CBTagReader.h"
#include "foundation/CBDebugger.h"
#include "foundation/EscapedStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <libxml/parser.h>

#include <algorithm>

namespace {

bool cbScanTitleLess(const CBAddFilesItemPtr& left, const CBAddFilesItemPtr& right)
{
    const QString a = left->title();
    const QString b = right->title();
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    return a < b;
}

QString cbScanFolderOf(const QString& path)
{
    return path.isNull() ? QString() : CBAddFilesPaths::deletingLastComponent(path);
}

// A path as the library gives it, standardised: repeated slashes merged, "." steps and a trailing
// slash removed.
QString cbScanStandardised(const QString& path)
{
    QString result = path;
    static const QRegularExpression repeated(QStringLiteral("/{2,}"));
    result.replace(repeated, QStringLiteral("/"));
    while (result.contains(QLatin1String("/./")))
        result.replace(QLatin1String("/./"), QLatin1String("/"));
    if (result.startsWith(QLatin1String("./")))
        result.remove(0, 2);
    if (result.endsWith(QLatin1String("/.")))
        result.chop(2);
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString cbScanUnescaped(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

bool CBAudioFileScanner::isSupported(const QString& extension)
{
    static const QStringList fixed = {QStringLiteral("flac"), QStringLiteral("ac3"), QStringLiteral("ogg"),
                                      QStringLiteral("wma"),  QStringLiteral("ape"), QStringLiteral("vqf"),
                                      QStringLiteral("mp4")};
    if (fixed.contains(extension))
        return true;
    if (extension.isEmpty())
        return false;
    // Asked once per file of a scan: the answer per extension is kept.
    static QMutex knownMutex;
    static QHash<QString, bool> known;
    {
        QMutexLocker lock(&knownMutex);
        const auto found = known.constFind(extension);
        if (found != known.constEnd())
            return found.value();
    }
    const bool supported = isAudioInMimeDatabase(extension);
    QMutexLocker lock(&knownMutex);
    known.insert(extension, supported);
    return supported;
}

bool CBAudioFileScanner::isAudioInMimeDatabase(const QString& extension)
{
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    for (const QMimeType& type : types) {
        if (type.name().startsWith(QLatin1String("audio/")))
            return true;
        for (const QString& parent : type.allAncestors())
            if (parent.startsWith(QLatin1String("audio/")))
                return true;
    }
    return false;
}

void CBAudioFileScanner::report(const QString& upper, const QString& lower, double value) const
{
    if (progressHandler)
        progressHandler(Progress{upper, lower, value});
}

void CBAudioFileScanner::scan(const std::optional<QStringList>& linkedPaths)
{
    m_cancelled.store(false);
    items.clear();
    filteredItems.reset();
    scanningTotal = 0;
    if (viewMode == FolderMode)
        scanningTotal = int(QDir(folderPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                       | QDir::System).size());
    scanning();
    report(QStringLiteral("Finalizing... this could take several minutes."), QString(), 1);
    std::stable_sort(items.begin(), items.end(), cbScanTitleLess);
    updatefilteredItems(linkedPaths);
}

void CBAudioFileScanner::scanning()
{
    if (progressHandler)
        progressHandler(Progress{QStringLiteral("Reading header and tag data from audio files."), QString(), 0,
                                 viewMode != LibraryMode});
    if (viewMode == LibraryMode) {
        items.clear();
        folderItems.clear();
        readLibrary();
        return;
    }
    if (viewMode != FolderMode || folderPath.isEmpty())
        return;
    QSet<QString> walked;
    const QString canonical = QFileInfo(folderPath).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    walked.insert(canonical);
    int counted = 0;
    walkFolder(folderPath, QString(), 1, walked, counted);
}

// Every entry below the folder, depth first in name order. A folder reached twice (a link to a
// folder already walked, a link loop) is walked once.
void CBAudioFileScanner::walkFolder(const QString& absolute, const QString& relative, int depth,
                                    QSet<QString>& walked, int& counted)
{
    const QFileInfoList entries = QDir(absolute).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (isCancelled())
            return;
        const QString entryRelative = relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        // The entry's file information comes with the listing: no second look at the file.
        addFile(entryRelative, entry);
        if (depth == 1) {
            ++counted;
            report(QString(), QStringLiteral("%1 / %2: %3").arg(counted).arg(scanningTotal).arg(entryRelative),
                   scanningTotal > 0 ? double(counted) / scanningTotal : 0);
        }
        if (entry.isDir()) {
            const QString canonical = entry.canonicalFilePath();
            if (canonical.isEmpty() || walked.contains(canonical))
                continue;
            walked.insert(canonical);
            walkFolder(entry.absoluteFilePath(), entryRelative, depth + 1, walked, counted);
        }
    }
}

bool CBAudioFileScanner::checkFolderPath(const QString& relativePath)
{
    checkAndAddFile(relativePath);
    return false;
}

void CBAudioFileScanner::checkAndAddFile(const QString& relativePath)
{
    if (!isSupported(CBAddFilesPaths::extension(relativePath)))
        return;
    addFile(relativePath, QFileInfo(folderPath + QLatin1Char('/') + relativePath));
}

void CBAudioFileScanner::addFile(const QString& relativePath, const QFileInfo& info)
{
    if (!isSupported(CBAddFilesPaths::extension(relativePath)))
        return;
    const QString fullPath = folderPath + QLatin1Char('/') + relativePath;
    // Regular files only: a folder named like a song, a pipe or a device is no track.
    if (!info.isFile())
        return;
    auto node = std::make_shared<CBAddFilesMusicItem>(QString(), relativePath);
    const qint64 size = info.size();
    CBTagReader::readScannedFile(*node, fullPath, size);
    if (node->artist().isEmpty() && node->title().isEmpty()) {
        if (useFilenameParsing)
            CBFileNameParser::parseFilePath(*node, fullPath, parsingFormats);
        node->setTrackPath(fullPath);
    }
    // Tempo comes from tags only; the size from the file system.
    if (node->fileSize().isEmpty())
        node->setFileSize(QString::number(size));
    items.append(node);
}

// ------------------------------------------------------------------------------------------------
// The library file.

namespace {

enum class CBLibraryTagKind { None, Key, Content };

struct CBLibraryReader
{
    CBAudioFileScanner* scanner = nullptr;
    xmlParserCtxtPtr context = nullptr;
    CBLibraryTagKind kind = CBLibraryTagKind::None;
    QString nextKey;
    QByteArray accumulated;
    bool hasText = false;
    std::shared_ptr<CBAddFilesMusicItem> current;
    bool stopped = false;
};

const QHash<QString, QString>& cbLibraryKeys()
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("Name"), QStringLiteral("kTrackName")},
        {QStringLiteral("Artist"), QStringLiteral("kTrackArtist")},
        {QStringLiteral("Album Artist"), QStringLiteral("kAlbumArtist")},
        {QStringLiteral("Album"), QStringLiteral("kAlbumName")},
        {QStringLiteral("Genre"), QStringLiteral("kTrackGenre")},
        {QStringLiteral("Total Time"), QStringLiteral("kTrackTotalTime")},
        {QStringLiteral("Disc Number"), QStringLiteral("kBelongsToDiscNr")},
        {QStringLiteral("Track Number"), QStringLiteral("kTrackNr")},
        {QStringLiteral("Bit Rate"), QStringLiteral("kTrackBitRate")},
        {QStringLiteral("Sample Rate"), QStringLiteral("kTrackSampleRate")},
        {QStringLiteral("Location"), QStringLiteral("kTrackLocation")},
        {QStringLiteral("Size"), QStringLiteral("kFileSize")},
        {QStringLiteral("BPM"), QStringLiteral("kBPM")},
        {QStringLiteral("Composer"), QStringLiteral("kComposer")},
        {QStringLiteral("Rating"), QStringLiteral("kRating")},
        {QStringLiteral("Year"), QStringLiteral("kReleaseDate")},
        {QStringLiteral("Comments"), QStringLiteral("kComments")},
    };
    return keys;
}

int cbLibraryInt(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok)
        return int(qBound<qlonglong>(qlonglong(INT_MIN), value, qlonglong(INT_MAX)));
    return int(text.toDouble());
}

void cbLibraryStore(CBAddFilesMusicItem& node, const QString& key, const QString& value)
{
    const auto decoded = [&] { return EscapedStrings::stringByDecodingHTMLEntities(value); };
    if (key == QLatin1String("kTrackName"))
        node.setTitle(decoded());
    else if (key == QLatin1String("kTrackArtist"))
        node.setArtist(decoded());
    else if (key == QLatin1String("kAlbumArtist"))
        node.setAlbumArtist(decoded());
    else if (key == QLatin1String("kAlbumName"))
        node.setAlbumName(decoded());
    else if (key == QLatin1String("kTrackGenre"))
        node.setGenre(decoded());
    else if (key == QLatin1String("kTrackTotalTime"))
        node.setLength(QString::number(cbLibraryInt(value) / 1000));
    else if (key == QLatin1String("kBelongsToDiscNr"))
        node.setBelongsToDiscNr(QString::asprintf("%02d", cbLibraryInt(value)));
    else if (key == QLatin1String("kTrackNr"))
        node.setNumber(QString::asprintf("%02d", cbLibraryInt(value)));
    else if (key == QLatin1String("kTrackBitRate"))
        node.setBitRate(value);
    else if (key == QLatin1String("kTrackSampleRate"))
        node.setSampleRate(value);
    else if (key == QLatin1String("kFileSize"))
        node.setFileSize(value);
    else if (key == QLatin1String("kBPM"))
        node.setBPM(value);
    else if (key == QLatin1String("kComposer"))
        node.setComposer(decoded());
    else if (key == QLatin1String("kRating"))
        node.setRating(value);
    else if (key == QLatin1String("kReleaseDate"))
        node.setReleaseYear(value);
    else if (key == QLatin1String("kComments"))
        node.setNotes(value);
    else if (key == QLatin1String("kTrackLocation")) {
        if (value.isEmpty())
            return;
        node.setFilename(cbScanStandardised(cbScanUnescaped(CBAddFilesPaths::lastComponent(value))));
        QString prefix;
        if (value.contains(QLatin1String("file://localhost")))
            prefix = QStringLiteral("file://localhost");
        else if (value.contains(QLatin1String("file:/")))
            prefix = QStringLiteral("file:/");
        QString path = QStringLiteral("/") + cbScanStandardised(cbScanUnescaped(value));
        if (path.size() > prefix.size())
            path.remove(0, prefix.size());
        node.setTrackPath(path);
    }
}

void cbLibraryStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                    int, const xmlChar**)
{
    auto* reader = static_cast<CBLibraryReader*>(ctx);
    const QByteArray name(reinterpret_cast<const char*>(localname));
    if (name == "key")
        reader->kind = CBLibraryTagKind::Key;
    else if (name == "integer" || name == "string" || name == "date")
        reader->kind = CBLibraryTagKind::Content;
    else
        reader->kind = CBLibraryTagKind::None;
    reader->accumulated.clear();
    reader->hasText = false;
}

void cbLibraryCharacters(void* ctx, const xmlChar* text, int length)
{
    auto* reader = static_cast<CBLibraryReader*>(ctx);
    reader->accumulated.append(reinterpret_cast<const char*>(text), length);
    reader->hasText = true;
}

void cbLibraryEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*)
{
    auto* reader = static_cast<CBLibraryReader*>(ctx);
    if (reader->stopped)
        return;
    QString text = QString::fromUtf8(reader->accumulated);
    text.remove(QLatin1Char('\n'));
    text = text.trimmed();
    if (reader->kind == CBLibraryTagKind::Key && text == QLatin1String("Playlists")) {
        reader->stopped = true;
        xmlStopParser(reader->context);
        return;
    }
    // Only the key starts a track: a song or album called "Track ID" is a value like any other.
    if (reader->kind == CBLibraryTagKind::Key && text == QLatin1String("Track ID")) {
        reader->current = std::make_shared<CBAddFilesMusicItem>(QString(), QString());
    } else if (reader->kind == CBLibraryTagKind::Key) {
        const auto key = cbLibraryKeys().constFind(text);
        if (key != cbLibraryKeys().constEnd())
            reader->nextKey = key.value();
    } else if (reader->kind == CBLibraryTagKind::Content && !reader->nextKey.isEmpty()) {
        if (reader->current)
            cbLibraryStore(*reader->current, reader->nextKey, text);
        reader->nextKey.clear();
    }
    reader->accumulated.clear();
    reader->hasText = false;
    reader->kind = CBLibraryTagKind::None;

    if (qstrcmp(reinterpret_cast<const char*>(localname), "dict") == 0 && reader->current) {
        CBAudioFileScanner* scanner = reader->scanner;
        auto node = std::move(reader->current);
        reader->current.reset();
        if (scanner->progressHandler)
            scanner->progressHandler(CBAudioFileScanner::Progress{
                QString(),
                QStringLiteral("A recently scanned song was %1 %2").arg(node->artist(), node->title()), 0, false});
        if (CBAudioFileScanner::isSupported(CBAddFilesPaths::extension(node->trackPath())))
            CBTagReader::parseMetadataForItem(*node, node->trackPath());
        scanner->items.append(node);
        if (scanner->isCancelled()) {
            reader->stopped = true;
            xmlStopParser(reader->context);
        }
    }
}

void cbLibraryError(void*, const char*, ...)
{
}

} // namespace

void CBAudioFileScanner::readLibrary()
{
    QFile file(libraryPath);
    const QFileInfo info(libraryPath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        CBDebugLog(QStringLiteral("Cannot read the library file %1").arg(libraryPath));
        return;
    }
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = cbLibraryStart;
    handler.endElementNs = cbLibraryEnd;
    handler.characters = cbLibraryCharacters;
    handler.cdataBlock = cbLibraryCharacters;
    handler.error = cbLibraryError;
    handler.warning = cbLibraryError;
    CBLibraryReader reader;
    reader.scanner = this;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &reader, nullptr, 0, nullptr);
    if (!context)
        return;
    reader.context = context;
    // No network and no external DTD: the library names Apple's DTD, which adds nothing here.
    xmlCtxtUseOptions(context, XML_PARSE_NONET);
    constexpr qint64 kChunk = 262144;
    bool failed = false;
    while (!reader.stopped && !failed) {
        const QByteArray chunk = file.read(kChunk);
        const bool last = chunk.size() < kChunk;
        if (xmlParseChunk(context, chunk.constData(), int(chunk.size()), last ? 1 : 0) != 0)
            failed = true;
        if (last)
            break;
    }
    if (failed && !reader.stopped)
        CBDebugLog(QStringLiteral("The library file is not well-formed; reading ends at the error"));
    xmlFreeParserCtxt(context);
}

// ------------------------------------------------------------------------------------------------
// Grouping.

QString CBAudioFileScanner::getItemPath(const CBAddFilesMusicItem& item) const
{
    if (viewMode == LibraryMode)
        return item.trackPath();
    return folderPath + QLatin1Char('/') + item.filename();
}

void CBAudioFileScanner::updatefilteredItems(const std::optional<QStringList>& linkedPaths)
{
    filteredItems.reset();
    if (!linkedPaths) {
        generateFoldersWithFilteredItems(false);
        return;
    }
    QStringList linked;
    for (const QString& path : *linkedPaths)
        if (!path.isNull())
            linked.append(path);
    std::sort(linked.begin(), linked.end());
    CBAddFilesItemList kept;
    for (const CBAddFilesItemPtr& node : items) {
        const CBAddFilesMusicItem* music = CBAddFilesMusicItem::from(node);
        const QString path = music ? getItemPath(*music) : QString();
        if (!std::binary_search(linked.begin(), linked.end(), path))
            kept.append(node);
    }
    filteredItems = kept;
    generateFoldersWithFilteredItems(true);
}

void CBAudioFileScanner::generateFoldersWithFilteredItems(bool useFiltered)
{
    folderItems.clear();
    const CBAddFilesItemList source = useFiltered && filteredItems ? *filteredItems : items;
    const qsizetype count = source.size();
    // Albums by trimmed title, in the order made, so that the first match is found quickly.
    QHash<QString, QList<CBAddFilesMusicItem*>> albumsByTitle;
    QHash<QString, CBAddFilesMusicItem*> groupsByFolder;
    for (qsizetype index = 0; index < count; ++index) {
        const CBAddFilesItemPtr& node = source.at(index);
        CBAddFilesMusicItem* track = CBAddFilesMusicItem::from(node);
        if (!track)
            continue;
        CBAddFilesMusicItem* album = nullptr;
        if (viewMode == LibraryMode) {
            const QString albumArtist = track->albumArtist().isEmpty() ? track->artist() : track->albumArtist();
            const QString folder = cbScanFolderOf(track->trackPath());
            if (!track->albumName().isNull()) {
                for (CBAddFilesMusicItem* candidate : albumsByTitle.value(track->albumName().trimmed())) {
                    if (candidate->isSameAlbum(track->albumName(), albumArtist, folder, folder)) {
                        album = candidate;
                        break;
                    }
                }
            }
            if (!album) {
                auto made = std::make_shared<CBAddFilesMusicItem>(track->albumName(), folder);
                made->setArtist(albumArtist);
                folderItems.append(made);
                album = made.get();
                if (!made->title().isNull())
                    albumsByTitle[made->title().trimmed()].append(album);
            }
            album->mutableChildren();
            album->setIsChecked(true);
        } else {
            QString folder = CBAddFilesPaths::deletingLastComponent(track->filename());
            if (folder.isEmpty())
                folder = folderPath;
            album = groupsByFolder.value(folder);
            if (!album) {
                auto made = std::make_shared<CBAddFilesMusicItem>(CBAddFilesPaths::lastComponent(folder), folder,
                                                                  CBAddFilesItemList());
                made->setIsChecked(true);
                folderItems.append(made);
                album = made.get();
                groupsByFolder.insert(folder, album);
            }
        }
        addChildToGeneratedFolder(*album, node);
        updatePropertiesForFolderItem(*album, *track);
        if (viewMode == FolderMode || (index + 1) % 800 == 0)
            report(QString(), QString(), count ? double(index) / double(count) : 0);
    }
    postLoadingFolderItems();
    filesFound = int(folderItems.size());
}

void CBAudioFileScanner::addChildToGeneratedFolder(CBAddFilesMusicItem& album, const CBAddFilesItemPtr& child)
{
    CBAddFilesMusicItem* track = CBAddFilesMusicItem::from(child);
    if (!track || track->belongsToDiscNr().isEmpty()) {
        album.mutableChildren().append(child);
        return;
    }
    // The disc is the last disc node (a child without a file) of that number: a loose track
    // whose number happens to equal the disc number is no disc.
    CBAddFilesMusicItem* disc = nullptr;
    const CBAddFilesItemList& children = album.children();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        CBAddFilesMusicItem* candidate = CBAddFilesMusicItem::from(children.at(i));
        if (candidate && !candidate->isTrack() && candidate->number() == track->belongsToDiscNr()) {
            disc = candidate;
            break;
        }
    }
    if (!disc) {
        auto made = std::make_shared<CBAddFilesMusicItem>(QString(), QString(), CBAddFilesItemList());
        made->setArtist(album.artist());
        made->setNumber(track->belongsToDiscNr());
        album.mutableChildren().append(made);
        disc = made.get();
    }
    updatePropertiesForFolderItem(*disc, *track);
    disc->mutableChildren().append(child);
}

void CBAudioFileScanner::updatePropertiesForFolderItem(CBAddFilesMusicItem& group, const CBAddFilesMusicItem& child)
{
    if (child.length().isEmpty())
        return;
    group.setLength(QString::number(group.length().toInt() + child.length().toInt()));
}

void CBAudioFileScanner::postLoadingFolderItems()
{
    updateParentFolders(folderItems);
    const auto byArtistThenTitle = [](const CBAddFilesItemPtr& left, const CBAddFilesItemPtr& right) {
        const CBAddFilesMusicItem* a = CBAddFilesMusicItem::from(left);
        const CBAddFilesMusicItem* b = CBAddFilesMusicItem::from(right);
        const int byArtist = QString::compare(a ? a->artist() : QString(), b ? b->artist() : QString(), Qt::CaseInsensitive);
        if (byArtist != 0)
            return byArtist < 0;
        return QString::compare(left->title(), right->title(), Qt::CaseInsensitive) < 0;
    };
    const auto byNumber = [](const CBAddFilesItemPtr& left, const CBAddFilesItemPtr& right) {
        const CBAddFilesMusicItem* a = CBAddFilesMusicItem::from(left);
        const CBAddFilesMusicItem* b = CBAddFilesMusicItem::from(right);
        return (a ? a->number() : QString()) < (b ? b->number() : QString());
    };
    std::stable_sort(folderItems.begin(), folderItems.end(), byArtistThenTitle);
    for (const CBAddFilesItemPtr& album : folderItems) {
        if (!album->hasChildrenList())
            continue;
        CBAddFilesItemList& children = album->mutableChildren();
        std::stable_sort(children.begin(), children.end(), byNumber);
        if (!children.isEmpty() && !children.last()->children().isEmpty()) {
            for (const CBAddFilesItemPtr& disc : children) {
                if (disc->hasChildrenList()) {
                    CBAddFilesItemList& tracks = disc->mutableChildren();
                    std::stable_sort(tracks.begin(), tracks.end(), byNumber);
                }
            }
        }
    }
}

namespace {

// One field compared over an album's tracks: the first non-empty value is the reference, any
// later difference (an empty value included) makes the field mixed.
struct CBAlbumFieldState
{
    bool hasReference = false;
    QString reference;
    bool mixed = false;
    void see(const QString& value)
    {
        if (!hasReference) {
            if (!value.isEmpty()) {
                hasReference = true;
                reference = value;
            }
            return;
        }
        if (value != reference)
            mixed = true;
    }
};

} // namespace

void CBAudioFileScanner::updateParentFolders(CBAddFilesItemList& albums)
{
    using Getter = QString (CBAddFilesMusicItem::*)() const;
    using Setter = void (CBAddFilesMusicItem::*)(const QString&);
    struct Shared
    {
        Getter get;
        Setter set;
    };
    // In the order the album takes them over. Each is named (`field`) before its members are
    // called: gcc 12's array bounds checking (-fsanitize=bounds) miscompiles a call through a
    // member pointer read straight from an indexed element, using an index it never stored.
    const Shared shared[] = {
        {&CBAddFilesMusicItem::composer, &CBAddFilesMusicItem::setComposer},
        {&CBAddFilesMusicItem::label, &CBAddFilesMusicItem::setLabel},
        {&CBAddFilesMusicItem::genre, &CBAddFilesMusicItem::setGenre},
        {&CBAddFilesMusicItem::conductor, &CBAddFilesMusicItem::setConductor},
        {&CBAddFilesMusicItem::releaseYear, &CBAddFilesMusicItem::setReleaseYear},
        {&CBAddFilesMusicItem::notes, &CBAddFilesMusicItem::setNotes},
    };
    CBAddFilesItemList kept;
    for (const CBAddFilesItemPtr& albumPtr : albums) {
        CBAddFilesMusicItem* album = CBAddFilesMusicItem::from(albumPtr);
        if (!album) {
            kept.append(albumPtr);
            continue;
        }
        const CBAddFilesItemList& children = album->children();
        const CBAddFilesMusicItem* lastChild = children.isEmpty() ? nullptr : CBAddFilesMusicItem::from(children.last());
        QList<CBAddFilesMusicItem*> list;
        if (lastChild && lastChild->isTrack()) {
            for (const CBAddFilesItemPtr& child : children)
                if (auto* music = CBAddFilesMusicItem::from(child))
                    list.append(music);
        } else {
            for (const CBAddFilesItemPtr& child : children)
                for (const CBAddFilesItemPtr& grandChild : child->children())
                    if (auto* music = CBAddFilesMusicItem::from(grandChild))
                        list.append(music);
        }

        CBAlbumFieldState artistState;
        CBAlbumFieldState states[6];
        bool anyTrack = false;
        bool anyWithoutTrack = false;
        for (CBAddFilesMusicItem* entry : list) {
            if (!entry->isTrack()) {
                anyWithoutTrack = true;
                continue;
            }
            anyTrack = true;
            if (!entry->albumName().isEmpty())
                album->setTitle(entry->albumName());
            if (!entry->albumArtist().isEmpty())
                album->setArtist(entry->albumArtist());
            if (!entry->cover().isEmpty()) {
                album->setCover(entry->cover());
                album->setMIMEtype(entry->MIMEtype());
            }
            artistState.see(entry->albumArtist().isEmpty() ? entry->artist() : entry->albumArtist());
            for (int i = 0; i < 6; ++i) {
                const Shared& field = shared[i];
                states[i].see((entry->*field.get)());
            }
        }
        const bool lastChildHasChildren = lastChild && !lastChild->children().isEmpty();
        const bool remove = !anyTrack && !(anyWithoutTrack && lastChildHasChildren);
        if (!list.isEmpty()) {
            const CBAddFilesMusicItem* model = list.last();
            if (artistState.mixed) {
                album->setArtist(QString());
            } else {
                if (album->artist().isEmpty())
                    album->setArtist(model->albumArtist().isEmpty() ? model->artist() : model->albumArtist());
                const QString modelArtist = !model->albumArtist().isEmpty() ? model->albumArtist()
                                            : !model->artist().isEmpty()    ? model->artist()
                                                                            : QString();
                for (CBAddFilesMusicItem* entry : list) {
                    entry->setAlbumArtist(modelArtist);
                    if (entry->artist() == album->artist())
                        entry->setArtist(QString());
                }
            }
            for (int i = 0; i < 6; ++i) {
                const Shared& field = shared[i];
                if (!states[i].mixed) {
                    (album->*field.set)((model->*field.get)());
                    for (CBAddFilesMusicItem* entry : list)
                        (entry->*field.set)(QStringLiteral(""));
                } else {
                    (album->*field.set)(QStringLiteral(""));
                }
            }
        }
        if (!remove)
            kept.append(albumPtr);
    }
    albums = kept;
}

void CBAudioFileScanner::additionalOperations()
{
    for (const CBAddFilesItemPtr& album : folderItems)
        if (!album->children().isEmpty())
            return;
    folderItems.clear();
}
