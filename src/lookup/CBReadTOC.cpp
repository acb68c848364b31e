/*
 * Turns a device or disc image path into a line of frame numbers through libcdio, and finds a
 * drive that has a disc in it. Both entry points quiet libcdio first, then open a handle that
 * closes itself on every return path, and ask the same check whether a disc is there. A static
 * object hands these two functions to the rest of the program through CBCDReader, installed before
 * main runs.
 */
#include "lookup/CBReadTOC.h"

#include "foundation/CBDebugger.h"
#include "shell/CBCDReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <cstdlib>
#include <memory>

namespace {

struct CdioCloser
{
    // unique_ptr skips the deleter for a null pointer, so a failed open needs no special case.
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using Cdio = std::unique_ptr<CdIo_t, CdioCloser>;

bool isCueSheet(const QByteArray& path)
{
    // The answer is a newly allocated BIN name, or null when the path is no cue sheet. Only its
    // presence matters, so the text is freed at once.
    char* bin = cdio_is_cuefile(path.constData());
    std::free(bin);
    return bin != nullptr;
}

// Images are opened by their own driver: the generic open would guess from the name alone and
// report every driver's refusal.
Cdio openSource(const QString& device)
{
    const QByteArray path = QFile::encodeName(device);
    if (isCueSheet(path))
        return Cdio(cdio_open_cue(path.constData()));
    if (cdio_is_tocfile(path.constData()))
        return Cdio(cdio_open_cdrdao(path.constData()));
    if (cdio_is_nrg(path.constData()))
        return Cdio(cdio_open_nrg(path.constData()));
    return Cdio(cdio_open(path.constData(), DRIVER_DEVICE));
}

bool holdsDisc(const Cdio& cdio)
{
    // The null test comes first because the track queries need an open handle.
    return cdio && cdio_get_first_track_num(cdio.get()) != CDIO_INVALID_TRACK &&
           cdio_get_num_tracks(cdio.get()) != CDIO_INVALID_TRACK && cdio_get_num_tracks(cdio.get()) > 0;
}

class CBLibcdioReader final : public CBCDReader
{
public:
    QString readTOC(const QString& device) override { return CBReadTOC(device); }
    QString lastDriveWithDisc() override { return CBLastDriveWithDisc(); }
};

CBLibcdioReader g_reader;
// Initialised after g_reader, since statics of one source file are built in the order they are
// written; the pointer installed therefore refers to a finished object.
const bool g_installed = [] {
    CBCDReader::install(&g_reader);
    return true;
}();

} // namespace

QString CBReadTOC(const QString& device)
{
    if (device.isEmpty())
        return {};
    CBSilenceLibcdio();
    const Cdio cdio = openSource(device);
    if (!holdsDisc(cdio))
        return {};
    const track_t first = cdio_get_first_track_num(cdio.get());
    const track_t count = cdio_get_num_tracks(cdio.get());
    QStringList frames;
    // The counter is an int because track_t is eight bits wide. With first 1 and count 3 it visits
    // tracks 1, 2 and 3.
    for (int track = first; track < first + count; ++track) {
        const lba_t start = cdio_get_track_lba(cdio.get(), track_t(track));
        // One unreadable start gives up the whole table, so callers never see a partial list.
        if (start == CDIO_INVALID_LBA || start < 0)
            return {};
        frames.append(QString::number(start));
    }
    const lba_t leadOut = cdio_get_track_lba(cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LBA || leadOut <= 0)
        return {};
    frames.append(QString::number(leadOut));
    // Two tracks at 150 and 18000 with a lead-out at 40000 give "150 18000 40000".
    return frames.join(QLatin1Char(' '));
}

QString CBLastDriveWithDisc()
{
    CBSilenceLibcdio();
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices)
        return {};
    QString last;
    for (char** device = devices; *device; ++device) {
        const Cdio cdio(cdio_open(*device, DRIVER_DEVICE));
        // Later drives overwrite earlier ones: with discs in the first and second of three drives,
        // the second is answered.
        if (holdsDisc(cdio))
            last = QFile::decodeName(*device);
    }
    cdio_free_device_list(devices);
    return last;
}

namespace {

void quietLog(cdio_log_level_t level, const char message[])
{
    // Messages below warning level are dropped.
    if (level >= CDIO_LOG_WARN)
        CBDebugLog(QStringLiteral("libcdio: %1").arg(QString::fromLocal8Bit(message)));
}

} // namespace

void CBSilenceLibcdio()
{
    // The static initialiser runs once, so repeated calls cost nothing and each entry point can
    // call this freely.
    static const bool once = [] {
        cdio_log_set_handler(quietLog);
        return true;
    }();
    Q_UNUSED(once);
}
