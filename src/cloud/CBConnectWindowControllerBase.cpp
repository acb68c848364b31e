/*
 * Runs the comparison window from the sync button to the final alert. syncUp and syncDown post a
 * fetch, a worker turns the reply into rows, the changes sheet lets the user tick them, and the
 * ticked rows are sent or applied, with the covers after them. m_processType decides how a reply
 * is handled, m_processDirection (0 up, 1 down) what follows it. Workers reach the window only
 * through Shared, whose calls run on the main thread. The tables, the counts and the uploads read
 * m_intendedActions, so a new list has to be in place before its sheet opens.
 */
#include "cloud/CBConnectWindowControllerBase.h"

#include "cloud/CBConnectIdentityCurrent.h"
#include "cloud/CBConnectRevision.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/CBConnectLog.h"
#include "cloudsync/CBConnectProtocol.h"
#include "cloudsync/CBConnectReply.h"
#include "cloudsync/CBConnectRowBuilder.h"
#include "cloudsync/CBConnectTransfers.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBString.h"
#include "model/CBAlbum.h"
#include "platform/CBCancellableWait.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Transport failures the connection alert is for: host not found, not connected.
constexpr int kConnectErrorCannotFindHost = -1003;
constexpr int kConnectErrorNotConnectedToInternet = -1009;

const QString kConnectSyncTitle = QStringLiteral("Synchronize with TAV Cloud");
const QString kConnectErrorTitle = QStringLiteral("Synchronize with TAV Cloud: Error");

// Null when there is no application or it has no delegate, so callers test the result or fall back
// to a default.
CBApplicationDelegate* connectDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

CBAlert connectAlert(const QString& title, const QString& text, const QStringList& buttons = {QStringLiteral("OK")},
                     CBAlertStyle style = CBAlertStyle::Informational)
{
    CBAlert alert;
    alert.messageText = title;
    alert.informativeText = text;
    alert.buttons = buttons;
    alert.style = style;
    return alert;
}


} // namespace

// What the workers and the queued calls hold of the window: it is cleared when the window goes,
// so a late call finds nothing.
struct CBConnectWindowControllerBase::Shared
{
    // Set by the constructor, cleared by the destructor and read in calls that run on the main
    // thread. Each such call has to load it anew, because the window can go between the queueing
    // and the running.
    std::atomic<CBConnectWindowControllerBase*> owner{nullptr};
    // Set by the destructor. A worker blocked in laterAndWait watches it, which is what lets the
    // destructor's join come to an end.
    std::atomic<bool> cancelled{false};

    // Runs `work` on the main thread at the next turn of the event loop, while the window is there.
    static void later(const std::shared_ptr<Shared>& shared, std::function<void(CBConnectWindowControllerBase&)> work)
    {
        CBPerformAfterDelay(
            [shared, work = std::move(work)] {
                if (CBConnectWindowControllerBase* self = shared->owner.load())
                    work(*self);
            },
            0);
    }
    // The same, waiting for it; false when the window went first.
    static bool laterAndWait(const std::shared_ptr<Shared>& shared,
                             std::function<void(CBConnectWindowControllerBase&)> work)
    {
        // Both sides share the wait object: if the worker gives up first, the queued call still
        // runs later and finishes a wait that is alive. Never call this on the main thread, which
        // would block the very event loop that has to run the call.
        auto wait = std::make_shared<CBCancellableWait>();
        CBPerformAfterDelay(
            [shared, wait, work = std::move(work)] {
                if (CBConnectWindowControllerBase* self = shared->owner.load())
                    work(*self);
                // Reached with or without a window, so the worker is released either way.
                wait->finish();
            },
            0);
        return wait->waitUnless(shared->cancelled);
    }
};

// The searches of the update refresh for one album: the queue moves on once all have ended.
struct CBConnectWindowControllerBase::SearchRun
{
    // Not owned here; it comes from the document's main context.
    CBCollectible* album = nullptr;
    QList<std::shared_ptr<CBObject>> searches;
    // Counts down from the number of searches; at 0 the run is retired and the next album's turn
    // comes.
    int pending = 0;
};

// The rows of the current table: the check box, the kind's icon and the column values, in the
// row's colour. Only the current table shows them; the other one is empty.
class CBConnectRowsModel : public QAbstractTableModel
{
public:
    // Takes a getter and not a list, so that both tables read the controller's one
    // m_intendedActions as it stands at that moment. Nothing is copied, so whoever changes the
    // list or a tick has to call reload().
    CBConnectRowsModel(std::function<const QList<CBConnectRow>*()> rows, QObject* parent)
        : QAbstractTableModel(parent), m_rows(std::move(rows))
    {
    }

