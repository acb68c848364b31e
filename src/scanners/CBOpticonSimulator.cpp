/*
 * Keeps the reader's scans as byte records in a list, which the driver calls count, copy out and
 * clear. Driver calls that take a handle first log their name, then check the handle and the
 * failures requested through failCall(). A handle is alive from CreateOPNInterface() until
 * DestroyOPNInterface(), and events go out only once enablePolling() has succeeded.
 */
#include "scanners/CBOpticonSimulator.h"

#include "scanners/CBOpticonEventTarget.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSimulatorDeviceFailure = 1;

// Handles are counter values cast to pointers, so they must not be dereferenced. Counting starts
// at 1, so the first is not null, and a destroyed handle's number is not handed out again.
OPNInterface simulatorHandle(quintptr value)
{
    return reinterpret_cast<OPNInterface>(value);
}

} // namespace

CBOpticonSimulator::~CBOpticonSimulator() = default;

void CBOpticonSimulator::plugIn()
{
    // Presence changes before the event goes out, so a handler that asks the device straight away
    // gets the new state.
    m_present = true;
    post(kKindInsert);
}

void CBOpticonSimulator::unplug()
{
    m_present = false;
    post(kKindRemove);
}

void CBOpticonSimulator::scan(std::uint8_t symbology, const QByteArray& text)
{
    storeScan(symbology, text);
    announceData();
}

void CBOpticonSimulator::storeScan(std::uint8_t symbology, const QByteArray& text)
{
    const QByteArray stored = m_timeStamps ? text + kTimeStamp : text;
    // The length byte is the text size plus one, capped at 255: eight digits give 9, or 13 with
    // the four-byte time stamp.
    storeRecord(std::uint8_t(std::min<qsizetype>(255, stored.size() + 1)), symbology, stored);
}

void CBOpticonSimulator::storeRecord(std::uint8_t length, std::uint8_t symbology, const QByteArray& text)
{
    QByteArray record;
    record.append(char(length));
    record.append(char(symbology));
    // With the two leading bytes, 254 text bytes make a 256-byte record, which with a closing zero
    // fills the 257 bytes of kCBOpticonRecordSize. The length byte is kept as given and may
    // disagree with the text.
    record.append(text.left(254));
    m_records.append(record);
}

void CBOpticonSimulator::announceData()
{
    post(kKindDataAvailable);
}

void CBOpticonSimulator::failCall(const QString& call, int fromIndex)
{
    m_failing.insert(call);
    if (call == u"getBarcode")
        m_failBarcodeFrom = fromIndex;
}

void CBOpticonSimulator::post(std::uint32_t kind)
{
    // A real driver only reports while it polls.
    if (m_polling)
        CBOpticonEventTarget::applicationTarget().postEvent({kEventClass, kind});
}

bool CBOpticonSimulator::enter(const char* call, OPNInterface handle)
{
    const QString name = QLatin1String(call);
    m_calls.append(name);
    if (!m_live.contains(reinterpret_cast<quintptr>(handle))) {
        ++m_deadCalls;
        return false;
    }
    return !m_failing.contains(name);
}

OPNInterface CBOpticonSimulator::CreateOPNInterface()
{
    m_calls.append(QStringLiteral("CreateOPNInterface"));
    const quintptr handle = m_nextHandle++;
    m_live.insert(handle);
    return simulatorHandle(handle);
}

int CBOpticonSimulator::interrogateCmd(OPNInterface handle)
{
    if (!enter("interrogateCmd", handle) || !m_present)
        return -1;
    return 0;
}

int CBOpticonSimulator::getLibraryVersion(OPNInterface handle, char* buffer, int size)
{
    if (!enter("getLibraryVersion", handle) || size <= 0)
        return kSimulatorDeviceFailure;
    const char version[] = "SIM 1.0";
    // sizeof counts the closing zero, so a large buffer gets all 8 bytes; a size of 4 copies "SIM
    // " and the last byte is then overwritten, leaving "SIM".
    const int length = std::min(int(sizeof version), size);
    std::memcpy(buffer, version, size_t(length));
    buffer[length - 1] = '\0';
    return 0;
}

int CBOpticonSimulator::enablePolling(OPNInterface handle)
{
    if (!enter("enablePolling", handle))
        return kSimulatorDeviceFailure;
    m_polling = true;
    return 0;
}

void CBOpticonSimulator::disablePolling(OPNInterface handle)
{
    enter("disablePolling", handle);
    // Polling stops even when the call was told to fail or the handle is dead.
    m_polling = false;
}

int CBOpticonSimulator::readData(OPNInterface handle, std::uint32_t* count)
{
    if (!enter("readData", handle) || !m_present)
        return kSimulatorDeviceFailure;
    *count = std::uint32_t(m_records.size());
    return 0;
}

int CBOpticonSimulator::getASCIIMode(OPNInterface handle, std::uint8_t* flag)
{
    if (!enter("getASCIIMode", handle))
        return kSimulatorDeviceFailure;
    *flag = m_ascii ? 1 : 0;
    return 0;
}

int CBOpticonSimulator::getRTCMode(OPNInterface handle, std::uint8_t* flag)
{
    if (!enter("getRTCMode", handle))
        return kSimulatorDeviceFailure;
    *flag = m_timeStamps ? 1 : 0;
    return 0;
}

int CBOpticonSimulator::getBarcode(OPNInterface handle, std::uint8_t* record, int index, int* size)
{
    // Does the work of enter() itself because failure depends on the index here: with failure set
    // from index 2, records 0 and 1 still read.
    m_calls.append(QStringLiteral("getBarcode"));
    if (!m_live.contains(reinterpret_cast<quintptr>(handle))) {
        ++m_deadCalls;
        return kSimulatorDeviceFailure;
    }
    if (m_failing.contains(QStringLiteral("getBarcode")) && index >= m_failBarcodeFrom)
        return kSimulatorDeviceFailure;
    if (index < 0 || index >= m_records.size() || !size || *size <= 0)
        return kSimulatorDeviceFailure;
    const QByteArray& stored = m_records.at(index);
    // The text keeps its zero byte when it fits.
    const int length = std::min<int>(int(stored.size()) + 1, *size);
    std::memcpy(record, stored.constData(), size_t(length));
    return 0;
}

int CBOpticonSimulator::clearDataCmd(OPNInterface handle)
{
    if (!enter("clearDataCmd", handle))
        return kSimulatorDeviceFailure;
    m_records.clear();
    ++m_clears;
    return 0;
}

void CBOpticonSimulator::DestroyOPNInterface(OPNInterface handle)
{
    enter("DestroyOPNInterface", handle);
    m_live.remove(reinterpret_cast<quintptr>(handle));
    // The handles share one polling flag, so destroying one of two leaves it on.
    if (m_live.isEmpty())
        m_polling = false;
}
