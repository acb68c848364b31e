// The phone export window as the person meets it from File > Export > "Phone…": the status text
// for every state of the device list, the change sheet's counts, tri-state group boxes and space
// bar, a file export from the real menu that leaves the archive in the chosen folder, an update
// export through the change sheet to a phone on loopback, the window closed while the archive goes
// to the phone (the export still ends and is recorded), a failed transfer that ends in an alert,
// the selected-albums choice, the folder choice, and one export at a time.

#include "../mainwindow/CBMainWindowSteps.h"
#include "../shell/CBDocumentFixture.h"
#include "CBFreshHome.h"

#include "cloud/CBMobileExportWindowController.h"
#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBServiceBrowser.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBTreeController.h"
#include "shell/CBLinkLabel.h"

#include <QAction>
#include <QCryptographicHash>
#include <QCheckBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString kPhoneMusicType = QStringLiteral("music");

// A phone as the browser reports it: found, resolved, described.
struct CBFakePhone
{
    QString name;
    QString type; // the TXT "type"; null: a record without one
    quint16 port = 0;
};

void announcePhone(CBServiceBrowser* browser, const CBFakePhone& phone)
{
    browser->serviceFound(phone.name);
    browser->serviceResolved(phone.name, phone.name + QStringLiteral(".local."), QStringLiteral("127.0.0.1"), phone.port);
    CBTXTRecord record{{QStringLiteral("device"), QByteArrayLiteral("iphone")}};
    if (!phone.type.isNull())
        record.insert(QStringLiteral("type"), phone.type.toUtf8());
    browser->txtRecordUpdated(phone.name, record);
}

CBSyncRow phoneChangeRow(qint64 uniqueID, quint32 status, const QString& title)
{
    auto row = std::make_shared<CBSyncMusic>();
    row->setUniqueID(uniqueID);
    row->setTitle(title);
    row->setSyncStatus(status);
    return row;
}

// A phone on loopback that greets, reads the command line and the bytes it announces, checks
// their MD5 and answers "ok" (or "bad" when the digest differs). Runs on the main thread's loop.
class CBAnsweringPhone
{
public:
    CBAnsweringPhone()
    {
        listening = server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->write("hello\n");
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    bool listening = false;
    QByteArray received;
    bool answered = false;

private:
    void read(QTcpSocket* socket)
    {
        buffer += socket->readAll();
        if (size < 0) {
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0)
                return;
            const QList<QByteArray> words = buffer.left(end).split(' ');
            buffer.remove(0, end + 1);
            size = words.value(1).toLongLong();
            md5 = words.value(2);
        }
        if (buffer.size() < size || answered)
            return;
        received = buffer.left(size);
        const bool same = QCryptographicHash::hash(received, QCryptographicHash::Md5).toHex() == md5;
        socket->write(same ? "ok\n" : "bad\n");
        answered = true;
    }

    QTcpServer server;
    QByteArray buffer;
    qint64 size = -1;
    QByteArray md5;
};

} // namespace

class CBMobileExportWindowTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        ASSERT_TRUE(exportFolder.isValid());
        defaults().setObject(exportFolder.path(), kPreferencesExportZipDirectory);
        defaults().removeObjectForKey(previousDatabasePathName);
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        window.reset();
        delegate.setURLOpener({});
        defaults().removeObjectForKey(kPreferencesExportZipDirectory);
        defaults().removeObjectForKey(previousDatabasePathName);
        CBDocumentFixture::TearDown();
    }

    void openCollection()
    {
        document = open(makePackage(QStringLiteral("Phone.qdbx")));
        ASSERT_TRUE(document);
    }

    // A window made by class name over the collection, its browser fed by hand only.
    void makeWindow()
    {
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMobileExportWindowController"));
        auto* controller = dynamic_cast<CBMobileExportWindowController*>(made.get());
        ASSERT_TRUE(controller);
        made.release();
        window.reset(controller);
        window->setRootDocument(document);
        window->serviceBrowser()->setDiscoveryFactory({});
        window->loadWindow();
    }

    // The archive of a file export in the chosen folder.
    QString archive() const { return exportFolder.filePath(QStringLiteral("tavmusicdata.zip")); }

    // The menu item File > Export > "Phone…" of the main window.
    static QAction* phoneMenuItem()
    {
        auto* mainWindow = qobject_cast<QMainWindow*>(CBApplication::sharedApplication()->mainWindow());
        if (!mainWindow || !mainWindow->menuBar())
            return nullptr;
        const auto submenu = [](const QList<QAction*>& actions, const QString& title) -> QMenu* {
            for (QAction* action : actions)
                if (action->menu() && action->text().remove(QLatin1Char('&')) == title)
                    return action->menu();
            return nullptr;
        };
        QMenu* file = submenu(mainWindow->menuBar()->actions(), QStringLiteral("File"));
        QMenu* exports = file ? submenu(file->actions(), QStringLiteral("Export")) : nullptr;
        if (!exports)
            return nullptr;
        Q_EMIT file->aboutToShow();
        Q_EMIT exports->aboutToShow();
        for (QAction* action : exports->actions())
            if (action->text() == QStringLiteral("Phone…"))
                return action;
        return nullptr;
    }

    QTemporaryDir exportFolder;
    CBDocument* document = nullptr;
    std::unique_ptr<CBMobileExportWindowController> window;
    QList<QUrl> opened;
};

