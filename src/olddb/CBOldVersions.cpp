/*
 * Accepts a file only when both versions fit: archive version 8 and application versions 4 to 11.
 */
#include "olddb/CBOldVersions.h"

namespace CBOldVersions {

bool isReadable(uint32_t archiveVersion, uint32_t appVersion)
{
    return archiveVersion > kTooOldArchiverVersion && archiveVersion <= kArchiverVersion
        && appVersion > kAppTooOldArchiveVersion && appVersion <= kAppArchiveVersion;
}

} // namespace CBOldVersions