    void addColumn(const QString& identifier, const QString& header)
    {
        beginInsertColumns({}, int(m_identifiers.size()), int(m_identifiers.size()));
        m_identifiers.append(identifier);
        m_headers.append(header);
        endInsertColumns();
    }
    const QStringList& identifiers() const { return m_identifiers; }
    // A full reset is needed because the row count jumps between 0 and the whole list without
    // single rows being inserted or removed.
    void setCurrent(bool current)
    {
        beginResetModel();
        m_current = current;
        endResetModel();
    }
    // The reset also makes an attached view drop its selection, so after a toggle the next click
    // starts from the newly clicked row alone.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        const QList<CBConnectRow>* rows = m_rows();
        // The table is flat, so a valid parent has no children. The table that is not current
        // answers 0 although the shared list may hold rows.
        return parent.isValid() || !m_current || !rows ? 0 : int(rows->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_identifiers.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
            return m_headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The check boxes are drawn from the check-state role but are not user-checkable, so they
        // do not react by themselves. A click on any column selects the row, and the controller's
        // clicked handler flips the tick.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QList<CBConnectRow>* rows = m_rows();
        // The list can be replaced by a shorter one while a view still holds an old index, so the
        // row is tested against the current size.
        if (!index.isValid() || !rows || index.row() >= rows->size())
            return {};
        const CBConnectRow& row = rows->at(index.row());
        const QString& identifier = m_identifiers.at(index.column());
        // The two narrow columns answer one role each and nothing for text or colour. The names
        // compared here have to match those makeTable adds.
        if (identifier == QLatin1String("isChecked"))
            return role == Qt::CheckStateRole ? QVariant(row->isChecked() ? Qt::Checked : Qt::Unchecked) : QVariant();
        if (identifier == QLatin1String("itemActionImage")) {
            if (role != Qt::DecorationRole || row->iconName().isEmpty())
                return {};
            // An image that cannot be loaded gives a null pixmap, which becomes an empty cell.
            const QPixmap icon(CBImageStorage::bundleImagePath(row->iconName()));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        // The remaining identifiers, SyncType among them, are looked up by the row itself, so a
        // product can add a column without a change to the model.
        if (role == Qt::DisplayRole)
            return row->columnValue(identifier);
        if (role == Qt::ForegroundRole)
            return row->textColor();
        return {};
    }

private:
    std::function<const QList<CBConnectRow>*()> m_rows;
    QStringList m_identifiers;
    QStringList m_headers;
    // Starts off, so both tables are empty until showRowsTable picks one.
    bool m_current = false;
};

// Publishes the values and actions under string names for callers that know them only as text, as
// login does when it passes accountSheetDidEnd: for the sheet's end. A method that is renamed has
// to keep its string here.
CB_REGISTER_CLASS(CBConnectWindowControllerBase, CBWindowController)
{
    using T = CBConnectWindowControllerBase;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("itemXPath"), &T::itemXPath);
    cls.addKey(QStringLiteral("getArchivistConnectName"), &T::getArchivistConnectName);
    cls.addKey(QStringLiteral("connectName"), &T::connectName);
    cls.addKey(QStringLiteral("syncButtonsEnabled"), &T::syncButtonsEnabled);
    cls.addKey(QStringLiteral("downSyncButtonEnabled"), &T::downSyncButtonEnabled);
    cls.addKey(QStringLiteral("revisionMessageHidden"), &T::revisionMessageHidden);
    cls.addKey(QStringLiteral("loggedInLabel"), &T::loggedInLabel);
    cls.addKey(QStringLiteral("loggedInUser"), &T::loggedInUser);
    cls.addKey(QStringLiteral("linkText"), &T::linkText);
    cls.addKey(QStringLiteral("progressMessage"), &T::progressMessage);
    cls.addKey(QStringLiteral("progressState"), &T::progressState);
    cls.addKey(QStringLiteral("websiteText"), &T::websiteText);
    cls.addKey(QStringLiteral("syncedSuccessfully"), &T::syncedSuccessfully);
    cls.addKey(QStringLiteral("processType"), &T::processType);
    cls.addKey(QStringLiteral("processDirection"), &T::processDirection);
    // Wraps a member without parameters as an operation: arguments that come along are dropped and
    // the answer is an empty QVariant. The class is captured by reference for the registration
    // alone, while the stored inner lambda holds its own copy of the member pointer.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("syncUp:", &T::syncUp);
    action("syncDown:", &T::syncDown);
    action("startUploadOrDownload:", &T::startUploadOrDownload);
    action("endChangesSheet:", &T::endChangesSheet);
    action("startUploadCovers:", &T::startUploadCovers);
    action("endUploadCoversSheet:", &T::endUploadCoversSheet);
    action("startDownloadCovers:", &T::startDownloadCovers);
    action("toggleAllRemoveItems:", &T::toggleAllRemoveItems);
    action("toggleAllAddItems:", &T::toggleAllAddItems);
    action("toggleAllUpdateItems:", &T::toggleAllUpdateItems);
    action("toggleAllCoverItems:", &T::toggleAllCoverItems);
    action("intendedActionsTableViewSelectionDidChange:", &T::intendedActionsTableViewSelectionDidChange);
    action("login:", &T::login);
    action("openWebsite:", &T::openWebsite);
    action("openFaq:", &T::openFaq);
    action("updateDetailsButtonClicked:", &T::updateDetailsButtonClicked);
    action("closeButtonClicked:", &T::closeButtonClicked);
    action("presentProgressSheet", &T::presentProgressSheet);
    action("endProgressSheet", &T::endProgressSheet);
    action("fetchCover", &T::fetchCover);
    action("calculateTotalsLabels", &T::calculateTotalsLabels);
    action("accountSheetDidEnd:", &T::accountSheetDidEnd);
    // Does nothing, since ticks are flipped from the tables' clicked signal.
    cls.addOperation(QStringLiteral("intendedActionChecked:"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("fetchData:"), [](CBObject* o, const QVariantList& a) {
        // A missing argument reads as 0, the upload direction. The process type is not set on this
        // way in.
        static_cast<T*>(o)->fetchData(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateProgress:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updateProgress(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setOneItemValue:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setOneItemValue(a.value(0).toString());
        return QVariant();
    });
    // The search progress calls the refresh does not show.
    for (const char* ignored : {"setOneItemProgress:", "didFinishDownloading:", "updateProgress"})
        cls.addOperation(QLatin1String(ignored), [](CBObject*, const QVariantList&) { return QVariant(); });
}

CBConnectWindowControllerBase::CBConnectWindowControllerBase() : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

// The order matters. Clearing the owner and setting the cancel flag come before the joins, because
// a worker in laterAndWait waits for this very thread and would otherwise deadlock with join().
// The searches are shared objects that can live on, so at the end they are told to stop reporting
// to this window.
CBConnectWindowControllerBase::~CBConnectWindowControllerBase()
{
    // Queued calls find nothing from now on; workers waiting for the main thread give up.
    m_shared->owner = nullptr;
    m_shared->cancelled = true;
    if (m_connection)
        m_connection->stop();
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    if (m_searchRun)
        for (const std::shared_ptr<CBObject>& search : std::as_const(m_searchRun->searches))
            if (auto* running = dynamic_cast<CBSearch*>(search.get()))
                running->setDelegate(nullptr);
}

QString CBConnectWindowControllerBase::itemXPath() const
{
    // There is no default path, so each product has to override this before a fetch reply can be
    // read by it.
    CBRaiseAbstractMethod(__PRETTY_FUNCTION__);
}

QString CBConnectWindowControllerBase::getArchivistConnectName() const
{
    const CBApplicationDelegate* delegate = connectDelegate();
    return delegate ? delegate->applicationName() : QString();
}

QString CBConnectWindowControllerBase::connectName() const
{
    // Built on the first call and kept from then on, so a later change of the application's long
    // name does not show.
    if (m_connectName.isEmpty()) {
        const CBApplicationDelegate* delegate = connectDelegate();
        m_connectName = QStringLiteral("%1 Connect").arg(delegate ? delegate->applicationLongName() : QString());
    }
    return m_connectName;
}

// ---- Bound values ----

bool CBConnectWindowControllerBase::syncButtonsEnabled() const
{
    // Reading this value also announces linkText, so an observer of the buttons gets the link's
    // text refreshed as well. The announcing calls are not const, hence the cast.
    auto* self = const_cast<CBConnectWindowControllerBase*>(this);
    self->willChangeValueForKey(QStringLiteral("linkText"));
    self->didChangeValueForKey(QStringLiteral("linkText"));
    return CBAccountManager::sharedManager().signedIn();
}

bool CBConnectWindowControllerBase::downSyncButtonEnabled() const
{
    // The revision is tested first, so while downloading is locked syncButtonsEnabled() is not
    // asked and linkText is not announced. A stored 0 against a current 1 answers false whoever is
    // signed in.
    return CBConnectRevision::getRevisionNumber(rootDocument()) >= CBConnectRevision::connectRevision()
           && syncButtonsEnabled();
}

bool CBConnectWindowControllerBase::revisionMessageHidden() const
{
    return CBConnectRevision::getRevisionNumber(rootDocument()) == CBConnectRevision::connectRevision();
}

QString CBConnectWindowControllerBase::loggedInLabel() const
{
    return CBAccountManager::sharedManager().signedIn() ? QStringLiteral("Logged in as:") : QStringLiteral("Not logged in");
}

QString CBConnectWindowControllerBase::loggedInUser() const
{
    const CBAccountManager& account = CBAccountManager::sharedManager();
    return account.signedIn() ? account.tavuserName() : QString();
}

QString CBConnectWindowControllerBase::collectionUserName() const
{
    const CBApplicationDelegate* delegate = connectDelegate();
    const QString stored = delegate ? delegate->connectStoredUserName() : QString();
    if (!stored.isEmpty())
        return stored;
    // A sign-in the keychain could not keep still names the account for this session, and its
    // collection is the one the window compares with.
    return loggedInUser();
}

QString CBConnectWindowControllerBase::linkText() const
{
    return collectionUserName().isEmpty() ? QStringLiteral("What is TAV Cloud?") : QStringLiteral("View My Collection");
}

// ---- The window ----

void CBConnectWindowControllerBase::windowDidLoad()
{
    // Builds the window and its three sheets in code. The order counts: tables and models must
    // exist before awakeFromNib() at the end, where a product adds its columns and the labels and
    // buttons get their first state.
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(connectName());
    dialog->setMinimumWidth(520);
    auto* layout = new QVBoxLayout(dialog);
    using T = CBConnectWindowControllerBase;
    // A button of the window or a sheet that runs one of the controller's actions.
    const auto actionButton = [this](QWidget* parent, const QString& title, const QString& name, void (T::*action)()) {
        auto* button = new QPushButton(title, parent);
        button->setObjectName(name);
        // The parent is the connection's context, so the connection ends with the dialog or sheet
        // that holds the button.
        QObject::connect(button, &QPushButton::clicked, parent, [this, action] { (this->*action)(); });
        return button;
    };

    auto* heading = new QLabel(QStringLiteral("Bring your collection and your TAV Cloud collection into step."), dialog);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* loginLine = new QHBoxLayout;
    m_loggedInLabel = new QLabel(dialog);
    m_loggedInLabel->setObjectName(QStringLiteral("loggedInLabel"));
    m_userNameLabel = new QLabel(dialog);
    m_userNameLabel->setObjectName(QStringLiteral("userNameLabel"));
    m_changeLabel = new QLabel(dialog);
    m_changeLabel->setObjectName(QStringLiteral("changeLabel"));
    // Rich text turns the anchor that layoutLoginLine writes here into a link, which linkActivated
    // then reports.
    m_changeLabel->setTextFormat(Qt::RichText);
    QObject::connect(m_changeLabel, &QLabel::linkActivated, dialog, [this] { openWebsite(); });
    m_loginButton = actionButton(dialog, QStringLiteral("Log In…"), QStringLiteral("loginButton"), &T::login);
    loginLine->addWidget(m_loggedInLabel);
    loginLine->addWidget(m_userNameLabel);
    loginLine->addSpacing(3);
    loginLine->addWidget(m_changeLabel);
    loginLine->addStretch(1);
    loginLine->addWidget(m_loginButton);
    layout->addLayout(loginLine);

    auto* syncLine = new QHBoxLayout;
    m_upButton = actionButton(dialog, QStringLiteral("Upload to TAV Cloud…"), QStringLiteral("syncUpButton"), &T::syncUp);
    m_downButton =
        actionButton(dialog, QStringLiteral("Download from TAV Cloud…"), QStringLiteral("syncDownButton"), &T::syncDown);
    syncLine->addWidget(m_upButton);
    syncLine->addWidget(m_downButton);
    layout->addLayout(syncLine);

    m_revisionMessage = new QLabel(
        QStringLiteral("Upload your collection to TAV Cloud once before downloading from it."), dialog);
    m_revisionMessage->setObjectName(QStringLiteral("revisionMessage"));
    m_revisionMessage->setWordWrap(true);
    layout->addWidget(m_revisionMessage);
    layout->addSpacing(8);

    auto* bottom = new QHBoxLayout;
    QPushButton* details = actionButton(dialog, QStringLiteral("Details…"), QStringLiteral("updateDetailsButton"),
                                        &T::updateDetailsButtonClicked);
    QPushButton* faq = actionButton(dialog, QStringLiteral("FAQ"), QStringLiteral("faqButton"), &T::openFaq);
    m_closeButton = actionButton(dialog, QStringLiteral("Close"), QStringLiteral("closeButton"), &T::closeButtonClicked);
    bottom->addWidget(details);
    bottom->addWidget(faq);
    bottom->addStretch(1);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);

    // Hands out the address of the member and not a copy, so a list assigned to m_intendedActions
    // later is what the models see next.
    const auto rows = [this] { return &m_intendedActions; };
    // Each table owns its model. The first three columns are fixed here, so a product's own
    // columns start at index 3, which the widths in addColumnsTo count on.
    auto makeTable = [&](QWidget* parent, const QString& name, CBConnectRowsModel** model) {
        auto* table = new QTableView(parent);
        table->setObjectName(name);
        *model = new CBConnectRowsModel(rows, table);
        (*model)->addColumn(QStringLiteral("isChecked"), QString());
        (*model)->addColumn(QStringLiteral("itemActionImage"), QString());
        (*model)->addColumn(QStringLiteral("SyncType"), QStringLiteral("Action"));
        table->setModel(*model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->setShowGrid(false);
        table->verticalHeader()->setDefaultSectionSize(22);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The clicked signal comes for a row that is already selected too, where a change of
        // selection would stay silent and the tick could not be flipped back.
        QObject::connect(table, &QTableView::clicked, parent, [this] { intendedActionsTableViewSelectionDidChange(); });
        return table;
    };

    // The changes sheet.
    m_changesPanel = new QDialog(dialog);
    m_changesPanel->setObjectName(QStringLiteral("changesPanel"));
    m_changesPanel->setWindowTitle(QStringLiteral("Intended Actions"));
    m_changesPanel->resize(700, 480);
    auto* changes = new QVBoxLayout(m_changesPanel);
    m_changesPanelHeaderText = new QLabel(m_changesPanel);
    m_changesPanelHeaderText->setObjectName(QStringLiteral("changesPanelHeaderText"));
    QFont headerFont = m_changesPanelHeaderText->font();
    headerFont.setBold(true);
    m_changesPanelHeaderText->setFont(headerFont);
    changes->addWidget(m_changesPanelHeaderText);
    m_intendedActionsTableView = makeTable(m_changesPanel, QStringLiteral("intendedActionsTableView"), &m_changesModel);
    changes->addWidget(m_intendedActionsTableView, 1);
    auto* boxes = new QHBoxLayout;
    auto kindBox = [&](const QString& title, const QString& name, QCheckBox** box, QLabel** count, void (T::*toggle)()) {
        *box = new QCheckBox(title, m_changesPanel);
        (*box)->setObjectName(name);
        // Qt sends clicked for the user's clicks and not for setChecked(), so setting the boxes
        // for a new comparison does not run the toggles and change the rows.
        QObject::connect(*box, &QCheckBox::clicked, m_changesPanel, [this, toggle] { (this->*toggle)(); });
        *count = new QLabel(m_changesPanel);
        (*count)->setObjectName(name + QStringLiteral("Count"));
        boxes->addWidget(*box);
        boxes->addWidget(*count);
        boxes->addSpacing(12);
    };
    kindBox(QStringLiteral("Remove"), QStringLiteral("removeCheckButton"), &m_removeCheckButton, &m_removeCountText,
            &T::toggleAllRemoveItems);
    kindBox(QStringLiteral("Add"), QStringLiteral("addCheckButton"), &m_addCheckButton, &m_addCountText,
            &T::toggleAllAddItems);
    kindBox(QStringLiteral("Update"), QStringLiteral("updateCheckButton"), &m_updateCheckButton, &m_updateCountText,
            &T::toggleAllUpdateItems);
    boxes->addStretch(1);
    changes->addLayout(boxes);
    // A sheet's Cancel and its default action, at the end of `line`.
    auto sheetButtons = [&actionButton](QDialog* panel, QHBoxLayout* line, const QString& cancelName, void (T::*cancel)(),
                                        const QString& actionTitle, const QString& actionName, void (T::*action)()) {
        QPushButton* done = actionButton(panel, actionTitle, actionName, action);
        done->setDefault(true);
        line->addWidget(actionButton(panel, QStringLiteral("Cancel"), cancelName, cancel));
        line->addWidget(done);
        return done;
    };
    auto* changeButtons = new QHBoxLayout;
    changeButtons->addStretch(1);
    // Untitled for now: didFinishProcessingFetch names the button by direction for each
    // comparison.
    m_changesPanelActionButton = sheetButtons(m_changesPanel, changeButtons, QStringLiteral("cancelChangesButton"),
                                              &T::endChangesSheet, QString(), QStringLiteral("changesPanelActionButton"),
                                              &T::startUploadOrDownload);
    changes->addLayout(changeButtons);

    // The cover sheet.
    m_uploadCoverPanel = new QDialog(dialog);
    m_uploadCoverPanel->setObjectName(QStringLiteral("uploadCoverPanel"));
    m_uploadCoverPanel->setWindowTitle(QStringLiteral("Upload Covers"));
    m_uploadCoverPanel->resize(700, 380);
    auto* covers = new QVBoxLayout(m_uploadCoverPanel);
    auto* coverHeader = new QLabel(QStringLiteral("Covers TAV Cloud does not have yet"), m_uploadCoverPanel);
    coverHeader->setFont(headerFont);
    covers->addWidget(coverHeader);
    m_coverActionsTableView = makeTable(m_uploadCoverPanel, QStringLiteral("coverActionsTableView"), &m_coversModel);
    covers->addWidget(m_coverActionsTableView, 1);
    auto* coverLine = new QHBoxLayout;
    m_uploadCheckButton = new QCheckBox(QStringLiteral("Upload Cover"), m_uploadCoverPanel);
    m_uploadCheckButton->setObjectName(QStringLiteral("uploadCheckButton"));
    QObject::connect(m_uploadCheckButton, &QCheckBox::clicked, m_uploadCoverPanel, [this] { toggleAllCoverItems(); });
    m_uploadCountText = new QLabel(m_uploadCoverPanel);
    m_uploadCountText->setObjectName(QStringLiteral("uploadCountText"));
    coverLine->addWidget(m_uploadCheckButton);
    coverLine->addWidget(m_uploadCountText);
    coverLine->addStretch(1);
    m_uploadCoversButton = sheetButtons(m_uploadCoverPanel, coverLine, QStringLiteral("cancelCoversButton"),
                                        &T::endUploadCoversSheet, QStringLiteral("Upload Covers"),
                                        QStringLiteral("uploadCoversButton"), &T::startUploadCovers);
    covers->addLayout(coverLine);

    // The progress sheet.
    m_progressPanel = new QDialog(dialog);
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    m_progressPanel->setWindowTitle(QStringLiteral("TAV Cloud Progress"));
    m_progressPanel->resize(420, 90);
    auto* progress = new QVBoxLayout(m_progressPanel);
    m_progressMessageLabel = new QLabel(m_progressPanel);
    m_progressMessageLabel->setObjectName(QStringLiteral("progressMessage"));
    m_progressIndicator = new QProgressBar(m_progressPanel);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // Counts in thousandths, matching setProgress, which multiplies a value from 0 to 1 by 1000.
    // presentProgressSheet replaces this range by an endless bar until a real value arrives.
    m_progressIndicator->setRange(0, 1000);
    m_progressIndicator->setTextVisible(false);
    progress->addWidget(m_progressMessageLabel);
    progress->addWidget(m_progressIndicator);

    // A virtual call: the music product's override adds its columns and then calls the base step.
    awakeFromNib();
    dialog->adjustSize();
}

void CBConnectWindowControllerBase::awakeFromNib()
{
    m_userNameLabel->adjustSize();
    // The changes table is the starting target, but it shows no row until showRowsTable makes its
    // model current.
    m_currentActionsTableView = m_intendedActionsTableView;
    layoutLoginLine();
    announceButtons();
}

void CBConnectWindowControllerBase::addColumnsTo(const QStringList& headers, const QStringList& identifiers)
{
    // Stops at the shorter list, so a header without an identifier, or the reverse, adds no
    // column.
    for (qsizetype i = 0; i < identifiers.size() && i < headers.size(); ++i) {
        m_changesModel->addColumn(identifiers.at(i), headers.at(i));
        m_coversModel->addColumn(identifiers.at(i), headers.at(i));
    }
    for (QTableView* table : {m_intendedActionsTableView, m_coverActionsTableView}) {
        table->setColumnWidth(0, 28);
        table->setColumnWidth(1, 28);
        table->setColumnWidth(2, 100);
        // Artist, title, year; the barcode takes the rest.
        const int widths[] = {150, 220, 60};
        // With the music product's four columns, indexes 3 to 5 get 150, 220 and 60, and index 6
        // is left to the stretching last section. A product with fewer columns ends the loop
        // earlier.
        for (int column = 3; column < table->model()->columnCount() && column < 6; ++column)
            table->setColumnWidth(column, widths[column - 3]);
    }
}

void CBConnectWindowControllerBase::layoutLoginLine()
{
    // The labels and the button are made by windowDidLoad, while login() can run as an operation
    // before the window has been loaded.
    if (!m_loginButton)
        return;
    const bool signedIn = CBAccountManager::sharedManager().signedIn();
    m_loggedInLabel->setText(loggedInLabel());
    m_userNameLabel->setText(loggedInUser());
    // The text is put into markup, so it is escaped to keep its characters from being read as
    // tags.
    m_changeLabel->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(linkText().toHtmlEscaped()));
    m_loginButton->setVisible(!signedIn);
    m_changeLabel->setVisible(signedIn);
    if (signedIn) {
        // The user name never pushes the link out of the window.
        m_userNameLabel->setMaximumWidth(std::max(40, window()->width() / 2));
    }
}

void CBConnectWindowControllerBase::announceButtons()
{
    // The keys are announced first, window or not, for observers that know the values by name. The
    // widgets made by windowDidLoad are set by hand below, which needs the window to be loaded.
    for (const char* key : {"syncButtonsEnabled", "downSyncButtonEnabled", "revisionMessageHidden"}) {
        willChangeValueForKey(QLatin1String(key));
        didChangeValueForKey(QLatin1String(key));
    }
    if (!m_upButton)
        return;
    m_upButton->setEnabled(syncButtonsEnabled());
    m_downButton->setEnabled(downSyncButtonEnabled());
    m_revisionMessage->setVisible(!revisionMessageHidden());
}

// ---- Sheets ----

void CBConnectWindowControllerBase::presentProgressSheet()
{
    // Asking for the window gets it loaded, and with it the bar and label used next.
    window();
    // A range from 0 to 0 makes the bar run busy. This is done on each call, also with the sheet
    // already up, so a new phase does not start at the old phase's position.
    m_progressIndicator->setRange(0, 0);
    setProgress(m_progressMessage, 0);
    if (m_progressSheetUp)
        return;
    m_progressSheetUp = true;
    // The callback covers an ending that does not come from endProgressSheet(). It goes through
    // Shared because the window may be gone by then.
    CBModalRunner::shared().beginSheet(m_progressPanel, window(), [shared = m_shared](int) {
        if (CBConnectWindowControllerBase* self = shared->owner.load())
            self->m_progressSheetUp = false;
    });
}

void CBConnectWindowControllerBase::endProgressSheet()
{
    if (!m_progressSheetUp)
        return;
    CBModalRunner::shared().endSheet(m_progressPanel, CBModalResponseCancelled);
    // Cleared at once and not left to the callback, so that a presentProgressSheet() right
    // afterwards, as in didFinishDownloadingFromConnect, puts the sheet up again.
    m_progressSheetUp = false;
}

void CBConnectWindowControllerBase::endChangesSheet()
{
    if (!m_changesSheetUp)
        return;
    CBModalRunner::shared().endSheet(m_changesPanel, CBModalResponseCancelled);
    m_changesSheetUp = false;
}

void CBConnectWindowControllerBase::endUploadCoversSheet()
{
    if (!m_coverSheetUp)
        return;
    CBModalRunner::shared().endSheet(m_uploadCoverPanel, CBModalResponseCancelled);
    m_coverSheetUp = false;
}

void CBConnectWindowControllerBase::showErrorAlert(const QString& text, bool warning)
{
    // The text can be the server's own message, so it goes through CBAlertTextForReply, together
    // with a name for its source, before it is shown.
    CBModalRunner::shared().beginAlertSheet(
        connectAlert(kConnectErrorTitle, CBAlertTextForReply(text, QStringLiteral("The web collection's answer")),
                     {QStringLiteral("OK")},
                     warning ? CBAlertStyle::Warning : CBAlertStyle::Informational),
        window(), {});
}

// ---- Progress ----

void CBConnectWindowControllerBase::setProgress(const QString& message, double progress)
{
    // Kept even before the window is loaded, so the two bound values answer correctly and
    // presentProgressSheet() can show the last message again.
    m_progressMessage = message;
    m_progressState = progress;
    if (m_progressMessageLabel) {
        m_progressMessageLabel->setText(message);
        // Runs busy until a step reports how far it is.
        if (progress > 0 && m_progressIndicator->maximum() == 0)
            m_progressIndicator->setRange(0, 1000);
        // Values outside the range are clamped: 0.25 gives 250 and 1.2 gives 1000. A value of 0
        // leaves a busy bar busy.
        m_progressIndicator->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
    }
}

void CBConnectWindowControllerBase::updateProgress(const QVariantMap& progress)
{
    const QString message = progress.value(QStringLiteral("message")).toString();
    const double value = progress.value(QStringLiteral("progress")).toDouble();
    // May be called from either side: the main thread writes to the label and bar directly,
    // another thread queues the same call.
    if (CBIsMainThread())
        setProgress(message, value);
    else
        Shared::later(m_shared, [message, value](CBConnectWindowControllerBase& self) { self.setProgress(message, value); });
}

void CBConnectWindowControllerBase::setOneItemValue(const QString& text)
{
    setProgress(text, m_progressState);
}

CBConnectProgress CBConnectWindowControllerBase::progressReporter() const
{
    // Not waited for: a worker never holds up on the window for a progress line.
    return [shared = m_shared](const QString& message, double progress) {
        // Holds Shared and not the window, so a worker can go on reporting after the window has
        // closed; the line is then dropped.
        Shared::later(shared, [message, progress](CBConnectWindowControllerBase& self) { self.setProgress(message, progress); });
    };
}

// ---- Workers ----

std::unique_ptr<CBManagedObjectContext> CBConnectWindowControllerBase::newWorkerContext() const
{
    // A context maker, when set, takes the place of the document. Without either the result is
    // null, which callers must check before they start a worker.
    if (m_contextMaker)
        return m_contextMaker();
    CBDocument* document = rootDocument();
    return document ? document->managedObjectContextFromMainStore() : nullptr;
}

void CBConnectWindowControllerBase::joinFinishedWorkers()
{
    // Joins nothing while a single worker still runs. That also keeps the main thread from joining
    // a worker that is itself waiting in laterAndWait for the current call to end. At 0 each
    // thread is past its work, so the joins hardly wait.
    if (m_runningWorkers->load() != 0)
        return;
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    m_workers.clear();
}

void CBConnectWindowControllerBase::startWorker(std::function<void(const std::shared_ptr<Shared>&)> work)
{
    joinFinishedWorkers();
    // Counted before the thread starts; if the thread counted itself, isIdle() could answer true
    // in the gap.
    m_runningWorkers->fetch_add(1);
    // Shared and the counter are captured by value, and the window is not captured at all. The
    // decrement has to stay the thread's last step, since joinFinishedWorkers takes a count of 0
    // to mean that no thread has work left.
    m_workers.emplace_back([shared = m_shared, running = m_runningWorkers, work = std::move(work)] {
        CBRunGuarded("A web-collection task", [&] { work(shared); });
        running->fetch_sub(1);
    });
}

bool CBConnectWindowControllerBase::isIdle() const
{
    // The progress sheet counts: a worker that has ended may still have its result on the way.
    return m_runningWorkers->load() == 0 && !m_connection && !m_searchRun && !m_progressSheetUp;
}

// ---- Requests ----

void CBConnectWindowControllerBase::post(const QString& action, const QByteArray& body)
{
    m_identity = currentConnectIdentity();
    const QNetworkRequest request = CBConnectProtocol::requestForAction(m_identity, action);
    // Dropped before the new connection is made, so the old request is gone before the next one
    // starts; a plain assignment would have both alive for a moment.
    m_connection.reset();
    m_connection = CBURLConnection::connectionWithPost(request, body, this);
}

void CBConnectWindowControllerBase::syncUp()
{
    setProgress(QStringLiteral("Connecting to TAV Cloud"), m_progressState);
    // Set before the fetch, because connectionDidFinishLoadingData picks its branch by it: 0 and 1
    // are the comparison, 2 the sent changes, 3 the list of covers. The value 4 is set for cover
    // transfers, which run on a worker and not through post().
    m_processType = 0;
    fetchData(0);
}

void CBConnectWindowControllerBase::syncDown()
{
    setProgress(QStringLiteral("Connecting to TAV Cloud"), m_progressState);
    m_processType = 1;
    fetchData(1);
}

void CBConnectWindowControllerBase::fetchData(int direction)
{
    // Drops what the previous comparison left before asking again, so a request that fails leaves
    // no old rows to act on. Only the direction is set here; the process type is the caller's to
    // set first.
    m_searchesForUpdateHash.clear();
    m_searchesForUpdate.clear();
    m_coverDownloads.clear();
    m_intendedActions.clear();
    if (m_changesModel) {
        m_changesModel->reload();
        m_coversModel->reload();
    }
    presentProgressSheet();
    m_processDirection = direction;
    setProgress(QStringLiteral("Fetching data"), m_progressState);
    m_identity = currentConnectIdentity();
    const QString action = direction == 0 ? QStringLiteral("fetchup") : QStringLiteral("fetchdown");
    // An empty optional means there is nothing to post, so no connection callback will follow and
    // the sheet raised above has to be taken down here.
    const std::optional<QByteArray> body = CBConnectProtocol::formBody(CBConnectProtocol::fetchDocument(m_identity, action));
    if (!body) {
        endProgressSheet();
        showErrorAlert(QStringLiteral("Invalid XML."));
        return;
    }
    post(action, *body);
}

void CBConnectWindowControllerBase::connectionDidReceiveResponse(CBURLConnection*, int)
{
    // The body's length is not known from here: the bar runs as the body comes in.
    setProgress(m_progressMessage, 0);
    // The type was set before the request went out, so it tells what the request carries. The
    // types 0, 1 and 3 share the default text.
    switch (m_processType) {
    case 2:
        setProgress(QStringLiteral("Sending changes to TAV Cloud"), 0);
        break;
    case 4:
        setProgress(QStringLiteral("Sending image data to TAV Cloud"), 0);
        break;
    default:
        setProgress(QStringLiteral("Fetching data from TAV Cloud"), 0);
        break;
    }
}

void CBConnectWindowControllerBase::connectionDidUpdateProgress(CBURLConnection*, float progress)
{
    CBDebugLog(QStringLiteral("didUpdateProgress: %1").arg(double(progress), 0, 'f', 2));
    setProgress(m_progressMessage, progress);
}

void CBConnectWindowControllerBase::connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                                                   const CBURLError* error)
{
    // The connection goes once this returns.
    if (m_connection.get() == connection)
        CBPerformAfterDelay([done = std::shared_ptr<CBURLConnection>(m_connection.release())] {}, 0);
    setProgress(QStringLiteral("Idle"), m_progressState);
    // Runs on each way out below, the early returns included, so the buttons and the login line
    // match the account again after a failed request too.
    const auto finish = qScopeGuard([this] {
        announceButtons();
        layoutLoginLine();
    });

    // Without data there is no reply to read, so the transport's code picks the alert. The two
    // connection codes lead to the offer of the guide; other codes, and the 0 used when no error
    // came along, lead to the text about an empty response.
    if (data.isEmpty()) {
        endProgressSheet();
        const int code = error ? error->code : 0;
        if (code == kConnectErrorCannotFindHost || code == kConnectErrorNotConnectedToInternet) {
            const int answer = CBModalRunner::shared().runAlert(
                connectAlert(QStringLiteral("Internet Connection Error"),
                             QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?"),
                             {QStringLiteral("Check our trouble shooting guide here"), QStringLiteral("OK")}, CBAlertStyle::Warning),
                window());
            // The guide is the first button, so only that answer opens the page; OK just closes
            // the alert.
            if (answer == CBAlertFirstButtonReturn) {
                if (CBApplicationDelegate* delegate = connectDelegate()) {
                    const QString path = QStringLiteral("/%1/manual/mac/topic/connection-problems").arg(delegate->applicationName().toLower());
                    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, path)));
                }
            }
        } else {
            CBModalRunner::shared().runAlert(
                connectAlert(kConnectErrorTitle,
                             QStringLiteral("It could be a server error, empty response. Collection probably too big: try syncing in chunks."),
                             {QStringLiteral("OK")}, CBAlertStyle::Warning),
                window());
        }
        return;
    }

    // Shared, because the work is kept in a std::function, which has to be copyable, and the reply
    // must live until the worker has read it.
    auto reply = std::make_shared<CBConnectReply>(CBConnectReply::read(data));
    switch (reply->outcome()) {
    case CBConnectReply::Outcome::Empty:
    case CBConnectReply::Outcome::NotDecoded:
        endProgressSheet();
        // The transport's own description is preferred when there is one; the fixed text is the
        // fallback.
        showErrorAlert(error && !error->description.isEmpty() ? error->description : QStringLiteral("Invalid XML."));
        return;
    case CBConnectReply::Outcome::NotXML:
        endProgressSheet();
        showErrorAlert(QStringLiteral("Invalid XML."));
        return;
    case CBConnectReply::Outcome::NoResponse:
        endProgressSheet();
        showErrorAlert(QString());
        return;
    case CBConnectReply::Outcome::ServerError:
        setProgress(reply->message(), m_progressState);
        endProgressSheet();
        showErrorAlert(reply->message(), true);
        return;
    case CBConnectReply::Outcome::Ok:
        break;
    }
    setProgress(reply->message(), m_progressState);

    if (m_processType == 0 || m_processType == 1) {
        // Copied, so the worker does not read the member while the main thread may be changing it.
        const int processType = m_processType;
        setProgress(QStringLiteral("Fetching data from TAV Cloud"), 0);
        // Made here on the main thread, which also asks the document for it, and then shared: the
        // worker reads into it, and the queued call keeps it as m_rowsContext.
        std::shared_ptr<CBManagedObjectContext> context(newWorkerContext());
        if (!context) {
            endProgressSheet();
            showErrorAlert(QStringLiteral("The collection is not open."));
            return;
        }
        startWorker([reply, processType, context, progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
            CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(*reply, processType, context.get(), progress);
            Shared::later(shared, [context, list](CBConnectWindowControllerBase& self) {
                // Rows are given their context as a bare pointer, so the context has to be kept as
                // long as they are in use.
                self.m_rowsContext = context;
                self.didFinishProcessingFetch(list.rows, list.coverDownloads);
            });
        });
    } else if (m_processType == 2) {
        // Reached only after an Ok reply, so the sent albums lose their marks and the stored
        // revision rises no sooner than the server has accepted the upload.
        afterUploadAccepted();
    } else if (m_processType == 3) {
        setProgress(QStringLiteral("Fetching cover data from TAV Cloud"), 0);
        std::shared_ptr<CBManagedObjectContext> context(newWorkerContext());
        if (!context) {
            endProgressSheet();
            showErrorAlert(QStringLiteral("The collection is not open."));
            return;
        }
        startWorker([reply, context, progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
            // The 3 is the process type that led here, passed on so that the builder makes cover
            // rows.
            CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(*reply, 3, context.get(), progress);
            Shared::later(shared, [context, list](CBConnectWindowControllerBase& self) {
                self.m_rowsContext = context;
                self.didFinishProcessingFetchCover(list.rows);
            });
        });
    }
}