TEST_F(CBMobileExportWindowTest, TheWindowIsMadeByItsClassNameWithItsActions)
{
    EXPECT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBMobileExportWindowController")));
    EXPECT_EQ(CBMobileExportWindowController::windowNibName(), QStringLiteral("MobileExport"));
    openCollection();
    makeWindow();
    EXPECT_EQ(window->window()->objectName(), QStringLiteral("MobileExport"));
    for (const char* selector :
         {"startExportClicked:", "browseButtonClicked:", "mainwindowCloseClicked:", "cannotFindDevice:", "visitWebsite:",
          "changesExportButtonClicked:", "changesCancelButtonClicked:", "exportSheetCancelButtonClicked:",
          "exportSheetCloseButtonClicked:", "spaceBarPressed:", "chosenChangesChanged:"})
        EXPECT_TRUE(window->respondsToSelector(QLatin1String(selector))) << selector;
    // The change table: a tick column, then the product's display columns.
    QAbstractItemModel* table = window->changesTableView()->model();
    QStringList headers;
    for (int column = 1; column < table->columnCount(); ++column)
        headers.append(table->headerData(column, Qt::Horizontal).toString());
    EXPECT_EQ(headers, QStringList({"ID", "Title", "Artist", "Year", "Barcode"}));
    EXPECT_EQ(window->hyperlinkButton()->text(), QStringLiteral("What is TAV Music?"));
    EXPECT_EQ(window->exportZipFileDirectory(), exportFolder.path());
    EXPECT_EQ(window->allItemsMessage(), QStringLiteral("All Albums (2)"));
    EXPECT_EQ(window->itemsToExportMessage(), QStringLiteral("Albums to export"));
}

