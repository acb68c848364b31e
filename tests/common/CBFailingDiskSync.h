#pragma once
// Makes the disk refuse the sync of SQLite's write-ahead logs (files ending in "-wal") while it is
// armed, as an I/O error of fsync would: the files opened while a CBFailingDiskSync exists go
// through a shim over the default VFS, which it makes the default. Everything else passes.
//
//   CBFailingDiskSync disk;            // before the store's connections open
//   ... saves ...
//   disk.arm(true);                    // the next log syncs fail with SQLITE_IOERR_FSYNC
#include <sqlite3.h>

#include <atomic>
#include <cstring>

class CBFailingDiskSync
{
public:
    CBFailingDiskSync()
    {
        s_real = sqlite3_vfs_find(nullptr);
        s_shim = *s_real;
        s_shim.zName = "cb-failing-disk-sync";
        s_shim.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_shim.xOpen = &open;
        sqlite3_vfs_register(&s_shim, 1);
    }
    ~CBFailingDiskSync()
    {
        s_armed = false;
        // Connections still open keep using the shim's methods, which stay; only the default goes back.
        sqlite3_vfs_register(s_real, 1);
    }
    CBFailingDiskSync(const CBFailingDiskSync&) = delete;
    CBFailingDiskSync& operator=(const CBFailingDiskSync&) = delete;

    void arm(bool armed) { s_armed = armed; }
    // Log syncs refused since the shim was made.
    int refused() const { return s_refused; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_io_methods methods;
        bool log;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<File*>(file);
        sqlite3_file* inner = shim->real();
        std::memset(shim, 0, sizeof(File));
        const int rc = s_real->xOpen(s_real, name, inner, flags, outFlags);
        if (!inner->pMethods) {
            file->pMethods = nullptr;
            return rc;
        }
        // The real file's methods, each handed the real file; only xSync looks first.
        shim->methods = *inner->pMethods;
        shim->log = (flags & SQLITE_OPEN_WAL) != 0;
        shim->methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
        shim->methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
        shim->methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); };
        shim->methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
        shim->methods.xSync = [](sqlite3_file* f, int flags) {
            if (reinterpret_cast<File*>(f)->log && s_armed) {
                ++s_refused;
                return SQLITE_IOERR_FSYNC;
            }
            return real(f)->pMethods->xSync(real(f), flags);
        };
        shim->methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); };
        shim->methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        shim->methods.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        shim->methods.xCheckReservedLock = [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
        shim->methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
        shim->methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        shim->methods.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        if (shim->methods.iVersion >= 2) {
            shim->methods.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) { return real(f)->pMethods->xShmMap(real(f), r, s, e, p); };
            shim->methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); };
            shim->methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            shim->methods.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
        }
        if (shim->methods.iVersion >= 3) {
            shim->methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); };
            shim->methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); };
        }
        file->pMethods = &shim->methods;
        return rc;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_shim{};
    static inline std::atomic<bool> s_armed{false};
    static inline std::atomic<int> s_refused{0};
};
