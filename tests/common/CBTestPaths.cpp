/*
 * Builds paths by joining strings the build defines with UTF-8 tails; no separator is added and
 * nothing checks that the result exists, so a tail must bring its own leading slash.
 */
#include "CBTestPaths.h"

namespace CBTestPaths {

QString source(const char* tail)
{
    return QStringLiteral(ARCHIVIST_SOURCE_DIR) + QString::fromUtf8(tail);
}

QString fixtures(const char* tail)
{
    return source("/tests/fixtures") + QString::fromUtf8(tail);
}

QString python3()
{
    return QStringLiteral(ARCHIVIST_PYTHON3);
}

QString serviceEmulator()
{
    return source("/tools/service-emulator/emulator.py");
}

QString backupHelper()
{
    return QStringLiteral(ARCHIVIST_BACKUP_HELPER);
}

QString syncHelper()
{
    return QStringLiteral(ARCHIVIST_SYNC_HELPER);
}

QString moveHelper()
{
    return QStringLiteral(ARCHIVIST_MOVE_HELPER);
}

} // namespace CBTestPaths
