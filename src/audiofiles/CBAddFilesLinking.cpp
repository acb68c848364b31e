/*
 * Pairs the tracks of an album with scanned files by row and moves blocks of rows so that the user
 * can line them up. filesOfAlbums and existingTracks produce the two flat lists, and
 * padWithNoFileRows fills up the shorter file list. moveRows reorders a list with the help of
 * targetRow and movedIndexes. linkFilesToTracks then stores the file paths on the tracks and turns
 * surplus files into new tracks.
 */
#include "audiofiles/CBAddFilesLinking.h"

#include "audiofiles/CBAddFilesAlbums.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>

namespace {

// A missing rank counts as 0 and so sorts before rank 1; equal ranks keep their order.
template<class Record>
QList<Record*> cbLinkingByRank(QList<Record*> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record* a, const Record* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return records;
}

// std::unique removes only neighbouring duplicates, hence the sort before it.
QList<int> cbLinkingSortedUnique(QList<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

} // namespace

// A row other than -1 is taken as given. Otherwise the block moves by one, up for tag 0 and down
// for other tags. The target is a gap in the list before removal, so down is the last index plus
// 2: for rows 2 and 3 that is 5, the gap behind row 4.
std::optional<int> CBAddFilesLinking::targetRow(const QList<int>& block, int row, int tag)
{
    if (block.isEmpty())
        return std::nullopt;
    if (row != -1)
        return row;
    const QList<int> sorted = cbLinkingSortedUnique(block);
    return tag == 0 ? sorted.constFirst() - 1 : sorted.constLast() + 2;
}

// Translates the gap into the indexes after the move. With rows 2 and 3, target 5 and count 6,
// both rows lie above the gap, so insertion is 5 - 2 = 3 and the result is 3, 4. A move past
// either end gives nullopt. Scattered rows end up next to each other.
std::optional<QList<int>> CBAddFilesLinking::movedIndexes(const QList<int>& block, int target, int count)
{
    const QList<int> sorted = cbLinkingSortedUnique(block);
    if (sorted.isEmpty() || target < 0 || target > count || sorted.constFirst() < 0 || sorted.constLast() >= count)
        return std::nullopt;
    const auto above = std::count_if(sorted.begin(), sorted.end(), [target](int index) { return index < target; });
    const int insertion = target - int(above);
    QList<int> moved;
    moved.reserve(sorted.size());
    for (int k = 0; k < sorted.size(); ++k)
        moved.append(insertion + k);
    return moved;
}

// Both checks come before the first change, so a refused move leaves the list untouched.
std::optional<QList<int>> CBAddFilesLinking::moveRows(CBAddFilesItemList& list, QList<int> block, int row, int tag)
{
    block = cbLinkingSortedUnique(block);
    const std::optional<int> target = targetRow(block, row, tag);
    if (!target)
        return std::nullopt;
    const std::optional<QList<int>> moved = movedIndexes(block, *target, int(list.size()));
    if (!moved)
        return std::nullopt;
    CBAddFilesItemList members;
    for (int index : block)
        members.append(list.at(index));
    // Removing from the highest index down keeps the lower indexes valid.
    for (auto it = block.crbegin(); it != block.crend(); ++it)
        list.removeAt(*it);
    // Inserting in ascending order puts each member at its final index, as later ones go in behind
    // it.
    for (int k = 0; k < members.size(); ++k)
        list.insert(moved->at(k), members.at(k));
    return moved;
}

QList<int> CBAddFilesLinking::shitIndexSet(const QList<int>& indexes, int offset)
{
    QList<int> shifted;
    shifted.reserve(indexes.size());
    for (int index : indexes)
        shifted.append(index + offset);
    return shifted;
}

// Discs by rank, then the tracks of each disc by rank, which gives the row order used for linking.
QList<CBTrack*> CBAddFilesLinking::existingTracks(const CBAlbum* album)
{
    QList<CBTrack*> tracks;
    if (!album)
        return tracks;
    for (const CBDisc* disc : cbLinkingByRank(album->Discs()))
        tracks.append(cbLinkingByRank(disc->Tracks()));
    return tracks;
}

// Minutes are not split into hours: 125 gives "02:05" and 3725 gives "62:05".
QString CBAddFilesLinking::lengthText(int totalSeconds)
{
    return QString::asprintf("%02i:%02i", totalSeconds / 60, totalSeconds % 60);
}

QString CBAddFilesLinking::nodeLengthText(const CBAddFilesMusicItem& node)
{
    return lengthText(node.length().toInt());
}

QString CBAddFilesLinking::trackLengthText(const CBTrack& track)
{
    return QString::asprintf("%02i:%02i", track.LengthMins().toInt(), track.LengthSecs().toInt());
}

CBAddFilesItemList CBAddFilesLinking::filesOfAlbums(const CBAddFilesItemList& albums)
{
    CBAddFilesItemList files;
    for (const CBAddFilesItemPtr& album : albums) {
        if (!album)
            continue;
        for (const CBAddFilesItemPtr& child : album->children()) {
            auto* music = CBAddFilesMusicItem::from(child);
            // A disc node is replaced by its children, one level deep; a group without a children
            // list stays as a row of its own.
            if (music && !music->isTrack() && music->hasChildrenList())
                files.append(child->children());
            else
                files.append(child);
        }
    }
    return files;
}

// Only lengthens the list; files beyond the track count stay and can become new tracks.
void CBAddFilesLinking::padWithNoFileRows(CBAddFilesItemList& files, int trackCount)
{
    while (files.size() < trackCount)
        files.append(std::make_shared<CBAddFilesMusicItem>(noFileTitle(), QString()));
}

CBAddFilesLinking::LinkResult CBAddFilesLinking::linkFilesToTracks(const QList<CBTrack*>& tracks,
                                                                   const CBAddFilesItemList& files, CBAlbum* album,
                                                                   const ParentOf& parentOf)
{
    LinkResult result;
    // A track in a disc in an album: all of them leave the lists, or the album would stay
    // behind showing files that are gone.
    const auto mark = [&](const CBAddFilesItem* node) {
        // Stops at the first node already handled, because its parents were entered along with it.
        // Without parentOf only the node itself is marked.
        for (const CBAddFilesItem* up = node; up && !result.handled.contains(up); up = parentOf ? parentOf(up) : nullptr)
            result.handled.insert(up);
    };
    const qsizetype paired = std::min(tracks.size(), files.size());
    for (qsizetype i = 0; i < paired; ++i) {
        auto* node = CBAddFilesMusicItem::from(files.at(i));
        if (!node || !tracks.at(i))
            continue;
        // A node that is not a track leaves the file of its paired track unchanged, but still
        // counts as handled.
        if (node->isTrack())
            tracks.at(i)->setMusicFile(node->trackPath());
        mark(node);
    }
    // Surplus files need an album to go to; without one they are not marked as handled.
    if (files.size() <= tracks.size() || !album)
        return result;
    CBDisc* disc = album->discWithLowestRank();
    if (!disc) {
        // An album stored without a disc still takes the files as tracks.
        disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), album->managedObjectContext()));
        if (!disc)
            return result;
        disc->setRank(1);
        album->addDiscsObject(disc);
    }
    for (qsizetype i = paired; i < files.size(); ++i) {
        auto* node = CBAddFilesMusicItem::from(files.at(i));
        if (!node)
            continue;
        // addTrack returns nothing, so the new track is found by comparing the disc's tracks
        // before and after the call.
        const QList<CBTrack*> before = disc->Tracks();
        CBAddFilesAlbums::addTrack(*node, disc);
        for (CBTrack* track : disc->Tracks())
            if (!before.contains(track))
                result.newTracks.append(track);
        mark(node);
    }
    return result;
}
