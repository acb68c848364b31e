#pragma once

// What the online lookup offers the music model and the product: a new search for a disc, given
// what the disc knows, a new search result for the lookup's answers to fill, and the table of
// contents of the inserted CD. The lookup installs it at start-up; until then a disc makes no
// search, no result is made and finding the inserted CD is disabled.

#include "platform/CBInstalled.h"

#include <QString>
#include <memory>

class CBObject;

// What a disc's search asks the lookup (its setters of the same names); an empty text is not set.
struct CBMusicSearchRequest
{
    CBObject* collectible = nullptr;
    int queryType = 7; // 6 the update of a linked item, 7 a search
    QString TOC;
    QString artist;
    QString title;
    QString barcode;
    QString tavAlbumID;
    QString tavDiscID;
};

class CBMusicLookup : public CBInstalled<CBMusicLookup>
{
public:
    virtual ~CBMusicLookup() = default;

    virtual std::unique_ptr<CBObject> generateSearch(const CBMusicSearchRequest& request) = 0;
    virtual std::unique_ptr<CBObject> createNewSearchResult() = 0;
    // The audio CD's table of contents ("CBReadTOC"): the start frame of every audio track, then
    // the lead-out frame, separated by blanks; empty when the device holds no audio CD.
    virtual QString readTOC(const QString& devicePath) = 0;
};