// ---- The rows ----

int CBConnectWindowControllerBase::checkedCount(int syncType) const
{
    // Kinds outside 0 to 3 answer 0 instead of reading past the array.
    return syncType >= 0 && syncType < 4 ? m_checked[syncType] : 0;
}

int CBConnectWindowControllerBase::totalCount(int syncType) const
{
    return syncType >= 0 && syncType < 4 ? m_counts[syncType] : 0;
}

void CBConnectWindowControllerBase::calculateTotalsLabels()
{
    // Recounted from scratch, since a tick changes on the row itself without telling the counters.
    // With 5 additions, 3 of them ticked, the slot kSyncAdd ends as 5 in m_counts and 3 in
    // m_checked. Rows of an unknown kind are not counted.
    std::fill(std::begin(m_checked), std::end(m_checked), 0);
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    for (const CBConnectRow& row : std::as_const(m_intendedActions)) {
        const int kind = row->syncType();
        if (kind < 0 || kind > 3)
            continue;
        ++m_counts[kind];
        if (row->isChecked())
            ++m_checked[kind];
    }
}

void CBConnectWindowControllerBase::refreshLabels()
{
    // Does nothing before the window is loaded. It only reads the two arrays, so
    // calculateTotalsLabels() has to run first; 3 ticked rows of 5 then read as 3 out of 5.
    if (!m_removeCountText)
        return;
    const auto text = [this](int kind) { return QStringLiteral("%1 out of %2").arg(m_checked[kind]).arg(m_counts[kind]); };
    m_removeCountText->setText(text(kSyncRemove));
    m_addCountText->setText(text(kSyncAdd));
    m_updateCountText->setText(text(kSyncUpdate));
    m_uploadCountText->setText(text(kSyncUploadCover));
}

