#include "scanners/CBOpticonScanner.h"

#include "foundation/CBDebugger.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <array>
#include <cstring>

namespace {

CBOpticonScanner* s_sharedOpticon = nullptr;

std::shared_ptr<CBOpticonDriver>& opticonSharedDriver()
{
    static std::shared_ptr<CBOpticonDriver> driver;
    return driver;
}

const char* const kOpticonExtractName = "NSArray *extractBarcodes(OPNInterface)";
const char* const kOpticonStartName = "-[CBOpticonScanner start]";

void opticonFailure(const char* function, const char* what)
{
    CBSystemLog(QStringLiteral("%1: %2").arg(QLatin1String(function), QLatin1String(what)));
}

struct OpticonSymbology
{
    std::uint8_t code;
    const char* name;
};

// In the reader's order: the look-up takes the first match.
constexpr std::array<OpticonSymbology, 46> kOpticonSymbologies = {{
    {0x16, "Bookland"}, {0x02, "Codabar"}, {0x0c, "Code-11"}, {0x20, "Code-32"}, {0x03, "Code-128"},
    {0x01, "Code-39"}, {0x13, "Code-39 full ASCII"}, {0x07, "Code-93"}, {0x1d, "Composite"}, {0x17, "Coupon"},
    {0x04, "D 2 of 5"}, {0x1b, "Data Matrix"}, {0x0f, "EAN-128"}, {0x0b, "EAN-13"}, {0x4b, "EAN-13 + 2"},
    {0x8b, "EAN-13 + 5"}, {0x0a, "EAN-8"}, {0x4a, "EAN-8 + 2"}, {0x8a, "EAN-8 + 5"}, {0x05, "IATA"},
    {0x19, "ISBT-128"}, {0x21, "ISBT-128 concatenated"}, {0x06, "ITF"}, {0x28, "Macro PDF"}, {0x0e, "MSI"},
    {0x11, "PDF-417"}, {0x26, "Postbar (Canada)"}, {0x1e, "Postnet (US)"}, {0x23, "Postal (Australia)"},
    {0x22, "Postal (Japan)"}, {0x27, "Postal (UK)"}, {0x1c, "QR-code"}, {0x31, "RSS-limited"}, {0x30, "RSS-14"},
    {0x32, "RSS-expanded"}, {0x24, "Signature"}, {0x15, "Tri-Optic"}, {0x08, "UPC-A"}, {0x48, "UPC-A + 2"},
    {0x88, "UPC-A + 5"}, {0x09, "UPC-E"}, {0x49, "UPC-E + 2"}, {0x89, "UPC-E + 5"}, {0x10, "UPC-E1"},
    {0x50, "UPC-E1 + 2"}, {0x90, "UPC-E1 + 5"},
}};

} // namespace

CB_REGISTER_CLASS(CBOpticonScanner, CBScanner)
{
    cls.addKey(QStringLiteral("running"), &CBOpticonScanner::isRunning, &CBOpticonScanner::setRunning);
}

CBOpticonScanner* CBOpticonScanner::sharedScanner()
{
    if (!s_sharedOpticon)
        s_sharedOpticon = new CBOpticonScanner(opticonSharedDriver());
    return s_sharedOpticon;
}

void CBOpticonScanner::setSharedDriver(std::shared_ptr<CBOpticonDriver> driver)
{
    opticonSharedDriver() = driver;
    if (s_sharedOpticon) {
        s_sharedOpticon->stop();
        s_sharedOpticon->m_driver = std::move(driver);
    }
}

CBOpticonScanner::CBOpticonScanner(std::shared_ptr<CBOpticonDriver> driver) : m_driver(std::move(driver)) {}

CBOpticonScanner::~CBOpticonScanner()
{
    stop();
    if (s_sharedOpticon == this)
        s_sharedOpticon = nullptr;
}

void CBOpticonScanner::start()
{
    if (m_running)
        return;
    if (!m_driver) {
        // The vendor's driver exists for another platform only.
        CBDebugLog(QStringLiteral("No serial scanner driver: the serial scanner is not started"));
        return;
    }
    const std::uint32_t eventClass = m_driver->getEventClass();
    const QList<CBDriverEvent> types = {{eventClass, m_driver->getEventKindInsert()},
                                        {eventClass, m_driver->getEventKindRemove()},
                                        {eventClass, m_driver->getEventKindDataAvailable()}};
    m_interface = m_driver->CreateOPNInterface();
    setConnected(m_driver->interrogateCmd(m_interface) != -1);

    m_handlerReference = CBOpticonEventTarget::applicationTarget().installEventHandler(&CBOpticonHandler, types, this);
    if (!m_handlerReference) {
        CBSystemLog(QStringLiteral("%1: InstallApplicationEventHandler failed!").arg(QLatin1String(kOpticonStartName)));
        stop();
        return;
    }

    char version[9] = {};
    m_driver->getLibraryVersion(m_interface, version, int(sizeof version));
    version[sizeof version - 1] = '\0'; // whatever the driver wrote, the text ends inside the buffer
    CBSystemLog(QStringLiteral("Library Version: %1").arg(QString::fromLatin1(version)));

    if (m_driver->enablePolling(m_interface) != 0) {
        CBSystemLog(QStringLiteral("%1: enablePolling failed").arg(QLatin1String(kOpticonStartName)));
        stop();
        return;
    }
    m_running = true;
}

