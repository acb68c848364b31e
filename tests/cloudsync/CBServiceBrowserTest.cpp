// Finding phones: the browser's list as discovery reports services found, removed, resolved and
// their TXT records; each phone's display name, resolution and validity; and, where an Avahi
// daemon can run, the whole road from an announcement to a transfer.

#include "CBFakePhone.h"
#include "CBTestEventLoop.h"
#include "cloudsync/CBServiceBrowser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

namespace {

// Keys are decoded as UTF-8 and values stay raw bytes, as the device reads them. Both are copied
// into the record, so the literals need not outlive the call.
CBTXTRecord txt(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    CBTXTRecord record;
    for (const auto& [key, value] : pairs)
        record.insert(QString::fromUtf8(key), QByteArray(value));
    return record;
}

// One row of the device table. Service name, host name and record are the input; display name,
// resolution and validity are what the device must answer. An empty host name means that the
// device is never resolved.
struct DeviceCase
{
    const char* name;
    QString serviceName;
    QString hostName;
    // No value stands for a TXT record that has not come, which is different from a record without
    // a device key: the first shows "Getting information...", the second "TXT Record error".
    std::optional<CBTXTRecord> record;
    QString displayName;
    int resolution;
    // Follows from the record's type alone, which must equal the application type to the letter. A
    // row with no device key is still valid, and so is one whose host is not resolved.
    bool valid;
};

// Ends with a dot, as a fully qualified name does. The display name drops ".local." and keeps
// "anns-phone"; a row below checks that the form without the dot gives the same.
const QString kHost = QStringLiteral("anns-phone.local.");

// Built during static initialization, txt() calls included. The rows copy kHost, so kHost has to
// stay above the table: within one source file, objects are constructed in the order of their
// definitions.
const DeviceCase kDeviceCases[] = {
    {"no TXT record yet", "Ann", kHost, std::nullopt, "Getting information...", 0, false},
    {"no service name", "", kHost, txt({{"device", "iphone"}, {"type", "music"}}), "Getting information...", 1, true},
    {"TXT record without device", "Ann", kHost, txt({{"type", "music"}}), "TXT Record error", 0, true},
    {"iphone", "Ann", kHost, txt({{"device", "iphone"}, {"type", "music"}}), "Ann on iPhone: anns-phone", 1, true},
    {"iphone4", "Ann", kHost, txt({{"device", "iphone4"}, {"type", "music"}}), "Ann on iPhone 4: anns-phone", 0, true},
    {"ipodtouch", "Ann", kHost, txt({{"device", "ipodtouch"}, {"type", "music"}}), "Ann on iPod Touch: anns-phone", 1, true},
    {"ipodtouch4g", "Ann", kHost, txt({{"device", "ipodtouch4g"}, {"type", "music"}}), "Ann on iPod Touch 4G: anns-phone", 0, true},
    {"ipad", "Ann", kHost, txt({{"device", "ipad"}, {"type", "music"}}), "Ann on iPad: anns-phone", 0, true},
    {"androidlores", "Ann", kHost, txt({{"device", "androidlores"}, {"type", "music"}}), "Ann on Android: anns-phone", 1, true},
    {"androidhires", "Ann", kHost, txt({{"device", "androidhires"}, {"type", "music"}}), "Ann on Android: anns-phone", 0, true},
    {"unknown model", "Ann", kHost, txt({{"device", "nokia3310"}, {"type", "music"}}), "Ann on Unknown device: anns-phone", 0, true},
    {"model word in capitals", "Ann", kHost, txt({{"device", "IPHONE"}, {"type", "music"}}), "Ann on Unknown device: anns-phone", 0, true},
    {"host not resolved yet", "Ann", "", txt({{"device", "ipad"}, {"type", "music"}}), "Ann on iPad: ", 0, true},
    {"host without the dot", "Ann", "anns-phone.local", txt({{"device", "ipad"}}), "Ann on iPad: anns-phone", 0, false},
    {"another application", "Ann", kHost, txt({{"device", "ipad"}, {"type", "books"}}), "Ann on iPad: anns-phone", 0, false},
    {"type in capitals", "Ann", kHost, txt({{"device", "ipad"}, {"type", "Music"}}), "Ann on iPad: anns-phone", 0, false},
};

// Holds no state of its own; it exists so that each row runs, and fails, as a separate test with
// its own name.
class CBMobileDeviceTableTest : public ::testing::TestWithParam<DeviceCase>
{
};

// Brings a device into the state of one row through its setters and then compares what it derives
// from them: the name text, the resolution and the validity.
TEST_P(CBMobileDeviceTableTest, DisplayNameResolutionAndValidity)
{
    const DeviceCase& c = GetParam();
    CBMobileDevice device(c.serviceName);
    device.setApplicationType(QStringLiteral("music"));
    // Skipping the call leaves the device unresolved, and then the name ends right after the
    // colon, as in "Ann on iPad: ".
    if (!c.hostName.isEmpty())
        device.setResolved(c.hostName, QStringLiteral("10.0.0.7"), 5000);
    device.setTxtRecord(c.record);

    EXPECT_EQ(device.displayName(), c.displayName);
    EXPECT_EQ(device.imageResolution(), c.resolution);
    EXPECT_EQ(device.isValid(), c.valid);
    // The type is read back as the record has it, even when it makes the phone invalid: the
    // "books" row gives "books". With no record or no type key it must be null, not just empty.
    if (c.record && c.record->contains(QStringLiteral("type")))
        EXPECT_EQ(device.type(), QString::fromUtf8(c.record->value(QStringLiteral("type"))));
    else
        EXPECT_TRUE(device.type().isNull());
}

INSTANTIATE_TEST_SUITE_P(Phone, CBMobileDeviceTableTest, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so "no TXT record yet" becomes "no_TXT_record_yet". Row names
                             // must still differ after this replacement, because duplicate test
                             // names are refused.
                             std::string name;
                             // The cast matters: std::isalnum is undefined for negative values,
                             // which a plain char may hold.
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
                             return name;
                         });

