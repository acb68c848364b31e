#pragma once

// The load contexts of the music product's XML rows: which rows a load applies (the current
// query type while a load runs).

namespace CBMusicQueryType {

constexpr int kAlbumDetails = 5;
constexpr int kAlbumUpdate = 6;
constexpr int kSearchResults = 7;
constexpr int kDetailsAfterSearch = 8;
constexpr int kXMLImport = 12;
constexpr int kSearchResultsOther = 26;
constexpr int kCloudAlbum = 30;
constexpr int kComposition = 31;
constexpr int kPerson = 35;
constexpr int kDiscOfAlbumDetails = 36;
constexpr int kDiscOfOtherXML = 37;
constexpr int kDiscUpdate = 38;
constexpr int kTrack = 39;
constexpr int kCloudTrack = 40;
constexpr int kHeader = 42;

} // namespace CBMusicQueryType