// The status text, the help link and what can be started, for each state of the list, in the
// order the window tests them.
TEST_F(CBMobileExportWindowTest, TheStatusTextFollowsTheDeviceListAndTheLastExport)
{
    enum Collection { Other, SameAsLast };
    const struct Case
    {
        const char* what;
        int deviceFile;
        QList<CBFakePhone> phones;
        int selected;
        Collection collection;
        bool recorded; // the selected phone was exported to before
        const char* message;
        bool help;
        bool canStart;
        bool canUpdate;
    } cases[] = {
        {"a file export", 1, {}, -1, Other, false,
         "Only possible to replace collection when exporting to file. Click 'Start export' to export your collection.",
         false, true, false},
        {"a file export with a phone ready for an update", 1, {{"Ann", kPhoneMusicType}}, 0, SameAsLast, true,
         "Only possible to replace collection when exporting to file. Click 'Start export' to export your collection.",
         false, true, false},
        {"no phone on the network", 0, {}, -1, SameAsLast, false, "No devices found", true, false, false},
        {"no phone selected", 0, {{"Ann", kPhoneMusicType}}, -1, SameAsLast, false, "---", false, false, false},
        {"another collection than last time", 0, {{"Ann", kPhoneMusicType}}, 0, Other, true,
         "Collection is different than with the last export. Only possible to replace collection.", false, true, false},
        {"a phone running another application", 0, {{"Ann", QStringLiteral("movies")}}, 0, SameAsLast, false,
         "Invalid TAV mobile application selected.", false, false, false},
        {"a phone that names no application", 0, {{"Ann", QString()}}, 0, SameAsLast, false,
         "Invalid TAV mobile application selected.", false, false, false},
        {"a phone never exported to", 0, {{"Ann", kPhoneMusicType}}, 0, SameAsLast, false,
         "No export has been made to this device yet. Only possible to replace collection.", false, true, false},
        {"the second phone, exported to before", 0, {{"Ann", kPhoneMusicType}, {"Bob", kPhoneMusicType}}, 1, SameAsLast, true,
         "Click 'Start export' to export your collection.", false, true, true},
    };
    openCollection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        for (const CBFakePhone& phone : c.phones)
            announcePhone(window->serviceBrowser(), phone);
        if (c.recorded) {
            CBMobileDevice* device = window->serviceBrowser()->services().at(c.selected).get();
            QList<const CBCollectible*> albums;
            for (CBCollectible* album : document->allRootObjects())
                albums.append(album);
            device->recordReplaceExport(albums);
        }
        defaults().setObject(c.collection == SameAsLast ? document->filePath() : QStringLiteral("/elsewhere/Other.qdbx"),
                             previousDatabasePathName);
        window->setSelectedServiceIndex(c.selected);
        window->setSelectedReplaceUpdateRadio(1);
        window->setSelectedDeviceFileRadio(c.deviceFile);

        EXPECT_EQ(window->message(), QLatin1String(c.message));
        EXPECT_EQ(window->messageLabel()->text(), QLatin1String(c.message));
        EXPECT_EQ(window->cannotFindDeviceLabel()->isVisibleTo(window->window()), c.help);
        EXPECT_EQ(window->cannotFindDeviceButton()->isVisibleTo(window->window()), c.help);
        EXPECT_EQ(window->startExportButton()->isEnabled(), c.canStart);
        EXPECT_EQ(window->updateRadio()->isEnabled(), c.canUpdate);
        // Update was chosen: without an update to make the export replaces all the same.
        EXPECT_EQ(window->selectedReplaceUpdateRadio(), c.canUpdate ? 1 : 0);
        EXPECT_EQ(window->deviceList()->count(), c.phones.size());
        // Nothing of the record stays for the next case.
        for (const auto& device : window->serviceBrowser()->services())
            document->removePreferenceForKey(device->idString());
    }
}

// The help link and the phone application's page open in the browser.
TEST_F(CBMobileExportWindowTest, TheLinksOpenTheirPages)
{
    openCollection();
    makeWindow();
    window->cannotFindDeviceLabel()->setVisible(true);
    window->cannotFindDevice();
    window->visitWebsite();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.at(0).toString().endsWith(QStringLiteral("/music/manual/mac/topic/export-to-tav-mobile-device-not-found")))
        << str(opened.at(0).toString());
    EXPECT_EQ(opened.at(1), QUrl(delegate.mobileAppURLString()));
}

