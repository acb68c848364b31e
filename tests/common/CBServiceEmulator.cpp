/*
 * Runs a Python service emulator as a child process and talks to it over short blocking HTTP
 * requests. start() must succeed first: it reads the port from the child's first output line, and
 * isRunning(), hostAndPort() and control() depend on that port. The log, fault, reply and web
 * collection calls build a JSON body, pass it through control() and interpret the answer. A
 * failure leaves its reason in one shared error string, which a later success does not clear; only
 * start() empties it.
 */
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "CBTestPaths.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>

namespace {

// Applies separately to launching the process and to each wait for output, so a start may take
// longer than this in total.
constexpr int kStartMilliseconds = 30000;
// Limits each connect, write and read wait on its own, not the whole exchange.
constexpr int kControlMilliseconds = 30000;

} // namespace

CBServiceEmulator::CBServiceEmulator()
    : CBServiceEmulator(CBTestPaths::python3(), CBTestPaths::serviceEmulator())
{
}

CBServiceEmulator::CBServiceEmulator(QString python, QString script)
    : m_python(std::move(python))
    , m_script(std::move(script))
{
}

// Defined here because unique_ptr needs the complete QProcess type to delete it, and the header
// only declares that class.
CBServiceEmulator::~CBServiceEmulator()
{
    stop();
}

bool CBServiceEmulator::start()
{
    // A second start() replaces the running child, so the port changes and state held in the old
    // process is gone.
    stop();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    // Setting a process environment replaces the inherited one, so the variable is added to a copy
    // of the system's. It keeps Python from writing bytecode cache files.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process->setProcessEnvironment(environment);
    // Its own errors go to the test's output; the port comes on standard output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --exit-with-stdin: a test process that dies takes the emulator along.
    m_process->start(m_python, {m_script, QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--exit-with-stdin")});
    if (!m_process->waitForStarted(kStartMilliseconds)) {
        m_error = QStringLiteral("the service emulator did not start (%1 %2): %3")
                      .arg(m_python, m_script, m_process->errorString());
        m_process.reset();
        return false;
    }
    // One read may bring only part of the line, so this waits until a newline has arrived. The
    // wait also fails when the child exits; the exit code is then reported, or -1 if the child is
    // still running.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(kStartMilliseconds)) {
            m_error = QStringLiteral("the service emulator printed no port (%1, exit code %2)")
                          .arg(m_process->errorString())
                          .arg(m_process->state() == QProcess::NotRunning ? m_process->exitCode() : -1);
            // The message above is built first, because stop() destroys the process it asks for
            // the error and exit code. stop() leaves m_error alone, so the reason survives.
            stop();
            return false;
        }
    }
    const QByteArray line = m_process->readLine().trimmed();
    bool ok = false;
    const uint port = line.toUInt(&ok);
    // The range is checked before the cast to 16 bits: 70000 would otherwise become port 4464.
    if (!ok || port == 0 || port > 65535) {
        m_error = QStringLiteral("the service emulator's first line is no port: \"%1\"").arg(QString::fromUtf8(line));
        stop();
        return false;
    }
    m_port = static_cast<quint16>(port);
    useAsServiceHost();
    return true;
}

void CBServiceEmulator::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // Closing the child's standard input is the request to exit, matching --exit-with-stdin.
        // The kill follows only if the child is still there after ten seconds.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }
    m_process.reset();
    m_port = 0;
}

bool CBServiceEmulator::isRunning() const
{
    // The port is part of the test because the process already runs while start() is still waiting
    // for its first line.
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString CBServiceEmulator::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// The path is appended directly to the port, so it must begin with a slash.
QUrl CBServiceEmulator::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://") + hostAndPort() + pathAndQuery);
}

void CBServiceEmulator::useAsServiceHost() const
{
    CBUserDefaults::standardUserDefaults().setObject(hostAndPort(), kPreferencesServiceHostOverride);
}

// `answer` must point to a byte array. It receives the body of a refusal too, but stays untouched
// when no complete header arrives.
bool CBServiceEmulator::control(const QByteArray& method, const QString& command, const QJsonObject& body,
                                QByteArray* answer)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the service emulator is not running");
        return false;
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kControlMilliseconds)) {
        m_error = QStringLiteral("no connection to the service emulator: %1").arg(socket.errorString());
        return false;
    }
    // An empty object is sent as no body at all, with Content-Length 0, rather than as "{}".
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray request = method + " /_emulator/" + command.toUtf8() + " HTTP/1.0\r\nHost: " + hostAndPort().toUtf8()
                         + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
    socket.write(request);
    if (!socket.waitForBytesWritten(kControlMilliseconds)) {
        m_error = QStringLiteral("the control request was not sent: %1").arg(socket.errorString());
        return false;
    }
    QByteArray reply;
    // HTTP/1.0: the emulator closes the connection after its answer.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kControlMilliseconds))
        reply += socket.readAll();
    // Bytes that came in together with the close are still buffered after the loop has ended on
    // the changed state.
    reply += socket.readAll();
    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        m_error = QStringLiteral("the service emulator gave no answer to %1").arg(command);
        return false;
    }
    // "HTTP/1.0 200 OK" splits into three parts, with the code at index 1.
    const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
    *answer = reply.mid(headerEnd + 4);
    if (statusLine.size() < 2 || statusLine.at(1) != "200") {
        m_error = QStringLiteral("the service emulator refused %1: %2").arg(command, QString::fromUtf8(*answer));
        return false;
    }
    return true;
}