// The record is complete and its type is one that other tests accept, so the missing application
// type is the sole reason for the refusal.
TEST(CBMobileDeviceTest, WithoutAnApplicationTypeNoPhoneIsValid)
{
    CBMobileDevice device(QStringLiteral("Ann"));
    device.setTxtRecord(txt({{"device", "ipad"}, {"type", "music"}}));
    EXPECT_FALSE(device.isValid());
}

// The key keeps the host name whole, with ".local." and the final dot, whereas the display name
// shortens it.
TEST(CBMobileDeviceTest, RecordKeyIsExportAndTheHostName)
{
    CBMobileDevice device(QStringLiteral("Ann"));
    device.setResolved(kHost, QStringLiteral("10.0.0.7"), 5000);
    EXPECT_EQ(device.idString(), QStringLiteral("EXPORT_anns-phone.local."));
}

// ---- The browser fed by hand ----

class CBServiceBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before start(), which is what calls the factory. With an empty factory the events
        // come only from the tests' own calls to serviceFound() and the like.
        browser.setDiscoveryFactory({});
        browser.setApplicationType(QStringLiteral("music"));
        // Counts each notification for the "services" key. Starting the browser must not notify,
        // or the first test below would count more than its two changes.
        m_token = browser.addObserver(QStringLiteral("services"), [this](CBObject*, const QString&) { ++changes; });
        browser.start();
    }
    // The observer writes to `changes`, which is destroyed before `browser` because members go in
    // reverse order. Removing it here keeps a late notification from reaching a dead member.
    void TearDown() override { browser.removeObserver(m_token); }

    // Names in the order in which the browser lists them, so a comparison checks order and
    // duplicates together.
    QStringList names() const
    {
        QStringList list;
        for (const auto& device : browser.services())
            list << device->name();
        return list;
    }

    CBServiceBrowser browser;
    // Notifications since the start or since a test last set it to zero.
    int changes = 0;

private:
    int m_token = 0;
};

// Three reports but two names: the second "Ann" must neither add an entry, nor replace the device
// object, nor notify. Holding the pointer from before the repeat is what lets the test tell a kept
// device from an equal new one.
TEST_F(CBServiceBrowserTest, FoundServicesListInOrderOncePerName)
{
    browser.serviceFound(QStringLiteral("Ann"));
    browser.serviceFound(QStringLiteral("Bob"));
    const std::shared_ptr<CBMobileDevice> ann = browser.deviceNamed(QStringLiteral("Ann"));
    browser.serviceFound(QStringLiteral("Ann"));

    EXPECT_EQ(names(), (QStringList{"Ann", "Bob"}));
    EXPECT_EQ(browser.deviceNamed(QStringLiteral("Ann")), ann);
    EXPECT_EQ(changes, 2);
    // Until its TXT record comes, a phone is only being asked.
    EXPECT_EQ(ann->displayName(), QStringLiteral("Getting information..."));
    EXPECT_EQ(ann->imageResolution(), 0);
    // The same list read through the key that observers are registered for.
    EXPECT_EQ(browser.valueForKey(QStringLiteral("services")).toList().size(), 2);
}