// The change sheet, step by step over three additions, two updates and one removal: the counts,
// the group boxes (on, mixed, off) and the export button follow every way of ticking.
TEST_F(CBMobileExportWindowTest, TheChangeSheetCountsTicksAndItsGroupBoxesFollow)
{
    openCollection();
    makeWindow();
    const CBSyncRows rows = {
        phoneChangeRow(1, CBSyncCollectible::Addition, "One"), phoneChangeRow(2, CBSyncCollectible::Addition, "Two"),
        phoneChangeRow(3, CBSyncCollectible::Addition, "Three"), phoneChangeRow(4, CBSyncCollectible::Update, "Four"),
        phoneChangeRow(5, CBSyncCollectible::Update, "Five"), phoneChangeRow(6, CBSyncCollectible::Removal, "Six"),
    };
    window->setChanges(rows);
    QTableView* table = window->changesTableView();

    const auto tickInTable = [&](int row, bool on) {
        table->model()->setData(table->model()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    };
    const auto spaceBarOver = [&](QList<int> selected) {
        table->clearSelection();
        for (int row : selected)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(table, &press);
    };
    const Qt::CheckState on = Qt::Checked, mixed = Qt::PartiallyChecked, off = Qt::Unchecked;
    const struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* additions;
        const char* updates;
        const char* removals;
        Qt::CheckState additionsBox, updatesBox, removalsBox;
        bool canExport;
    } steps[] = {
        {"new rows start ticked", [] {}, "3 out of 3", "2 out of 2", "1 out of 1", on, on, on, true},
        {"one addition unticked in the table", [&] { tickInTable(0, false); }, "2 out of 3", "2 out of 2", "1 out of 1",
         mixed, on, on, true},
        {"the mixed additions box clicked", [&] { window->additionsCheckboxButton()->click(); }, "3 out of 3", "2 out of 2",
         "1 out of 1", on, on, on, true},
        {"the additions box clicked again", [&] { window->additionsCheckboxButton()->click(); }, "0 out of 3", "2 out of 2",
         "1 out of 1", off, on, on, true},
        {"the other two boxes clicked off",
         [&] {
             window->updatesCheckboxButton()->click();
             window->removalsCheckboxButton()->click();
         },
         "0 out of 3", "0 out of 2", "0 out of 1", off, off, off, false},
        {"the space bar over an unticked addition and an unticked update", [&] { spaceBarOver({1, 3}); }, "1 out of 3",
         "1 out of 2", "0 out of 1", mixed, mixed, off, true},
        {"the space bar over a ticked and an unticked addition", [&] { spaceBarOver({1, 2}); }, "2 out of 3", "1 out of 2",
         "0 out of 1", mixed, mixed, off, true},
        {"the space bar again over the same two", [&] { spaceBarOver({1, 2}); }, "0 out of 3", "1 out of 2", "0 out of 1",
         off, mixed, off, true},
        {"a removal ticked in the table", [&] { tickInTable(5, true); }, "0 out of 3", "1 out of 2", "1 out of 1", off,
         mixed, on, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(window->additionsTextField()->text(), QLatin1String(step.additions));
        EXPECT_EQ(window->updatesTextField()->text(), QLatin1String(step.updates));
        EXPECT_EQ(window->removalsTextField()->text(), QLatin1String(step.removals));
        EXPECT_EQ(window->additionsCheckboxButton()->checkState(), step.additionsBox);
        EXPECT_EQ(window->updatesCheckboxButton()->checkState(), step.updatesBox);
        EXPECT_EQ(window->removalsCheckboxButton()->checkState(), step.removalsBox);
        EXPECT_EQ(window->additionsCheckbox(), step.additionsBox != off);
        EXPECT_EQ(window->changesExportButtonEnabled(), step.canExport);
        EXPECT_EQ(window->changesExportButton()->isEnabled(), step.canExport);
        // The table shows the rows' ticks.
        for (int row = 0; row < rows.size(); ++row)
            EXPECT_EQ(table->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked,
                      rows.at(row)->toProcess())
                << row;
    }
}

// A kind without rows: its box is disabled and cannot be turned on.
TEST_F(CBMobileExportWindowTest, AGroupWithoutRowsStaysOff)
{
    openCollection();
    makeWindow();
    window->setChanges({phoneChangeRow(1, CBSyncCollectible::Addition, "One")});
    EXPECT_FALSE(window->removalsCheckboxButton()->isEnabled());
    EXPECT_FALSE(window->updatesCheckboxButton()->isEnabled());
    EXPECT_TRUE(window->additionsCheckboxButton()->isEnabled());
    window->setRemovalsCheckbox(true);
    EXPECT_FALSE(window->removalsCheckbox());
    EXPECT_EQ(window->removalsCheckboxButton()->checkState(), Qt::Unchecked);
    EXPECT_EQ(window->removalsTextField()->text(), QStringLiteral("0 out of 0"));
}

// File > Export > "Phone…", Zip file, Start export: the archive lands in the chosen folder. Closing
// the window while the export runs lets it finish: the command returns once it has ended.
TEST_F(CBMobileExportWindowTest, AFileExportFromTheMenuLeavesTheArchiveInTheFolder)
{
    {
        openCollection();
        QAction* item = phoneMenuItem();
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled());
        bool progressShown = false;
        CBModalRunner::shared().answerWindow([&](QWidget* shown) {
            auto* fileRadio = shown->findChild<QRadioButton*>(QStringLiteral("selectedDeviceFileRadio1"));
            auto* start = shown->findChild<QPushButton*>(QStringLiteral("startExportButton"));
            auto* progress = shown->findChild<QDialog*>(QStringLiteral("progressPanel"));
            if (!fileRadio || !start || !progress)
                return CBModalResponseClosed;
            fileRadio->click();
            start->click();
            progressShown = progress->isVisible();
            processEventsUntil([&] { return !progress->isVisible(); });
            CBModalRunner::shared().deliverPendingSheets();
            return CBModalResponseClosed;
        });
        // The alert that tells the export is done.
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        item->trigger();
        // The bar sends the command once the event that chose it has returned; a call queued
        // after it runs after it.
        bool sent = false;
        QTimer::singleShot(0, QCoreApplication::instance(), [&sent] { sent = true; });
        ASSERT_TRUE(processEventsUntil([&sent] { return sent; }));
        CBModalRunner::shared().deliverPendingSheets();
        EXPECT_TRUE(progressShown);
        ASSERT_FALSE(CBModalRunner::shared().waits().isEmpty());
        EXPECT_EQ(CBModalRunner::shared().waits().constLast().title, QStringLiteral("Export finished"));
        EXPECT_EQ(CBModalRunner::shared().waits().constLast().text, QStringLiteral("Exported 2 albums to %1").arg(archive()));
        EXPECT_TRUE(QFileInfo(archive()).isFile());
        QFile zip(archive());
        ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
        EXPECT_EQ(zip.read(2), QByteArrayLiteral("PK"));
        EXPECT_TRUE(CBModalRunner::shared().failedWaits().isEmpty());
        // A file export records nothing for a phone.
        EXPECT_TRUE(defaults().stringForKey(previousDatabasePathName).isEmpty());
    }
}