std::optional<QJsonArray> CBServiceEmulator::requestLog()
{
    QByteArray answer;
    if (!control("GET", QStringLiteral("log"), {}, &answer))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray()) {
        m_error = QStringLiteral("the service emulator's log is no JSON array");
        return std::nullopt;
    }
    return document.array();
}

std::optional<QList<QJsonObject>> CBServiceEmulator::requestsTo(const QString& endpoint)
{
    // An empty list means the log was read and holds no match; nullopt means it could not be read.
    const std::optional<QJsonArray> log = requestLog();
    if (!log)
        return std::nullopt;
    QList<QJsonObject> found;
    for (const QJsonValue& entry : *log) {
        if (entry.toObject().value(QLatin1String("endpoint")).toString() == endpoint)
            found.append(entry.toObject());
    }
    return found;
}

bool CBServiceEmulator::armFault(const QString& endpoint, const QString& kind, int bytes, int count, double seconds)
{
    return armFault(endpoint, kind, {}, bytes, count, seconds);
}

bool CBServiceEmulator::armFault(const QString& endpoint, const QString& kind, const QJsonObject& when, int bytes,
                                 int count, double seconds)
{
    QJsonObject fault{{QStringLiteral("path"), endpoint}, {QStringLiteral("kind"), kind},
                      {QStringLiteral("bytes"), bytes}};
    // A count of 0 or less is left out of the request, which leaves the fault without a limit;
    // seconds and `when` are likewise sent only when set.
    if (count > 0)
        fault.insert(QStringLiteral("count"), count);
    if (seconds > 0)
        fault.insert(QStringLiteral("seconds"), seconds);
    if (!when.isEmpty())
        fault.insert(QStringLiteral("when"), when);
    QByteArray answer;
    return control("POST", QStringLiteral("fault"), fault, &answer);
}

bool CBServiceEmulator::armReply(const QString& endpoint, const QJsonObject& reply)
{
    QJsonObject body = reply;
    // Inserted last, so `endpoint` wins over any "path" already in `reply`.
    body.insert(QStringLiteral("path"), endpoint);
    QByteArray answer;
    return control("POST", QStringLiteral("reply"), body, &answer);
}

bool CBServiceEmulator::reset()
{
    QByteArray answer;
    return control("POST", QStringLiteral("reset"), {}, &answer);
}

std::optional<QList<QJsonObject>> CBServiceEmulator::heldRequests(const QString& endpoint)
{
    std::optional<QList<QJsonObject>> requests = requestsTo(endpoint);
    // Filters a freshly fetched log, so each call shows the present state; an entry without a true
    // "held" field is dropped.
    if (requests)
        requests->removeIf([](const QJsonObject& request) { return !request.value(QLatin1String("held")).toBool(); });
    return requests;
}

std::optional<int> CBServiceEmulator::release(const QString& endpoint, int count)
{
    QJsonObject body{{QStringLiteral("path"), endpoint}};
    if (count > 0)
        body.insert(QStringLiteral("count"), count);
    QByteArray answer;
    if (!control("POST", QStringLiteral("release"), body, &answer))
        return std::nullopt;
    // An answer that lacks the number reads as 0, while nullopt is kept for a failed request.
    return QJsonDocument::fromJson(answer).object().value(QLatin1String("released")).toInt();
}

std::optional<QJsonObject> CBServiceEmulator::cloudState()
{
    QByteArray answer;
    if (!control("GET", QStringLiteral("cloud"), {}, &answer))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isObject()) {
        m_error = QStringLiteral("the service emulator's web collection is no JSON object");
        return std::nullopt;
    }
    return document.object();
}

bool CBServiceEmulator::loadCloudState(const QJsonObject& state)
{
    QByteArray answer;
    return control("POST", QStringLiteral("cloud/load"), state, &answer);
}

bool CBServiceEmulator::resetCloudState()
{
    QByteArray answer;
    return control("POST", QStringLiteral("cloud/reset"), {}, &answer);
}
