#pragma once

// Where the tests find the project's own files and programs. The build fills them in for this one
// small file alone, so no other compile holds a path of this clone and a second clone of the same
// commit takes every other compile from the cache.

#include <QString>

namespace CBTestPaths {

// The project's root followed by `tail` ("/src", "/resources/User.plist").
QString source(const char* tail = "");
// tests/fixtures followed by `tail` ("/music/").
QString fixtures(const char* tail = "");
// The Python that runs the service emulator, and the emulator's script.
QString python3();
QString serviceEmulator();
// The shell suite's helper program (tests/helpers/CBBackupHelper.cpp).
QString backupHelper();
// The cloud suite's helper program (tests/helpers/CBSyncHelper.cpp).
QString syncHelper();
// The file-link suite's helper program (tests/helpers/CBMoveHelper.cpp).
QString moveHelper();

} // namespace CBTestPaths