// The window closed while the archive goes to the phone: the export goes on to the phone's "ok"
// and is recorded, which only a controller still there can do; the command returns after that.
TEST_F(CBMobileExportWindowTest, ClosingTheWindowLetsAPhoneExportFinish)
{
    CBAnsweringPhone phone;
    ASSERT_TRUE(phone.listening);
    openCollection();
    makeWindow();
    announcePhone(window->serviceBrowser(), {QStringLiteral("Ann"), kPhoneMusicType, phone.port()});
    std::shared_ptr<CBMobileDevice> device = window->serviceBrowser()->services().at(0);
    device->setTimeoutMs(20000);
    window->setSelectedServiceIndex(0);
    window->setSelectedDeviceFileRadio(0);
    bool startedInTheWindow = false;
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        window->startExportButton()->click();
        startedInTheWindow = window->isExporting();
        return CBModalResponseClosed;
    });
    // The end's alert, on the main window once this one is closed.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->showModal();
    EXPECT_FALSE(phone.answered);
    // As the menu command does once the run has returned.
    window.reset();
    CBModalRunner::shared().deliverPendingSheets();

    EXPECT_TRUE(startedInTheWindow);
    EXPECT_TRUE(phone.answered);
    EXPECT_EQ(phone.received.left(2), QByteArrayLiteral("PK"));
    EXPECT_TRUE(device->lastExportDate().isValid());
    EXPECT_EQ(device->lastSyncArray().size(), 2);
    EXPECT_EQ(defaults().stringForKey(previousDatabasePathName), document->filePath());
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 2) << "the window, then the end";
    EXPECT_EQ(waits.at(1).title, QStringLiteral("Export finished"));
    EXPECT_EQ(waits.at(1).text, QStringLiteral("Exported 2 albums to %1").arg(device->displayName()));
}

