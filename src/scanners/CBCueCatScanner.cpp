/*
 * Turns the keystrokes of a CueCat into a barcode. F10 opens a capture, the following keys collect
 * in m_string, and Return or Enter decodes them, delivers the result and resets; a one-shot timer
 * resets a capture that never gets that far. handleEvent() answers true for the keys it takes, so
 * its answer follows m_scanning. Separately, the USB presence watch only sets the connected state
 * and does not gate captures.
 */
#include "scanners/CBCueCatScanner.h"

#include "foundation/CBBase64.h"
#include "foundation/CBDebugger.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBOneShotTimer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {

CBCueCatScanner* s_sharedCueCat = nullptr;

// The characters a key types with no modifier but Shift: Control turns letters into control
// codes in the event's text, which would garble the capture.
QString cueCatKeyText(const QKeyEvent* event)
{
    const QString text = event->text();
    bool printable = !text.isEmpty();
    for (QChar c : text)
        printable = printable && c.unicode() >= 0x20 && c.unicode() != 0x7f;
    if (printable)
        return text;
    // With Control held, the A key gives the text U+0001, so the letter comes from the key code
    // instead: "a", or "A" with Shift. Keys outside the printable ASCII codes add nothing.
    const int key = event->key();
    if (key < 0x20 || key > 0x7e)
        return {};
    const QChar c(key);
    if (!c.isLetter())
        return QString(c);
    return event->modifiers().testFlag(Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c.toLower());
}

// The EAN-13 check digit of twelve digits: weights 3, 1, 3, 1 … from the rightmost.
QChar cueCatCheckDigit(const QString& digits)
{
    // For 123456789012 the weighted sum is 92, so the digit is 10 - 2 = 8. The outer remainder
    // turns 10 into 0 when the sum is a multiple of ten.
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += weight * digits.at(i).digitValue();
        weight = weight == 3 ? 1 : 3;
    }
    return QChar(u'0' + (10 - sum % 10) % 10);
}

