#pragma once

#include <cstdint>

// The versions a collection file of the previous generation records: the archive's own and the
// release of the program that wrote it (the file layout changed at the releases named here).
namespace CBOldVersions {

constexpr uint32_t kTooOldArchiverVersion = 7;   // archive versions up to this are refused
constexpr uint32_t kArchiverVersion = 8;         // newest archive version; higher is refused
constexpr uint32_t kAppTooOldArchiveVersion = 3; // application versions up to this are refused
constexpr uint32_t kAppArchiveVersionDefaultInstrumentAdded = 6;
constexpr uint32_t kAppArchiveVersionWithFullCollectionStatus = 7;
constexpr uint32_t kAppArchiveVersion21b3 = 8;
constexpr uint32_t kAppArchiveVersion32 = 9;
constexpr uint32_t kAppArchiveVersion34 = 10;
constexpr uint32_t kAppArchiveVersion35 = 11;
constexpr uint32_t kAppArchiveVersion = 11;      // newest application version; higher is refused

// Whether a file of these versions can be read at all.
bool isReadable(uint32_t archiveVersion, uint32_t appVersion);

} // namespace CBOldVersions