// A phone that cannot take the archive: the progress sheet goes and an alert says what failed;
// nothing is recorded for the phone. A cancelled export ends without an alert.
TEST_F(CBMobileExportWindowTest, AFailedTransferEndsInAnAlert)
{
    enum class Phone { NothingListens, ClosesAfterTheGreeting, Cancelled };
    const struct Case
    {
        const char* what;
        Phone phone;
        const char* alertStart; // null: no alert
    } cases[] = {
        {"nothing listens on the phone's port", Phone::NothingListens, "Could not connect to Ann on iPhone"},
        {"the phone closes after its greeting", Phone::ClosesAfterTheGreeting,
         "The collection could not be sent to Ann on iPhone"},
        {"the export cancelled from its sheet", Phone::Cancelled, nullptr},
    };
    openCollection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpServer phone;
        ASSERT_TRUE(phone.listen(QHostAddress::LocalHost));
        const quint16 port = phone.serverPort();
        QObject::connect(&phone, &QTcpServer::newConnection, &phone, [&] {
            while (QTcpSocket* socket = phone.nextPendingConnection()) {
                if (c.phone == Phone::Cancelled)
                    continue; // greets never: the export waits until it is cancelled
                socket->write("hello\n");
                socket->flush();
                socket->disconnectFromHost();
            }
        });
        if (c.phone == Phone::NothingListens)
            phone.close();

        makeWindow();
        announcePhone(window->serviceBrowser(), {QStringLiteral("Ann"), kPhoneMusicType, port});
        // Only a safety stop: every case ends without waiting for it.
        window->serviceBrowser()->services().at(0)->setTimeoutMs(20000);
        window->setSelectedDeviceFileRadio(0);
        window->setSelectedServiceIndex(0);
        ASSERT_TRUE(window->exportButtonEnabled());
        const bool alert = c.alertStart != nullptr;
        if (alert)
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
        window->startExportClicked();
        EXPECT_TRUE(window->isProgressSheetUp());
        if (c.phone == Phone::Cancelled)
            window->exportSheetCancelButtonClicked();
        ASSERT_TRUE(processEventsUntil([&] { return !window->isExporting(); }));
        CBModalRunner::shared().deliverPendingSheets();

        EXPECT_FALSE(window->isProgressSheetUp());
        EXPECT_FALSE(window->progressPanel()->isVisible());
        const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
        ASSERT_EQ(waits.size(), alert ? 1 : 0);
        if (alert) {
            EXPECT_EQ(waits.at(0).kind, CBModalWaitKind::Alert);
            EXPECT_TRUE(waits.at(0).sheet);
            EXPECT_TRUE(waits.at(0).text.startsWith(QLatin1String(c.alertStart))) << str(waits.at(0).text);
        }
        EXPECT_FALSE(window->serviceBrowser()->services().at(0)->lastExportDate().isValid());
        EXPECT_TRUE(defaults().stringForKey(previousDatabasePathName).isEmpty());
        window.reset();
    }
}

// An update export to a phone exported to before: the change list is worked out off the main
// thread and shown in the change sheet; what is ticked there is sent and recorded. With nothing
// changed the window says so instead.
TEST_F(CBMobileExportWindowTest, AnUpdateExportSendsWhatIsTickedInTheChangeSheet)
{
    const struct Case
    {
        const char* what;
        QStringList recorded; // the albums of the earlier export
        QStringList editedSince;
        bool untickUpdates;
        const char* additions; // null: no change sheet, "No changes to export" instead
        const char* updates;
        QStringList savedAfter;
    } cases[] = {
        {"an album added and one edited since, the edit unticked", {"Blue Hour"}, {"Blue Hour"}, true, "1 out of 1",
         "0 out of 1", {"Blue Hour", "Kind of Green"}},
        {"nothing changed since", {"Blue Hour", "Kind of Green"}, {}, false, nullptr, nullptr,
         {"Blue Hour", "Kind of Green"}},
    };
    int collection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document = open(makePackage(QStringLiteral("Update%1.qdbx").arg(++collection)));
        ASSERT_TRUE(document);
        CBAnsweringPhone phone;
        ASSERT_TRUE(phone.listening);
        makeWindow();
        announcePhone(window->serviceBrowser(), {QStringLiteral("Ann"), kPhoneMusicType, phone.port()});
        std::shared_ptr<CBMobileDevice> device = window->serviceBrowser()->services().at(0);
        device->setTimeoutMs(20000);
        QList<const CBCollectible*> recorded;
        for (const QString& title : c.recorded)
            recorded.append(albumTitled(document, title));
        device->recordReplaceExport(recorded);
        for (const QString& title : c.editedSince)
            albumTitled(document, title)->setLastEditDate(QDateTime::currentDateTimeUtc().addSecs(120));
        ASSERT_TRUE(document->saveDocument());
        defaults().setObject(document->filePath(), previousDatabasePathName);
        window->setSelectedServiceIndex(0);
        window->setSelectedReplaceUpdateRadio(1);
        ASSERT_TRUE(window->replaceUpdateEnabled());

        QString additions, updates;
        if (c.additions) {
            CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
                additions = window->additionsTextField()->text();
                if (c.untickUpdates)
                    window->updatesCheckboxButton()->click();
                updates = window->updatesTextField()->text();
                sheet->findChild<QPushButton*>(QStringLiteral("changesExportButton"))->click();
                return CBModalResponseCancelled;
            });
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        } else {
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        }
        const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
        window->startExportClicked();
        ASSERT_TRUE(processEventsUntil([&] {
            CBModalRunner::shared().deliverPendingSheets();
            return !window->isExporting() && CBModalRunner::shared().pendingAnswerCount() == 0;
        }));
        const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
        ASSERT_EQ(waits.size(), c.additions ? 2 : 1);
        if (c.additions) {
            EXPECT_EQ(waits.at(0).kind, CBModalWaitKind::Window);
            // Only the ticked addition went; the unticked update did not.
            EXPECT_EQ(waits.at(1).text, QStringLiteral("Exported 1 album to %1").arg(device->displayName()));
            EXPECT_EQ(additions, QLatin1String(c.additions));
            EXPECT_EQ(updates, QLatin1String(c.updates));
            EXPECT_TRUE(phone.answered);
        } else {
            EXPECT_EQ(waits.at(0).kind, CBModalWaitKind::Alert);
            EXPECT_EQ(waits.at(0).text, QStringLiteral("No changes to export"));
            EXPECT_FALSE(phone.answered);
        }
        QStringList saved;
        for (const CBSyncRow& row : device->lastSyncArray())
            saved.append(row->valueForKey(QStringLiteral("title")).toString());
        saved.sort();
        EXPECT_EQ(saved, c.savedAfter);
        window.reset();
        document->close();
    }
}

