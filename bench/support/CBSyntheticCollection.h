#pragma once

// Writes a made-up music collection into a store of the music model, for tests and benchmarks.
// The same options and seed always give the same collection. Albums are written and saved in
// batches and the context is emptied after each, so memory stays bounded whatever the size.
//
// Proportions (per album unless said otherwise): 1 disc, 2 discs for one album in 8; the tracks
// spread over the discs, the first half of a disc under a header for one disc in 10; 2 sub-tracks
// for one track in 25; `rolesPerTrack` roles on every track, of the kinds artist, composer,
// musician, credit, conductor, orchestra, chorus in that order (musicians with an instrument);
// one artist role and one credit on the album, a second artist for one album in 10; a composition
// link for one track in 10; 1 to 2 genres, format, label, country, owner and more shared values;
// an online link, a local link for one album in 3; a loan for one album in 25, half of them still
// out. Persons and pick-list values are shared across albums, the popular ones more often. Every
// numbered object has its identity companion with a running number per entity, every value and
// person its name companion, every level its search text.

#include <QHash>
#include <QString>
#include <memory>

class CBPersistentStoreCoordinator;

struct CBSyntheticCollectionOptions
{
    int albums = 100;
    int tracksPerAlbum = 12;
    int rolesPerTrack = 3;
    quint64 seed = 1;
    // Albums written between two saves.
    int albumsPerSave = 500;
    // Loans: below 0, one album in 25 is lent, half of those loans still out; otherwise exactly
    // that many albums (at most all) are lent, spread evenly, half of the loans still out.
    int loans = -1;
    // Every album one disc without a header, all its tracks on the disc (a box set read as one).
    bool oneDiscPerAlbum = false;
};

struct CBSyntheticCollectionResult
{
    // Objects written, by entity name.
    QHash<QString, qint64> objectsPerEntity;
    qint64 objects() const;
};

class CBSyntheticCollection
{
public:
    // Writes into the store open on `coordinator` (meant to be empty). Answers false with a
    // message when a save fails; what was saved before stays.
    static bool write(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator,
                      const CBSyntheticCollectionOptions& options, CBSyntheticCollectionResult* result = nullptr,
                      QString* error = nullptr);

    CBSyntheticCollection() = delete;
};