void CBOpticonScanner::stop()
{
    // The handler goes first: an event already queued must not reach the destroyed interface.
    if (m_handlerReference) {
        CBOpticonEventTarget::applicationTarget().removeEventHandler(m_handlerReference);
        m_handlerReference = 0;
    }
    if (m_interface && m_driver) {
        m_driver->disablePolling(m_interface);
        m_driver->DestroyOPNInterface(m_interface);
    }
    m_interface = nullptr;
    m_running = false;
}

void CBOpticonScanner::deliver(const QStringList& codes)
{
    if (m_intake) {
        m_intake(codes);
        return;
    }
    if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
        document->receiveBarcodes(codes);
    else
        CBDebugLog(QStringLiteral("No collection open: %1 scanned barcodes dropped").arg(codes.size()));
}

int CBOpticonHandler(void*, const CBDriverEvent& event, void* userData)
{
    auto* scanner = static_cast<CBOpticonScanner*>(userData);
    if (!scanner || !scanner->m_driver || !scanner->m_interface)
        return kCBEventNotHandledErr;
    CBOpticonDriver& driver = *scanner->m_driver;
    if (event.eventClass != driver.getEventClass())
        return kCBEventNotHandledErr;
    if (event.kind == driver.getEventKindInsert()) {
        CBSystemLog(QStringLiteral("Opticon scanner inserted"));
        scanner->setConnected(true);
        return 0;
    }
    if (event.kind == driver.getEventKindRemove()) {
        CBSystemLog(QStringLiteral("Opticon scanner removed"));
        scanner->setConnected(false);
        return 0;
    }
    if (event.kind == driver.getEventKindDataAvailable()) {
        const QStringList codes = CBOpticonExtractBarcodes(driver, scanner->m_interface);
        if (!codes.isEmpty())
            scanner->deliver(codes);
        return 0;
    }
    return kCBEventNotHandledErr;
}

std::optional<QString> CBOpticonRecordText(const std::uint8_t* record, int size, bool timeStamps)
{
    if (!record || size < 2)
        return std::nullopt;
    const int length = record[0];
    // The text runs to its zero byte, or to the end of the record when the driver left none.
    int textLength = 0;
    while (2 + textLength < size && record[2 + textLength] != 0)
        ++textLength;
    if (length == 0 || textLength == 0)
        return std::nullopt;
    // L counts the symbology byte, and with time stamps on the 4 stamp characters too; a record
    // too short to hold them carries no barcode.
    const int keep = timeStamps ? length - 5 : length - 1;
    if (keep <= 0)
        return std::nullopt;
    return QString::fromLatin1(reinterpret_cast<const char*>(record + 2), std::min(keep, textLength));
}

QString CBOpticonTrimAddOn(std::uint8_t symbology, const QString& text)
{
    const auto dropLast = [&text](qsizetype count) { return text.left(std::max<qsizetype>(0, text.size() - count)); };
    switch (symbology) {
    case 0x4B:
    case 0x8B:
        return text.left(13);
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x50:
        return dropLast(2);
    case 0x89:
    case 0x8A:
    case 0x90:
        return dropLast(5);
    default:
        return text;
    }
}

QString CBOpticonSymbologyName(std::uint8_t symbology)
{
    for (const OpticonSymbology& row : kOpticonSymbologies)
        if (row.code == symbology)
            return QLatin1String(row.name);
    return {};
}

QStringList CBOpticonExtractBarcodes(CBOpticonDriver& driver, OPNInterface handle)
{
    std::uint32_t count = 0;
    if (driver.readData(handle, &count) != 0) {
        opticonFailure(kOpticonExtractName, "readData() failed");
        return {};
    }
    std::uint8_t asciiMode = 0;
    if (driver.getASCIIMode(handle, &asciiMode) != 0) {
        opticonFailure(kOpticonExtractName, "getASCIIMode() failed");
        return {};
    }
    if (!asciiMode) {
        opticonFailure(kOpticonExtractName, "no ASCII mode");
        return {};
    }
    std::uint8_t timeStamps = 0;
    if (driver.getRTCMode(handle, &timeStamps) != 0) {
        opticonFailure(kOpticonExtractName, "getRTCMode() failed");
        return {};
    }
    QStringList codes;
    std::uint8_t record[kCBOpticonRecordSize];
    for (std::uint32_t index = 0; index < count; ++index) {
        std::memset(record, 0, sizeof record);
        int size = kCBOpticonRecordSize;
        if (driver.getBarcode(handle, record, int(index), &size) != 0) {
            opticonFailure(kOpticonExtractName, "getBarcode() failed");
            return {};
        }
        const std::optional<QString> text = CBOpticonRecordText(record, kCBOpticonRecordSize, timeStamps != 0);
        if (!text)
            continue;
        const QString code = CBOpticonTrimAddOn(record[1], *text);
        const QString name = CBOpticonSymbologyName(record[1]);
        if (name.isNull())
            CBSystemLog(QStringLiteral("Unknown Symbology"));
        else
            CBSystemLog(QStringLiteral("Code type: %1").arg(name));
        CBSystemLog(QStringLiteral("code %1: %2").arg(index, 3).arg(code));
        // A record left empty by its add-on is no barcode to search for.
        if (!code.isEmpty())
            codes.append(code);
    }
    if (driver.clearDataCmd(handle) != 0)
        opticonFailure(kOpticonExtractName, "clearDataCmd() failed");
    return codes;
}