// The selected-albums choice names the main window's selection and is offered only when its last
// item is an album; choosing it exports exactly those albums.
TEST_F(CBMobileExportWindowTest, TheSelectedAlbumsChoiceFollowsTheMainWindow)
{
    const struct Case
    {
        const char* what;
        QStringList selected;
        const char* message;
        bool offered;
    } cases[] = {
        {"nothing selected", {}, "Selected Albums (0)", false},
        {"one album", {"Kind of Green"}, "Selected Albums (1)", true},
        {"both albums", {"Blue Hour", "Kind of Green"}, "Selected Albums (2)", true},
    };
    openCollection();
    auto* main = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    ASSERT_TRUE(main);
    runFollowUpSteps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<CBObject*> selection;
        for (const QString& title : c.selected)
            selection.append(albumTitled(document, title));
        main->itemsTreeController()->setSelectedObjects(selection);
        makeWindow();
        EXPECT_EQ(window->selectedItemsMessage(), QLatin1String(c.message));
        EXPECT_EQ(window->selectedRadio()->text(), QLatin1String(c.message));
        EXPECT_EQ(window->selectedRadio()->isEnabled(), c.offered);
        EXPECT_EQ(window->allSelectedRadioEnabled(), c.offered);
        if (!c.offered)
            continue;
        window->setSelectedAllSelectedRadio(1);
        window->setSelectedDeviceFileRadio(1);
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        window->startExportClicked();
        ASSERT_TRUE(processEventsUntil([&] { return !window->isExporting(); }));
        CBModalRunner::shared().deliverPendingSheets();
        EXPECT_EQ(CBModalRunner::shared().waits().constLast().text,
                  QStringLiteral("Exported %1 to %2")
                      .arg(c.selected.size() == 1 ? QStringLiteral("1 album") : QStringLiteral("%1 albums").arg(c.selected.size()),
                           archive()));
        QStringList exported;
        for (const CBManagedObjectID& id : window->inserts())
            if (auto* album = dynamic_cast<CBCollectible*>(document->managedObjectContext()->existingObjectWithID(id)))
                exported.append(album->Title());
        exported.sort();
        EXPECT_EQ(exported, c.selected);
    }
}