void CBConnectWindowControllerBase::showRowsTable(QTableView* table)
{
    m_currentActionsTableView = table;
    // Both models look at the same list, so only one may be current; otherwise the hidden sheet's
    // table would fill with the other sheet's rows.
    m_changesModel->setCurrent(table == m_intendedActionsTableView);
    m_coversModel->setCurrent(table == m_coverActionsTableView);
}

void CBConnectWindowControllerBase::didFinishProcessingFetch(const QList<CBConnectRow>& rows,
                                                             const QList<CBConnectRow>& coverDownloads)
{
    endProgressSheet();
    // The new rows go in before showRowsTable() resets the models, so the reset already counts the
    // new list.
    m_intendedActions = rows;
    m_coverDownloads = coverDownloads;
    const bool download = m_processDirection == 1;
    if (!m_intendedActions.isEmpty()) {
        showRowsTable(m_intendedActionsTableView);
        calculateTotalsLabels();
        refreshLabels();
        const QString verb = download ? QStringLiteral("Download") : QStringLiteral("Upload");
        m_changesPanelHeaderText->setText(QStringLiteral("Intended %1 Actions").arg(verb));
        m_changesPanelActionButton->setText(download ? QStringLiteral("Download From TAV Cloud")
                                                     : QStringLiteral("Upload To TAV Cloud"));
        // Each box says what its rows are: the rows of a download's removals and updates come
        // unticked from the comparison, so their boxes start off.
        m_addCheckButton->setChecked(m_counts[kSyncAdd] > 0 && m_checked[kSyncAdd] == m_counts[kSyncAdd]);
        // The test for a count above 0 keeps the box off when its kind has no rows; 0 of 0 would
        // otherwise pass as all ticked.
        m_removeCheckButton->setChecked(m_counts[kSyncRemove] > 0 && m_checked[kSyncRemove] == m_counts[kSyncRemove]);
        m_updateCheckButton->setChecked(m_counts[kSyncUpdate] > 0 && m_checked[kSyncUpdate] == m_counts[kSyncUpdate]);
        m_changesSheetUp = true;
        CBModalRunner::shared().beginSheet(m_changesPanel, window(), [shared = m_shared](int) {
            if (CBConnectWindowControllerBase* self = shared->owner.load())
                self->m_changesSheetUp = false;
        });
        m_changesModel->reload();
        return;
    }
    // A comparison without rows counts as a success. After an upload fetchCover() goes on to the
    // covers and the revision is recorded; for a download fetchCover() returns at once and the
    // covers listed by the comparison are fetched instead.
    m_syncedSuccessfully = true;
    m_cloudItemsLeft = 0;
    CBModalRunner::shared().runAlert(connectAlert(kConnectSyncTitle, QStringLiteral("No changes detected.")), window());
    fetchCover();
    if (download)
        startDownloadCovers();
    else
        CBConnectRevision::storeConnectRevisionIfLower(rootDocument());
    announceButtons();
}