TEST_F(CBServiceBrowserTest, RemovedNameLeavesTheListAndAnUnknownOneChangesNothing)
{
    browser.serviceFound(QStringLiteral("Ann"));
    browser.serviceFound(QStringLiteral("Bob"));
    // Drops the two notifications of the setup, so that the counts below belong to the removals
    // alone.
    changes = 0;
    browser.serviceRemoved(QStringLiteral("Carl"));
    EXPECT_EQ(changes, 0);
    browser.serviceRemoved(QStringLiteral("Ann"));
    EXPECT_EQ(names(), QStringList{"Bob"});
    EXPECT_EQ(browser.deviceNamed(QStringLiteral("Ann")), nullptr);
    EXPECT_EQ(changes, 1);
    // Found again: a new device at the end.
    browser.serviceFound(QStringLiteral("Ann"));
    EXPECT_EQ(names(), (QStringList{"Bob", "Ann"}));
}

// Neither report changes which phones are listed, yet each must notify once, because the text
// shown for a phone depends on its host name and on its TXT record.
TEST_F(CBServiceBrowserTest, ResolvedAndTXTUpdatesRedrawTheList)
{
    browser.serviceFound(QStringLiteral("Ann"));
    changes = 0;
    browser.serviceResolved(QStringLiteral("Ann"), kHost, QStringLiteral("10.0.0.7"), 5000);
    EXPECT_EQ(changes, 1);
    browser.txtRecordUpdated(QStringLiteral("Ann"), txt({{"device", "iphone"}, {"type", "music"}}));
    EXPECT_EQ(changes, 2);

    const std::shared_ptr<CBMobileDevice> ann = browser.deviceNamed(QStringLiteral("Ann"));
    EXPECT_EQ(ann->displayName(), QStringLiteral("Ann on iPhone: anns-phone"));
    EXPECT_EQ(ann->address(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(ann->port(), 5000);
    EXPECT_TRUE(ann->isValid());
    EXPECT_EQ(ann->imageResolution(), 1);

    // A TXT update for a name not listed changes nothing.
    browser.txtRecordUpdated(QStringLiteral("Carl"), txt({{"device", "ipad"}}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(names(), QStringList{"Ann"});
}

// Counts how often the factory is asked. The second start() must not ask again even though the
// first got no discovery; only a stop() in between allows a new try, which makes two calls for
// three starts.
TEST_F(CBServiceBrowserTest, StartTwiceKeepsOneSearchAndStopEndsIt)
{
    // Declared before the browser, whose factory refers to it, so that it also outlives the
    // browser.
    int made = 0;
    CBServiceBrowser counted;
    counted.setDiscoveryFactory([&]() -> std::unique_ptr<CBServiceDiscovery> {
        ++made;
        // A null discovery counts as a failed start, and the browser must then give a start error.
        return nullptr;
    });
    counted.start();
    counted.start();
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(counted.startError().isEmpty());
    counted.stop();
    counted.start();
    EXPECT_EQ(made, 2);
}

// A search that cannot start (no daemon) leaves its reason, and phones given by hand still list.
TEST(CBServiceBrowserStartTest, SearchThatCannotStartLeavesItsReason)
{
    // A discovery that fails as the interface provides for: start() returns false and leaves the
    // reason in `error`.
    class Refusing : public CBServiceDiscovery
    {
    public:
        bool start(const QString&, const QString&, CBServiceBrowserEvents*, QString* error) override
        {
            *error = QStringLiteral("Daemon not running");
            return false;
        }
        void stop() override {}
    };
    CBServiceBrowser browser;
    browser.setDiscoveryFactory([] { return std::make_unique<Refusing>(); });
    browser.start();
    // The reason must come through word for word, not replaced by a general text.
    EXPECT_EQ(browser.startError(), QStringLiteral("Daemon not running"));
    browser.serviceFound(QStringLiteral("Ann"));
    EXPECT_EQ(browser.services().size(), 1);
    browser.stop();
}

// ---- Avahi, end to end ----

// A private system bus and Avahi daemon in a temporary folder, for as long as it lives. libdbus
// reads the system bus's address once a process, so no other test here may reach the system bus.
class PrivateAvahi
{
public:
    // Brings up the bus first, then points this process at it, then starts the daemon, which
    // registers on that bus. A step that fails stores its reason and returns with m_running still
    // false; the destructor copes with whatever had been started by then.
    PrivateAvahi()
    {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // With a list of folders given, Qt searches only those and not PATH. The sbin folders are
        // often absent from an ordinary user's PATH.
        const QString avahi = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {"/usr/sbin", "/usr/local/sbin", "/sbin"});
        if (dbus.isEmpty() || avahi.isEmpty()) {
            m_why = "dbus-daemon or avahi-daemon is not installed";
            return;
        }
        // The daemon's PID file has a fixed place: a running daemon there forbids a second.
        if (QFile::exists(QStringLiteral("/run/avahi-daemon/pid"))) {
            m_why = "another avahi-daemon runs (/run/avahi-daemon/pid)";
            return;
        }
        if (!m_dir.isValid()) {
            m_why = "no temporary folder";
            return;
        }
        // The socket's path goes into the bus configuration and into m_address; clients find the
        // bus only while the two agree.
        const QString bus = m_dir.filePath(QStringLiteral("bus"));
        writeFile(QStringLiteral("bus.conf"),
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>unix:path="
                      + bus.toUtf8()
                      + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                        "<allow own=\"*\"/><allow send_type=\"method_call\"/>"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "</policy></busconfig>\n");
        // Loopback only: nothing is announced on the real network.
        writeFile(QStringLiteral("avahi.conf"), "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                                                "[wide-area]\nenable-wide-area=no\n"
                                                "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        m_address = "unix:path=" + bus.toUtf8();

        // Merged so that waitForOutput() sees standard output and standard error in one stream.
        m_bus.setProcessChannelMode(QProcess::MergedChannels);
        // Without forking, the bus stays the process that QProcess started, so the destructor can
        // end it. The printed address, which begins with "unix:", shows that the bus has read its
        // configuration and listens.
        m_bus.start(dbus, {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                           QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf"))});
        if (!waitForOutput(m_bus, "unix:")) {
            m_why = "the private D-Bus did not start: " + m_bus.readAll().toStdString();
            return;
        }
        m_savedAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // Kept beside the old value because a variable set to empty text and one not set at all
        // give the same bytes from qgetenv(), but must be restored differently.
        m_hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        // Set as soon as the variable is changed, so the destructor restores it even when the
        // daemon then fails to start.
        m_envSet = true;

        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setProcessEnvironment(environment());
        // The flags keep the daemon under the user who runs the test and in the normal file
        // system, where the private bus's socket lies.
        m_daemon.start(avahi, {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                               QStringLiteral("--no-proc-title"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("avahi.conf"))});
        // The daemon writes this line once it is ready; publishing or browsing earlier could fail
        // for reasons that have nothing to do with the test.
        if (!waitForOutput(m_daemon, "Server startup complete")) {
            m_why = "avahi-daemon could not run: " + m_daemonOutput.toStdString();
            return;
        }
        m_running = true;
    }

    ~PrivateAvahi()
    {
        // Ended in the reverse order of dependence: the publisher needs the daemon, and the daemon
        // needs the bus. Processes that never started are skipped.
        for (QProcess* process : {&m_publisher, &m_daemon, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            // Ten seconds for an orderly end, then a kill. The wait after it collects the killed
            // process and returns at once if it has already finished.
            if (!process->waitForFinished(10000))
                process->kill();
            process->waitForFinished(5000);
        }
        if (m_envSet) {
            if (m_hadAddress)
                qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_savedAddress);
            else
                qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

    bool running() const { return m_running; }
    // Empty when running() is true; otherwise the reason, which the test prints as it skips.
    const std::string& whyNot() const { return m_why; }

    // Announces a service as the phone application does; false with the reason when it cannot.
    bool publish(const QString& name, quint16 port, const QStringList& txt, std::string* why)
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("avahi-publish-service"));
        if (tool.isEmpty()) {
            *why = "avahi-publish-service is not installed";
            return false;
        }
        m_publisher.setProcessChannelMode(QProcess::MergedChannels);
        m_publisher.setProcessEnvironment(environment());
        // Each TXT entry is its own "key=value" argument after name, type and port. No shell is
        // involved, so a name such as "Ann's phone" needs no quoting.
        m_publisher.start(tool, QStringList{name, QStringLiteral("_stashworks._tcp"), QString::number(port)} + txt);
        QByteArray output;
        // The tool prints this when the service is registered and then keeps running, since the
        // announcement lasts only as long as the process.
        if (!waitForOutput(m_publisher, "Established", &output)) {
            *why = "avahi-publish-service failed: " + output.toStdString();
            return false;
        }
        return true;
    }

    // Ending the publishing process takes the announcement back, and the browser should hear of it
    // as a removed service.
    void withdraw()
    {
        m_publisher.terminate();
        m_publisher.waitForFinished(10000);
    }

private:
    // For the child processes: this process's environment with the private bus's address put in.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromUtf8(m_address));
        return env;
    }

    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    // Reads the process's output until the text shows or it ends; false when it ended first.
    bool waitForOutput(QProcess& process, const QByteArray& text, QByteArray* seen = nullptr)
    {
        // Gathers everything read so far, so a text that arrives split over two reads is still
        // found.
        QByteArray output;
        if (!process.waitForStarted(10000))
            return false;
        while (!output.contains(text)) {
            if (process.state() == QProcess::NotRunning) {
                // One more read after the end, for output written between the last read and the
                // exit.
                output += process.readAll();
                break;
            }
            // Waits in short slices so that a process which ends without a word is noticed within
            // about 200 ms.
            process.waitForReadyRead(200);
            output += process.readAll();
        }
        // The constructor builds its failure message from this, because the reads above have
        // already emptied the process's buffer.
        if (&process == &m_daemon)
            m_daemonOutput = output;
        if (seen)
            *seen = output;
        return output.contains(text);
    }

    // Declared before the processes and so destroyed after them; the socket and the configuration
    // files stay in place while anything uses them.
    QTemporaryDir m_dir;
    QProcess m_bus, m_daemon, m_publisher;
    QByteArray m_address, m_savedAddress, m_daemonOutput;
    bool m_hadAddress = false;
    bool m_envSet = false;
    bool m_running = false;
    std::string m_why;
};

TEST(CBAvahiBrowserTest, AnnouncedPhoneIsListedDescribedAndTakesAnExport)
{
    // Declared first so that it is destroyed last, after the browser and the phone. Whatever this
    // machine lacks for a private daemon leads to a skip, not a failure.
    PrivateAvahi avahi;
    if (!avahi.running())
        GTEST_SKIP() << "Avahi cannot run here: " << avahi.whyNot();

    CBFakePhone phone;
    ASSERT_TRUE(phone.isListening());
    std::string why;
    if (!avahi.publish(QStringLiteral("Ann's phone"), phone.port(), {QStringLiteral("device=iphone4"), QStringLiteral("type=music")}, &why))
        GTEST_SKIP() << "The phone cannot be announced here: " << why;

    CBServiceBrowser browser;
    browser.setApplicationType(QStringLiteral("music"));
    browser.start();
    if (!browser.startError().isEmpty())
        GTEST_SKIP() << "The browser cannot search here: " << browser.startError().toStdString();

    std::shared_ptr<CBMobileDevice> device;
    // Being found, being resolved and getting the TXT record are separate reports with no fixed
    // delay, so the event loop runs until the device has all three.
    ASSERT_TRUE(processEventsUntil([&] {
        device = browser.deviceNamed(QStringLiteral("Ann's phone"));
        return device && device->isResolved() && device->txtRecord();
    }));
    EXPECT_EQ(browser.services().size(), 1);
    // Only the beginning is fixed: the rest is the host name of the machine that runs the test.
    EXPECT_TRUE(device->displayName().startsWith(QStringLiteral("Ann's phone on iPhone 4: "))) << device->displayName().toStdString();
    EXPECT_TRUE(device->hostName().endsWith(QStringLiteral(".local"))) << device->hostName().toStdString();
    EXPECT_TRUE(device->isValid());
    EXPECT_EQ(device->imageResolution(), 0);
    EXPECT_EQ(device->port(), phone.port());

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("synch.zip"));
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'z'));
    }
    // The result is kept before disconnect(), which runs whether or not the upload succeeded. A
    // failed connect() skips the upload.
    const bool sent = runBesidePhone([&] {
        const bool ok = device->connect() && device->uploadData(archive);
        device->disconnect();
        return ok;
    });
    EXPECT_TRUE(sent) << device->lastError().toStdString();
    // A successful return is not enough; the digest check shows that the phone received the
    // archive's bytes unchanged.
    EXPECT_TRUE(phone.md5Matches());

    avahi.withdraw();
    // The removal travels through the daemon and arrives as an event, so it too has to be waited
    // for.
    EXPECT_TRUE(processEventsUntil([&] { return browser.services().isEmpty(); }));
    browser.stop();
}

} // namespace