// Browse… chooses the folder of a file export, kept for the next time; a cancelled panel keeps
// the folder as it was.
TEST_F(CBMobileExportWindowTest, TheChosenFolderIsKeptForTheNextExport)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    const struct Case
    {
        const char* what;
        QStringList answer;
        QString folder;
    } cases[] = {
        {"a folder chosen", {chosen.path()}, chosen.path()},
        {"the panel cancelled", {}, chosen.path()},
    };
    openCollection();
    makeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBModalRunner::shared().answerPanel(c.answer);
        window->browseButtonClicked();
        CBModalRunner::shared().deliverPendingSheets();
        EXPECT_EQ(window->exportZipFileDirectory(), c.folder);
        EXPECT_EQ(window->folderField()->text(), c.folder);
        EXPECT_EQ(defaults().stringForKey(kPreferencesExportZipDirectory), c.folder);
    }
    window.reset();
    makeWindow();
    EXPECT_EQ(window->exportZipFileDirectory(), chosen.path());
}

// A new account has no Desktop: the folder proposed exists, the first file export lands there
// and says so. A folder typed into the field is the export's; one that is not there is told at
// once, before anything is made.
TEST_F(CBMobileExportWindowTest, TheFirstFileExportLandsAndSaysWhere)
{
    CBFreshHome home;
    ASSERT_TRUE(home.isValid());
    defaults().removeObjectForKey(kPreferencesExportZipDirectory);
    openCollection();
    makeWindow();
    const QString documents = home.filePath(QStringLiteral("Documents"));
    EXPECT_EQ(window->exportZipFileDirectory(), documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
    EXPECT_FALSE(window->folderField()->isReadOnly());
    window->setSelectedDeviceFileRadio(1);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->startExportClicked();
    ASSERT_TRUE(processEventsUntil([&] { return !window->isExporting(); }));
    CBModalRunner::shared().deliverPendingSheets();
    const QString saved = documents + QStringLiteral("/tavmusicdata.zip");
    EXPECT_TRUE(QFileInfo(saved).isFile());
    EXPECT_EQ(CBModalRunner::shared().waits().constLast().title, QStringLiteral("Export finished"));
    EXPECT_EQ(CBModalRunner::shared().waits().constLast().text, QStringLiteral("Exported 2 albums to %1").arg(saved));

    // Typed: the folder is the export's, and kept.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Phone"))));
    window->folderField()->setText(QStringLiteral("~/Phone"));
    Q_EMIT window->folderField()->editingFinished();
    EXPECT_EQ(window->exportZipFileDirectory(), home.filePath(QStringLiteral("Phone")));
    EXPECT_EQ(defaults().stringForKey(kPreferencesExportZipDirectory), home.filePath(QStringLiteral("Phone")));

    // Typed and not there, Start pressed straight away: told, nothing started.
    window->folderField()->setText(home.filePath(QStringLiteral("Nowhere")));
    const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->startExportClicked();
    EXPECT_FALSE(window->isExporting());
    EXPECT_FALSE(window->isProgressSheetUp());
    CBModalRunner::shared().deliverPendingSheets();
    const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits.at(0).text, QStringLiteral("The folder \"%1\" does not exist. Choose a folder to save the export in.")
                                    .arg(home.filePath(QStringLiteral("Nowhere"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Nowhere"))));
}

// Every export writes the same work folder: while one runs, another window cannot start one and
// says why; once it has ended, the other can.
TEST_F(CBMobileExportWindowTest, OnlyOneExportRunsAtATime)
{
    openCollection();
    makeWindow();
    std::unique_ptr<CBMobileExportWindowController> first = std::move(window);
    makeWindow();
    for (CBMobileExportWindowController* each : {first.get(), window.get()})
        each->setSelectedDeviceFileRadio(1);

    first->startExportClicked();
    ASSERT_TRUE(first->isExporting());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
    window->startExportClicked();
    EXPECT_FALSE(window->isExporting());
    EXPECT_FALSE(window->isProgressSheetUp());
    const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits.at(0).text, QStringLiteral("Another export is still running. Try again when it has finished."));

    // Each export that goes through ends in its alert.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    ASSERT_TRUE(processEventsUntil([&] { return !first->isExporting(); }));
    QFile::remove(archive());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->startExportClicked();
    EXPECT_TRUE(window->isExporting());
    ASSERT_TRUE(processEventsUntil([&] { return !window->isExporting(); }));
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_TRUE(QFileInfo(archive()).isFile());
}