void CBConnectWindowControllerBase::setAllSyncItemsChecked(bool checked, int syncType)
{
    for (const CBConnectRow& row : std::as_const(m_intendedActions))
        if (row->syncType() == syncType)
            row->setChecked(checked);
    // The recount has to come before the labels, which show the stored numbers and not the rows.
    calculateTotalsLabels();
    refreshLabels();
    if (m_currentActionsTableView)
        (m_currentActionsTableView == m_intendedActionsTableView ? m_changesModel : m_coversModel)->reload();
}

void CBConnectWindowControllerBase::toggleAllRemoveItems()
{
    setAllSyncItemsChecked(m_removeCheckButton->isChecked(), kSyncRemove);
}
void CBConnectWindowControllerBase::toggleAllAddItems()
{
    setAllSyncItemsChecked(m_addCheckButton->isChecked(), kSyncAdd);
}
void CBConnectWindowControllerBase::toggleAllUpdateItems()
{
    setAllSyncItemsChecked(m_updateCheckButton->isChecked(), kSyncUpdate);
}
void CBConnectWindowControllerBase::toggleAllCoverItems()
{
    setAllSyncItemsChecked(m_uploadCheckButton->isChecked(), kSyncUploadCover);
}

void CBConnectWindowControllerBase::intendedActionsTableViewSelectionDidChange()
{
    // Runs after each click and flips every selected row, so with several rows selected one click
    // flips them together and mixed ticks stay mixed. The reload at the end redraws the boxes and
    // clears the selection.
    QTableView* table = m_currentActionsTableView;
    if (!table || !table->selectionModel())
        return;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
        if (index.row() < m_intendedActions.size()) {
            const CBConnectRow& row = m_intendedActions.at(index.row());
            row->setChecked(!row->isChecked());
        }
    }
    calculateTotalsLabels();
    refreshLabels();
    (table == m_intendedActionsTableView ? m_changesModel : m_coversModel)->reload();
}