bool cueCatAllDigits(const QString& text)
{
    // Empty text passes too, so the caller checks the length itself.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

std::function<void()>& cueCatTestBeep()
{
    static std::function<void()> beep;
    return beep;
}

void cueCatBeep()
{
    if (cueCatTestBeep()) {
        cueCatTestBeep()();
        return;
    }
    // QApplication::beep() belongs to the GUI application; under a plain QCoreApplication nothing
    // sounds.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

// The application offers every key and click to the scanner, which comes into being with the
// first one.
void cueCatInstallKeySink()
{
    CBApplication::sharedApplication()->setKeyEventSink(
        [](QEvent* event) { return CBCueCatScanner::sharedScanner()->handleEvent(event); });
}

} // namespace

// Qt runs this while the application object is being constructed.
Q_COREAPP_STARTUP_FUNCTION(cueCatInstallKeySink)

CB_REGISTER_CLASS(CBCueCatScanner, CBScanner)
{
    cls.addKey(QStringLiteral("serial"), &CBCueCatScanner::serial);
    cls.addKey(QStringLiteral("type"), &CBCueCatScanner::type);
    cls.addKey(QStringLiteral("code"), &CBCueCatScanner::code);
    cls.addKey(QStringLiteral("scanning"), &CBCueCatScanner::isScanning);
    cls.addKey(QStringLiteral("string"), &CBCueCatScanner::string);
}

CBCueCatScanner* CBCueCatScanner::sharedScanner()
{
    if (!s_sharedCueCat) {
        s_sharedCueCat = new CBCueCatScanner(CBUsbPresence::makeUdevWatch(kCueCatVendorID, kCueCatProductID));
        // Called once the pointer is stored, so code that asks for the shared scanner while the
        // connected state is being set gets this one and does not make a second.
        s_sharedCueCat->watchPresence();
    }
    return s_sharedCueCat;
}

void CBCueCatScanner::setBeepForTesting(std::function<void()> beep)
{
    cueCatTestBeep() = std::move(beep);
}

CBCueCatScanner::CBCueCatScanner(std::unique_ptr<CBUsbPresence> presence) : m_presence(std::move(presence)) {}

CBCueCatScanner::~CBCueCatScanner()
{
    CBDebugLog(QStringLiteral("dealloc CueCatScanner"));
    // The handler captures this scanner, so it is removed before the scanner goes.
    if (m_presence)
        m_presence->setChangeHandler({});
    if (s_sharedCueCat == this)
        s_sharedCueCat = nullptr;
}

void CBCueCatScanner::watchPresence()
{
    if (!m_presence)
        return;
    m_presence->setChangeHandler([this] { presenceChanged(); });
    // The device may be plugged in already, so its state is read once now and not only at the next
    // change.
    presenceChanged();
}

void CBCueCatScanner::presenceChanged()
{
    setConnected(m_presence && m_presence->isPresent());
}

bool CBCueCatScanner::hasCaptureTimer() const
{
    return m_timer && m_timer->isActive();
}

bool CBCueCatScanner::handleEvent(QEvent* event)
{
    const QEvent::Type eventType = event->type();
    if (eventType == QEvent::KeyRelease)
        return m_scanning;
    if (eventType != QEvent::KeyPress) {
        // A click and the like ends the capture's hold on the keys; the buffer waits for its timer.
        m_scanning = false;
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifiers and the lock keys type nothing into a capture.
    if (CBApplication::isModifierKey(key->key()) || key->key() == Qt::Key_CapsLock
        || key->key() == Qt::Key_NumLock)
        return m_scanning;
    // F10 during a capture starts over, with an empty buffer and the full time.
    if (key->key() == Qt::Key_F10) {
        CBSystemLog(QStringLiteral("CueCat scanning"));
        m_scanning = true;
        m_string = QLatin1String("");
        m_timer = CBOneShotTimer::make();
        m_timer->start(kCaptureSeconds, [this] { reset(); });
        return true;
    }
    if (!m_scanning)
        return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const QString barcode = extractBarcode();
        if (!barcode.isNull())
            deliver(barcode);
        // Comes last because extractBarcode() reads the buffer that this clears.
        reset();
        return true;
    }
    m_string += cueCatKeyText(key);
    return true;
}

QString CBCueCatScanner::extractString(const QString& text, int part)
{
    const QStringList pieces = text.split(u'.');
    // The text has the form ".serial.type.code.", which splits into five pieces with the first and
    // last empty; the useful parts are 1 to 3.
    if (pieces.size() != 5 || part < 0 || part >= pieces.size())
        return {};
    const QString& piece = pieces.at(part);
    if (piece.isEmpty())
        return {};
    QString swapped;
    swapped.reserve(piece.size());
    for (QChar c : piece)
        swapped.append(c.isLower() ? c.toUpper() : c.toLower());
    // As an example, the piece "bNjW" becomes "BnJw" after the case swap, decodes to the bytes 06
    // 72 70, and XOR with 0x43 gives "E13".
    QByteArray bytes = CBBase64::decode(swapped);
    for (char& byte : bytes)
        byte = char(byte ^ 0x43);
    // The bytes end at the first zero byte, as a C string does.
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    const std::optional<QString> decoded = CBBase64::utf8Text(bytes);
    if (!decoded)
        return {};
    // Null is the answer for a failure, so text that decodes to nothing is returned as empty but
    // not null.
    return decoded->isNull() ? QLatin1String("") : *decoded;
}

QString CBCueCatScanner::extractBarcode()
{
    // These three outlive reset(), so the last scan stays readable until the next one overwrites
    // them, even one that fails to decode.
    m_serial = extractString(m_string, 1);
    m_type = extractString(m_string, 2);
    m_code = extractString(m_string, 3);
    // An empty code is no barcode either: it would reach the intake as an empty search.
    if (m_code.isEmpty() || m_type.isEmpty()) {
        CBSystemLog(QStringLiteral("Could not decode CueCat string: '%1'").arg(m_string));
        cueCatBeep();
        return {};
    }
    if (m_type == u"E13" || m_type == u"IBN") {
        // Twelve digits lack their check digit: 123456789012 becomes 1234567890128. A code of
        // another length, or with other characters, passes unchanged.
        if (m_code.size() == 12 && cueCatAllDigits(m_code))
            return m_code + cueCatCheckDigit(m_code);
        return m_code;
    }
    // Whatever follows the first 13 characters is dropped, so an 18-digit code keeps 13.
    if (m_type == u"IB5")
        return m_code.left(13);
    if (m_type == u"UPA" || m_type == u"ITF" || m_type == u"C39")
        return m_code;
    // An unknown type is only logged; its code is still delivered.
    CBSystemLog(QStringLiteral("Barcode '%1:%2' not suported").arg(m_type, m_code));
    return m_code;
}

void CBCueCatScanner::reset()
{
    // The timer may be the caller: it allows being destroyed from its own call.
    m_timer.reset();
    m_string = QString();
    m_scanning = false;
}

QString CBCueCatScanner::description() const
{
    return QStringLiteral("<%1: 0x%2> {code = %3; type = %4;}")
        .arg(className(), QString::number(quintptr(this), 16), m_code, m_type);
}

void CBCueCatScanner::deliver(const QString& barcode)
{
    // An intake takes precedence: when one is set, the document does not get the barcode.
    if (m_intake) {
        m_intake({barcode});
        return;
    }
    if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
        document->receiveBarcodes({barcode});
    else
        CBDebugLog(QStringLiteral("No collection open: barcode %1 dropped").arg(barcode));
}