// ---- The action button ----

void CBConnectWindowControllerBase::startUploadOrDownload()
{
    // The changes sheet goes first, so that the progress sheet or the question can take its place
    // on the window.
    endChangesSheet();
    calculateTotalsLabels();
    const int ticked = m_checked[kSyncRemove] + m_checked[kSyncAdd] + m_checked[kSyncUpdate] + m_checked[kSyncUploadCover];
    // Removals left unticked in an upload are counted as still in the cloud: of 5 removals with 3
    // ticked, 2 are left. For a download the number is 0.
    m_cloudItemsLeft = m_processDirection == 0 ? m_counts[kSyncRemove] - m_checked[kSyncRemove] : 0;
    // Nothing ticked still ends as a success and goes straight on to the covers, without a request
    // or a question.
    if (ticked == 0) {
        m_syncedSuccessfully = true;
        CBConnectRevision::storeConnectRevisionIfLower(rootDocument());
        if (m_processDirection == 1)
            startDownloadCovers();
        else
            fetchCover();
        announceButtons();
        return;
    }
    if (m_processDirection == 0) {
        presentProgressSheet();
        startUploadToConnect();
        return;
    }
    // Joins the verbs of the ticked kinds, each bringing its own separator. With updates and
    // additions ticked the text ends in a spare separator of three characters, which chop(3) cuts
    // to leave update & add; a ticked removal closes the text itself and needs no cut.
    QString verbs;
    if (m_counts[kSyncUpdate] > 0 && m_checked[kSyncUpdate] > 0)
        verbs += QStringLiteral("update & ");
    if (m_counts[kSyncAdd] > 0 && m_checked[kSyncAdd] > 0)
        verbs += QStringLiteral("add & ");
    if (m_counts[kSyncRemove] > 0 && m_checked[kSyncRemove] > 0)
        verbs += QStringLiteral("remove");
    else
        verbs.chop(3);
    const CBApplicationDelegate* delegate = connectDelegate();
    const QString name = delegate ? delegate->collectibleName() : QStringLiteral("Album");
    CBModalRunner::shared().beginAlertSheet(
        connectAlert(QStringLiteral("Download from TAV Cloud"),
                     QStringLiteral("You're about to %1 %2 %3(s). This will result in changes to your local collection. Are you sure?")
                         .arg(verbs)
                         .arg(ticked)
                         .arg(name),
                     {QStringLiteral("No"), QStringLiteral("Yes")}, CBAlertStyle::Warning),
        window(), [shared = m_shared](int code, bool) {
            // No is the first button, so anything but the second answer leaves the local
            // collection as it is.
            CBConnectWindowControllerBase* self = shared->owner.load();
            if (self && code == CBAlertSecondButtonReturn)
                self->startDownloadFromConnect();
        });
}

void CBConnectWindowControllerBase::afterUploadAccepted()
{
    // The marks are cleared while m_intendedActions still holds the rows that were sent.
    // fetchCover(), which starts when the alert has ended, leads to a reply that replaces that
    // list.
    endProgressSheet();
    markSentAlbumsSynced();
    CBConnectRevision::storeConnectRevisionIfLower(rootDocument());
    CBModalRunner::shared().beginAlertSheet(connectAlert(kConnectSyncTitle, QStringLiteral("Changes processed successfully.")),
                                            window(), [shared = m_shared](int, bool) {
                                                if (CBConnectWindowControllerBase* self = shared->owner.load()) {
                                                    self->m_syncedSuccessfully = true;
                                                    self->fetchCover();
                                                }
                                            });
}

void CBConnectWindowControllerBase::markSentAlbumsSynced()
{
    // Left marked, the next sync would send them again, and as a conflict its copy would win over
    // whatever another computer changed in them meanwhile.
    CBDocument* document = rootDocument();
    CBManagedObjectContext* main = document ? document->managedObjectContext() : nullptr;
    if (!main)
        return;
    bool marked = false;
    for (const CBConnectRow& row : std::as_const(m_intendedActions)) {
        // Only ticked additions and updates qualify; an unticked row keeps its album's mark, and a
        // row without a valid ID has no album to look up.
        if (!row->isChecked() || (row->syncType() != kSyncAdd && row->syncType() != kSyncUpdate)
            || !row->collectibleID().isValid())
            continue;
        // Looked up in the main context by ID, because the rows work in the comparison's own
        // context. An album that has been deleted since, or that carries no mark, is passed over.
        auto* album = dynamic_cast<CBCollectible*>(main->existingObjectWithID(row->collectibleID()));
        if (album && !album->isDeleted() && album->getDirty()) {
            album->setDirty(false);
            marked = true;
        }
    }
    // One save covers all the albums, and there is none when no mark changed. A failure is only
    // logged: the upload itself has been accepted by now, and the rest of the sequence goes on.
    QString error;
    if (marked && !main->save(&error))
        CBSystemLog(QStringLiteral("The sync marks of the albums sent could not be saved: %1").arg(error));
}

// ---- Covers ----

void CBConnectWindowControllerBase::fetchCover()
{
    // Covers are offered after an upload only. The test sits here, so callers can call this for
    // either direction.
    if (m_processDirection != 0)
        return;
    presentProgressSheet();
    setProgress(QStringLiteral("Connecting to TAV Cloud"), m_progressState);
    m_processType = 3;
    m_identity = currentConnectIdentity();
    const std::optional<QByteArray> body
        = CBConnectProtocol::formBody(CBConnectProtocol::fetchDocument(m_identity, QStringLiteral("fetchcoverup")));
    if (!body) {
        endProgressSheet();
        showErrorAlert(QStringLiteral("Invalid XML."));
        return;
    }
    post(QStringLiteral("fetchcoverup"), *body);
}

void CBConnectWindowControllerBase::didFinishProcessingFetchCover(const QList<CBConnectRow>& rows)
{
    endProgressSheet();
    // The cover rows take the place of the compared changes; the tables, the counts and
    // startUploadCovers() work from them from here on.
    m_intendedActions = rows;
    if (rows.isEmpty())
        return;
    const CBApplicationDelegate* delegate = connectDelegate();
    const QString names = delegate ? delegate->collectiblesName().toLower() : QStringLiteral("albums");
    const int answer = CBModalRunner::shared().runAlert(
        connectAlert(QStringLiteral("Upload Covers"),
                     QStringLiteral("Would you like to upload your cover images for %1 that have no cover image on TAV Cloud").arg(names),
                     {QStringLiteral("Yes"), QStringLiteral("No")}),
        window());
    if (answer != CBAlertFirstButtonReturn)
        return;
    showRowsTable(m_coverActionsTableView);
    calculateTotalsLabels();
    refreshLabels();
    m_uploadCheckButton->setChecked(true);
    m_coverSheetUp = true;
    CBModalRunner::shared().beginSheet(m_uploadCoverPanel, window(), [shared = m_shared](int) {
        if (CBConnectWindowControllerBase* self = shared->owner.load())
            self->m_coverSheetUp = false;
    });
    m_coversModel->reload();
}

void CBConnectWindowControllerBase::startUploadCovers()
{
    endUploadCoversSheet();
    presentProgressSheet();
    m_processType = 4;
    m_uploadCoverError = false;
    m_identity = currentConnectIdentity();
    // Copies the list but not the rows, which stay shared with the window, so the main thread
    // should leave them alone until didFinishCoverUpload() has been called.
    const QList<CBConnectRow> rows = m_intendedActions;
    // Holding the context here keeps it alive for the rows even if m_rowsContext is replaced while
    // the worker runs.
    startWorker([rows, identity = m_identity, context = m_rowsContext,
                 progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
        for (const CBConnectRow& row : rows)
            row->setContext(context.get());
        const CBConnectCoverResult result = CBConnectTransfers::uploadCovers(rows, identity, progress);
        // Waited for, so the worker stays counted as running until the window has taken the
        // result.
        Shared::laterAndWait(shared, [result](CBConnectWindowControllerBase& self) { self.didFinishCoverUpload(result); });
    });
}

void CBConnectWindowControllerBase::didFinishCoverUpload(const CBConnectCoverResult& result)
{
    m_uploadCoverError = result.failed > 0;
    endProgressSheet();
    CBModalRunner::shared().beginAlertSheet(
        connectAlert(kConnectSyncTitle, m_uploadCoverError
                                            ? QStringLiteral("Some covers could not be uploaded. Probably images size is too large.")
                                            : QStringLiteral("Covers uploaded successfully.")),
        window(), {});
}

void CBConnectWindowControllerBase::startDownloadCovers()
{
    m_processType = 4;
    // Nothing listed: nothing to show, and no alert.
    if (m_coverDownloads.isEmpty())
        return;
    // Set before the sheet goes up, because presentProgressSheet() shows the current message again
    // and puts only the bar back to 0.
    setProgress(QStringLiteral("Downloading covers..."), 0);
    presentProgressSheet();
    // A context of its own and not m_rowsContext, since inWorkerContext() resets the one it is
    // given, which would take away the objects the compared rows refer to.
    std::shared_ptr<CBManagedObjectContext> context(newWorkerContext());
    if (!context) {
        endProgressSheet();
        return;
    }
    const QList<CBConnectRow> rows = m_coverDownloads;
    startWorker([rows, context, progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
        CBConnectCoverResult result;
        inWorkerContext(shared, rows, context.get(),
                        [&] { result = CBConnectTransfers::downloadCovers(rows, context.get(), progress); });
        Shared::laterAndWait(shared, [result](CBConnectWindowControllerBase& self) { self.didFinishCoverDownload(result); });
    });
}

// Runs a transfer with the rows given the worker's context, whose saves reach the main context;
// the context lets go of what it read afterwards.
void CBConnectWindowControllerBase::inWorkerContext(const std::shared_ptr<Shared>& shared, const QList<CBConnectRow>& rows,
                                                    CBManagedObjectContext* context, const std::function<void()>& work)
{
    // The observer has to be in place before the work starts, or a save made during the transfer
    // would not reach the main context. It is removed before the reset, when no more saves are to
    // be passed on.
    const int observer = observeWorkerSaves(shared, context);
    for (const CBConnectRow& row : rows)
        row->setContext(context);
    work();
    CBNotificationCenter::defaultCenter().removeObserver(observer);
    // The rows still point at this context afterwards, so the methods that take the result have to
    // set them back to m_rowsContext before the rows are used again.
    context->reset();
}

// The worker's saves reach the main context on the main thread while the worker waits; the
// notification goes over with the object IDs only (the worker's objects stay its own).
int CBConnectWindowControllerBase::observeWorkerSaves(const std::shared_ptr<Shared>& shared, CBManagedObjectContext* context)
{
    // The worker's save goes on only once the main context has merged it or the window has gone.
    // The caller gets the observer's number and has to remove it when the work is done.
    return CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, context, [shared](const CBNotification& didSave) {
            CBNotification copy{didSave.name, nullptr, {}};
            for (const QString& key : {CBInsertedObjectIDsKey, CBUpdatedObjectIDsKey, CBDeletedObjectIDsKey})
                if (didSave.userInfo.contains(key))
                    copy.userInfo.insert(key, didSave.userInfo.value(key));
            Shared::laterAndWait(shared, [copy](CBConnectWindowControllerBase& self) { self.contextDidSave(copy); });
        });
}

void CBConnectWindowControllerBase::didFinishCoverDownload(const CBConnectCoverResult& result)
{
    for (const CBConnectRow& row : std::as_const(m_coverDownloads))
        row->setContext(m_rowsContext.get());
    endProgressSheet();
    QString text = QStringLiteral("Covers downloaded successfully.");
    // The total is failures plus successes: 2 failed and 8 done read as 2 of 10, followed by one
    // line for each error reported.
    if (result.failed > 0) {
        // Each failure by name: a quiet success over missing covers would mislead.
        text = QStringLiteral("%1 of %2 covers could not be downloaded.").arg(result.failed).arg(result.failed + result.done);
        if (!result.errors.isEmpty())
            text += QLatin1Char('\n') + result.errors.join(QLatin1Char('\n'));
    }
    CBModalRunner::shared().beginAlertSheet(connectAlert(kConnectSyncTitle, text), window(), {});
}

// ---- Upload ----

void CBConnectWindowControllerBase::startUploadToConnect()
{
    // Works in two steps: the worker makes the body, and didFinishMakingUploadXML() posts it from
    // the main thread. The identity is copied into the worker, which therefore does not read the
    // member.
    m_processType = 2;
    m_identity = currentConnectIdentity();
    const QList<CBConnectRow> rows = m_intendedActions;
    startWorker([rows, identity = m_identity, context = m_rowsContext,
                 progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
        for (const CBConnectRow& row : rows)
            row->setContext(context.get());
        // The rows write in the comparison's context, so the hasChanges() test below sees the
        // hashes made here.
        std::optional<QByteArray> body = CBConnectTransfers::makeUploadBody(rows, identity, progress);
        // Writing the items gives a disc or track without a hash its hash: the collection keeps
        // them before the cloud gets them, or the next download would match nothing and replace
        // those tracks (and their music files) by new ones.
        QString saveError;
        if (body && context && context->hasChanges()) {
            // Observed like a download's save, so the main context learns the new hashes too. If
            // the save fails the body is dropped, which keeps the upload from being posted, and
            // the filled saveError picks the text of the alert.
            const int observer = observeWorkerSaves(shared, context.get());
            if (!context->save(&saveError))
                body.reset();
            CBNotificationCenter::defaultCenter().removeObserver(observer);
        }
        Shared::later(shared, [body, saveError](CBConnectWindowControllerBase& self) {
            self.didFinishMakingUploadXML(body, saveError);
        });
    });
}

void CBConnectWindowControllerBase::didFinishMakingUploadXML(const std::optional<QByteArray>& body, const QString& saveError)
{
    // A missing body has two causes, told apart by saveError: it is empty when the document could
    // not be made and filled when the save failed. In both cases nothing is posted.
    if (!body) {
        endProgressSheet();
        showErrorAlert(saveError.isEmpty()
                           ? QStringLiteral("Invalid XML.")
                           : QStringLiteral("The collection could not keep the cloud's item keys, so nothing was sent: %1").arg(saveError));
        return;
    }
    setProgress(QStringLiteral("Connecting to TAV Cloud"), m_progressState);
    m_processType = 2;
    post(QStringLiteral("update"), *body);
}

// ---- Download ----

void CBConnectWindowControllerBase::contextDidSave(const CBNotification& didSave)
{
    // Runs on the main thread while the worker's save waits for it, so it must not wait for a
    // worker in turn.
    CBDocument* document = rootDocument();
    CBManagedObjectContext* main = document ? document->managedObjectContext() : nullptr;
    if (!main)
        return;
    main->mergeChangesFromContextDidSaveNotification(didSave);
    // Whatever the main context held was saved before the download began; what the merge
    // brought is on disk already.
    QString error;
    if (main->hasChanges() && !main->save(&error))
        CBSystemLog(QStringLiteral("Save error after merging the download: %1").arg(error));
}

void CBConnectWindowControllerBase::startDownloadFromConnect()
{
    CBDocument* document = rootDocument();
    CBManagedObjectContext* main = document ? document->managedObjectContext() : nullptr;
    // The main context's own edits go to disk first, so the merge of the download can never
    // throw them away.
    QString error;
    // Tested before a context is made or the progress sheet raised, so a failed save leaves
    // nothing to take down.
    if (main && main->hasChanges() && !main->save(&error)) {
        showErrorAlert(QStringLiteral("Your unsaved changes could not be saved, so nothing was downloaded: %1").arg(error));
        return;
    }
    std::shared_ptr<CBManagedObjectContext> context(newWorkerContext());
    if (!context) {
        showErrorAlert(QStringLiteral("The collection is not open."));
        return;
    }
    presentProgressSheet();
    const QList<CBConnectRow> rows = m_intendedActions;
    startWorker([rows, context, progress = progressReporter()](const std::shared_ptr<Shared>& shared) {
        CBConnectDownloadResult result;
        inWorkerContext(shared, rows, context.get(),
                        [&] { result = CBConnectTransfers::applyDownload(rows, context.get(), progress); });
        // Queued without waiting. The progress sheet stays up until the call arrives, which keeps
        // isIdle() false after the worker has ended.
        Shared::later(shared, [result](CBConnectWindowControllerBase& self) { self.didFinishDownloadingFromConnect(result); });
    });
}

void CBConnectWindowControllerBase::didFinishDownloadingFromConnect(const CBConnectDownloadResult& result)
{
    // The worker's context is gone: the rows go back to the comparison's.
    for (const CBConnectRow& row : std::as_const(m_intendedActions))
        row->setContext(m_rowsContext.get());
    if (!result.saved) {
        // Nothing reached the collection: no success, no refresh, no covers.
        endProgressSheet();
        showErrorAlert(QStringLiteral("The downloaded changes could not be saved: %1").arg(result.error));
        return;
    }
    // The hashes stay for the whole refresh as the test in searchDidStartSearching(), while the
    // list of albums is used up one by one. A hash that finds no album in the main context adds
    // nothing to the queue.
    m_searchesForUpdateHash = result.linkedAddedHashes;
    m_searchesForUpdate.clear();
    CBDocument* document = rootDocument();
    if (document)
        for (const QString& hash : std::as_const(m_searchesForUpdateHash))
            if (CBCollectible* album = document->getCollectibleWithConnectHash(hash, document->managedObjectContext()))
                m_searchesForUpdate.append(album);
    // Taken before the queue shrinks, as the divisor for the progress.
    m_searchesForUpdateTotal = int(m_searchesForUpdate.size());
    // Ended here in any case and raised again only when there are albums to refresh, which also
    // sets the bar back to busy for the new phase.
    endProgressSheet();
    if (!m_searchesForUpdate.isEmpty())
        presentProgressSheet();
    if (!searchNextUnsearchedForUpdate())
        showDownloadCompletion();
}

void CBConnectWindowControllerBase::showDownloadCompletion()
{
    endProgressSheet();
    // The covers wait until the alert has ended, so their progress sheet does not compete with it.
    CBModalRunner::shared().beginAlertSheet(connectAlert(kConnectSyncTitle, QStringLiteral("Changes processed successfully.")),
                                            window(), [shared = m_shared](int, bool) {
                                                if (CBConnectWindowControllerBase* self = shared->owner.load()) {
                                                    self->m_syncedSuccessfully = true;
                                                    self->startDownloadCovers();
                                                }
                                            });
}

// ---- The update refresh ----

QList<std::shared_ptr<CBObject>> CBConnectWindowControllerBase::searchesForAlbum(CBCollectible* album)
{
    // The default is one search for the whole album. An item that is not a CBAlbum, or for which
    // no search can be made, gives an empty list and is skipped by the queue.
    QList<std::shared_ptr<CBObject>> searches;
    if (auto* music = dynamic_cast<CBAlbum*>(album))
        if (std::shared_ptr<CBObject> search = music->generateSearch())
            searches.append(search);
    return searches;
}

bool CBConnectWindowControllerBase::searchNextUnsearchedForUpdate()
{
    // Passes over albums without a search, so true means that a run has started and false that the
    // queue is used up. On false the caller has to bring the refresh to its end.
    while (!m_searchesForUpdate.isEmpty()) {
        CBCollectible* album = m_searchesForUpdate.takeFirst();
        startNewSearches(album);
        if (m_searchRun)
            return true;
        CBDebugLog(QStringLiteral("No search for %1: not refreshed").arg(album->Title()));
    }
    endProgressSheet();
    return false;
}

void CBConnectWindowControllerBase::startNewSearches(CBCollectible* album)
{
    // Moving the pointer out leaves m_searchRun null. If the album then turns out to have no
    // searches it stays null, which tells searchNextUnsearchedForUpdate() to try the next one.
    m_finishedSearchRuns.push_back(std::move(m_searchRun));
    auto run = std::make_unique<SearchRun>();
    run->album = album;
    // Objects that are not searches are left out here, which is what permits the static casts
    // below and in endUpdateRefreshWithError().
    for (const std::shared_ptr<CBObject>& made : searchesForAlbum(album))
        if (dynamic_cast<CBSearch*>(made.get()))
            run->searches.append(made);
    if (run->searches.isEmpty())
        return;
    // Set to the full number before the first search starts, so an early result cannot bring it to
    // 0 while others are still to be started.
    run->pending = int(run->searches.size());
    m_searchRun = std::move(run);
    // All at once; each reports back on the main thread.
    for (const std::shared_ptr<CBObject>& made : std::as_const(m_searchRun->searches)) {
        auto* search = static_cast<CBSearch*>(made.get());
        search->setDelegate(this);
        search->startSearching();
    }
}

void CBConnectWindowControllerBase::searchDidStartSearching(const QVariantMap& info)
{
    auto* search = dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
    auto* album = search ? dynamic_cast<CBCollectible*>(search->collectible()) : nullptr;
    // A search for an album outside this refresh leaves the progress line alone.
    if (!album || !m_searchesForUpdateHash.contains(album->ConnectHash()))
        return;
    // With 4 albums the first start finds 3 still waiting and shows 0.25, and the last finds none
    // and shows 1.0. The lower limit of 1 keeps the division defined when the total is 0.
    const double total = std::max(1, m_searchesForUpdateTotal);
    const QString title = CBString::withoutHangingDash(album->outlineTitle());
    setProgress(QStringLiteral("Updating %1...").arg(title), 1.0 - m_searchesForUpdate.size() / total);
    CBDebugLog(QStringLiteral("Updating: %1").arg(title));
}

void CBConnectWindowControllerBase::searchDidFinish(const QVariantMap& info)
{
    auto* search = dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
    if (!search || !m_searchRun)
        return;
    // Compares by address with the searches of the current run, so a late result from an earlier
    // run cannot lower this run's count.
    const bool ofThisRun = std::any_of(m_searchRun->searches.cbegin(), m_searchRun->searches.cend(),
                                       [search](const std::shared_ptr<CBObject>& s) { return s.get() == search; });
    if (!ofThisRun)
        return;
    const int code = info.value(QStringLiteral("returnCode")).toInt();
    // One failed search ends the refresh as a whole, including the albums still waiting.
    if (code != CBSearchReturnCodeSuccess) {
        QString text;
        switch (code) {
        case CBSearchReturnCodeTimedOut:
            text = QStringLiteral("Search timed out");
            break;
        case CBSearchReturnCodeCancelled:
            text = QStringLiteral("Search cancelled");
            break;
        case CBSearchReturnCodeServerError:
            text = QStringLiteral("Server error");
            break;
        default:
            text = QStringLiteral("Search failed");
            break;
        }
        endUpdateRefreshWithError(text);
        return;
    }
    // The result goes into the album before the count is lowered, so the album is complete when
    // the queue moves on. The mark is cleared after the update and not before, so one set by the
    // update itself goes too.
    search->updateCollectible();
    if (CBCollectible* album = m_searchRun->album)
        album->setDirty(false);
    // The queue moves on once every disc of the album is back, so the end comes once.
    if (--m_searchRun->pending > 0)
        return;
    // Retired and not destroyed, because the search that reports here belongs to this run and is
    // still in the middle of its call. For an album of two discs the count goes from 2 to 1 to 0,
    // and only the second result gets this far.
    m_finishedSearchRuns.push_back(std::move(m_searchRun));
    if (!searchNextUnsearchedForUpdate()) {
        showDownloadCompletion();
        // Saved once when the queue is used up, not after each album.
        if (CBDocument* document = rootDocument())
            document->saveDocument();
    }
}

void CBConnectWindowControllerBase::endUpdateRefreshWithError(const QString& text)
{
    // The other discs' searches of the album end quietly.
    std::unique_ptr<SearchRun> run = std::move(m_searchRun);
    for (const std::shared_ptr<CBObject>& made : std::as_const(run->searches)) {
        auto* search = static_cast<CBSearch*>(made.get());
        // The delegate goes first, so a cancel that reports back at once finds nobody to tell and
        // does not come in as a second failure.
        search->setDelegate(nullptr);
        if (search->isSearching())
            search->cancelSearching();
    }
    m_finishedSearchRuns.push_back(std::move(run));
    setProgress(text, m_progressState);
    endProgressSheet();
    // Albums still waiting are given up, while those already refreshed are saved. The success flag
    // is not set and no covers are fetched on this way out.
    m_searchesForUpdate.clear();
    if (CBDocument* document = rootDocument())
        document->saveDocument();
    CBModalRunner::shared().beginAlertSheet(connectAlert(kConnectSyncTitle, text), window(), {});
}

// ---- Account and pages ----

void CBConnectWindowControllerBase::login()
{
    // Over this window while it is up: a sheet on the main window could not be reached past it.
    const QString accountClass = QStringLiteral("CBMyTavAccountWindowController");
    if (isWindowLoaded() && window()->isVisible() && CBWindowController::canMakeWindowWithSubClass(accountClass))
        CBWindowController::beginSheetWindowWithSubClass(accountClass, window(), rootDocument(), this,
                                                         QStringLiteral("accountSheetDidEnd:"));
    else if (CBApplicationDelegate* delegate = connectDelegate())
        delegate->showMyTAVAccount(nullptr);
    // Announced right after the call for an account window that has already done its work by now.
    // A sheet that is still open gets its turn in accountSheetDidEnd().
    for (const char* key : {"loggedInLabel", "loggedInUser", "syncButtonsEnabled", "downSyncButtonEnabled"}) {
        willChangeValueForKey(QLatin1String(key));
        didChangeValueForKey(QLatin1String(key));
    }
    layoutLoginLine();
    announceButtons();
}

void CBConnectWindowControllerBase::accountSheetDidEnd()
{
    layoutLoginLine();
    announceButtons();
}

void CBConnectWindowControllerBase::openWebsite()
{
    CBApplicationDelegate* delegate = connectDelegate();
    if (!delegate)
        return;
    const QString user = collectionUserName();
    if (user.isEmpty())
        delegate->openTAVCloudSite(nullptr);
    else
        delegate->openMyConnectSite(nullptr, user);
}

void CBConnectWindowControllerBase::openFaq()
{
    CBApplicationDelegate* delegate = connectDelegate();
    if (!delegate)
        return;
    const QString path = QStringLiteral("/%1/faq.php?qid=575#faq575").arg(delegate->applicationName().toLower());
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, path)));
}

void CBConnectWindowControllerBase::updateDetailsButtonClicked()
{
    if (CBApplicationDelegate* delegate = connectDelegate())
        delegate->openURL(QUrl::fromLocalFile(CBConnectLog::path()));
}

void CBConnectWindowControllerBase::closeButtonClicked()
{
    // Set before the window closes, so code that runs during the closing can tell this button from
    // another way out.
    m_closeClicked = true;
    cancelWindow();
}

// ---- Single-cover upload ----

CBConnectRow CBConnectWindowControllerBase::makeCoverRow(CBCollectible*)
{
    // There is no default row, so uploadCoverForCollectible() works only in a product that
    // overrides this.
    CBRaiseAbstractMethod(__PRETTY_FUNCTION__);
}

bool CBConnectWindowControllerBase::uploadCoverForCollectible(CBCollectible* collectible, QString* error)
{
    // Runs on the calling thread in the collectible's own context, without a worker or the
    // progress sheet, so it returns only when the upload has ended. The error text is written only
    // past the sign-in and null tests; a false from those leaves it as it was.
    CBAccountManager& account = CBAccountManager::sharedManager();
    if (!account.signedIn())
        if (CBApplicationDelegate* delegate = connectDelegate())
            delegate->showMyTAVAccount(nullptr);
    // Asked a second time, because the user may have signed in through the account window just
    // shown. The null test has to come before makeCoverRow(), which reads from the collectible.
    if (!account.signedIn() || !collectible)
        return false;
    const CBConnectRow row = makeCoverRow(collectible);
    row->setContext(collectible->managedObjectContext());
    const CBConnectIdentity identity = currentConnectIdentity();
    const std::optional<QString> document = CBConnectProtocol::coverDocument(identity, row->connectHash());
    // Without a document uploadCover() is not called, and the error then names the missing
    // identity instead of the row's last error.
    const bool uploaded = document && row->uploadCover(identity, *document);
    if (error)
        *error = document ? row->lastError() : QStringLiteral("The album has no TAV Cloud identity.");
    return uploaded;
}
