/*
 * Builds the pages of the toolbar preferences window and ties their controls to the stored
 * settings. Loading runs in a fixed order: the switchable base, makePages, addToolbarItems, then
 * awakeFromNib, and the later steps use what the earlier ones made. Check boxes, folder fields and
 * the backup spin box go through bindings to the shared user defaults, radio groups read and write
 * the defaults directly, and the loan period goes through its own pair of functions. The word
 * lists live in the embedded views object, which is null until makePages has run, so actions that
 * need it ask for the window first.
 */
#include "settings/CBPreferencesControllerBase.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddAutomatically.h"
#include "lookup/CBAddUpdateWindowController.h"
#include "platform/CBBinding.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"
#include "settings/CBPrefEmbeddedViews.h"
#include "settings/CBPreferenceActions.h"
#include "settings/CBPrefWordList.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBWidgetBinding.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCollator>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kPageWidth = 620;
const QString& kRegionsKey = kSearchPreferencesRegions;
const QString& kShowViewCollectionKey = kPreferencesShowViewCollection;
// Upper limit of both day spin boxes, the loan period and the backup days.
constexpr int kMaximumDays = 9999;

CBUserDefaults& preferencesDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// Without a delegate the page texts fall back to "Album".
QString preferencesCollectibleName()
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Album");
}

// Joins a control to the key path "values." plus the preference key. The control's real type picks
// the bindValue overload; a widget that is no check box, line edit or spin box gets no binding,
// and the unused one is destroyed on return. A new kind of control therefore needs its own branch
// here.
void bindToDefault(QWidget* control, const QString& key)
{
    CBBindingOptions options;
    options.continuouslyUpdatesValue = true;
    auto binding = std::make_unique<CBBinding>(CBUserDefaultsController::sharedUserDefaultsController(),
                                               QStringLiteral("values.") + key, options);
    if (auto* box = qobject_cast<QCheckBox*>(control))
        CBWidgetBinding::bindValue(box, std::move(binding));
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        CBWidgetBinding::bindValue(edit, std::move(binding));
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        CBWidgetBinding::bindValue(spin, std::move(binding));
}

} // namespace

CB_REGISTER_CLASS(CBPreferencesControllerBase, CBSwitchableWindowController)
{
    using T = CBPreferencesControllerBase;
    // The member is taken as auto because the actions differ in type: addSortTitle returns bool,
    // testConnection returns nothing. The result is dropped either way and the caller gets an
    // invalid QVariant.
    const auto action = [&cls](const char* selector, auto member) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("addSortTitle:", &T::addSortTitle);
    action("addCapitalizationException:", &T::addCapitalizationException);
    action("sendNotificationReloadTransients:", &T::sendNotificationReloadTransients);
    action("openTAVPelloSettings:", &T::openTAVPelloSettings);
    action("openAddUpdateSettings:", &T::openAddUpdateSettings);
    action("testConnection:", &T::testConnection);
    cls.addOperation(QStringLiteral("browseForFolder:"), [](CBObject* o, const QVariantList& a) {
        // The sender's tag: a widget's "tag" property, or the number itself.
        const QVariant value = a.value(0);
        // A plain number yields a null QObject pointer, so 2 is read by toInt(), while a Browse
        // button yields its "tag" property. A sender without that property counts as tag 0.
        QObject* sender = value.value<QObject*>();
        static_cast<T*>(o)->browseForFolder(sender ? sender->property("tag").toInt() : value.toInt());
        return QVariant();
    });
    cls.addKey(QStringLiteral("sortedRegions"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->sortedRegions()); });
    cls.addOperation(QStringLiteral("setSortedRegions:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setSortedRegions(a.value(0).toStringList());
        return QVariant();
    });
    cls.addKey(QStringLiteral("loansNrDays"), &T::loansNrDays, &T::setLoansNrDays);
    cls.addOperation(QStringLiteral("setDelegate:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setDelegate(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
}

// The regions are read once, here; a later change of the user default does not reach
// m_sortedRegions, which changes only through setSortedRegions.
CBPreferencesControllerBase::CBPreferencesControllerBase() : m_sortedRegions(regionNames()) {}

CBPreferencesControllerBase::~CBPreferencesControllerBase()
{
    // The selector is checked first, so a delegate that does not answer it is left alone. The
    // subclass part is already destroyed at this point, and virtual calls made back into this
    // object reach the versions of this class or its bases.
    if (CBObject* owner = delegate(); owner && owner->respondsToSelector(QStringLiteral("releasePreferences")))
        owner->performSelector(QStringLiteral("releasePreferences"));
}

QStringList CBPreferencesControllerBase::regionNames()
{
    QStringList names;
    // A missing default converts to an empty map and so gives an empty list. Only the map's values
    // are used; its keys are dropped and equal names are all kept.
    const QVariantMap regions = preferencesDefaults().objectForKey(kRegionsKey).toMap();
    for (const QVariant& value : regions)
        names.append(value.toString());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The comparator must be a strict "less than" for std::sort, hence the test against 0. Names
    // that differ only in case compare equal, and std::sort promises no order between them.
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

CBUserDefaults& CBPreferencesControllerBase::preferencesDictionary() const
{
    return preferencesDefaults();
}

// Null until makePages has created the embedded views, as with the three accessors that follow;
// callers that may run before the window is loaded have to check.
QLineEdit* CBPreferencesControllerBase::sortTitleInput() const
{
    return m_embeddedViews ? m_embeddedViews->sortTitleInput() : nullptr;
}

QTableView* CBPreferencesControllerBase::sortTitleTable() const
{
    return m_embeddedViews ? m_embeddedViews->sortTitleTable() : nullptr;
}

QLineEdit* CBPreferencesControllerBase::capitalizationExceptionInput() const
{
    return m_embeddedViews ? m_embeddedViews->capitalizationExceptionInput() : nullptr;
}

QTableView* CBPreferencesControllerBase::capitalizationTable() const
{
    return m_embeddedViews ? m_embeddedViews->capitalizationTable() : nullptr;
}

// ---- The window ----

void CBPreferencesControllerBase::windowDidLoad()
{
    // The order of these calls matters. The base comes first because makePages puts its pages into
    // contentBox; makePages creates the embedded views that awakeFromNib dereferences; and the
    // toolbar items must exist before awakeFromNib, where a subclass may look one up to choose the
    // first page.
    CBSwitchableWindowController::windowDidLoad();
    window()->setWindowTitle(QStringLiteral("Preferences"));
    makePages();
    addToolbarItems();
    awakeFromNib();
    // Empty until the first page switch grows the window around its page (the content box's
    // margins of 8 on each side); never narrower than the toolbar.
    window()->setMinimumWidth(mainToolbar->sizeHint().width());
    window()->resize(16, mainToolbar->sizeHint().height() + 16);
}

void CBPreferencesControllerBase::awakeFromNib()
{
    // The document is set before the reload, so that the lists are filled with the root document
    // already in place.
    m_embeddedViews->setDocument(rootDocument());
    m_embeddedViews->reload();
}

// The subclass CBPreferencesController replaces this list without calling it and adds its own
// General item, so tag 0 is not added twice.
void CBPreferencesControllerBase::addToolbarItems()
{
    addToolbarItem(0, QStringLiteral("General"), QStringLiteral("General"));
}

// Returns a page without a parent; the caller must place it in contentBox or a tab widget, which
// then owns it. The page owns its layout, and the layout pointer is overwritten on each call.
QWidget* CBPreferencesControllerBase::makePage(const QString& objectName, QVBoxLayout** layout)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    page->setMinimumWidth(kPageWidth);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(12, 12, 12, 12);
    return page;
}

void CBPreferencesControllerBase::addCheckBox(QVBoxLayout* layout, const QString& title, const QString& key)
{
    auto* box = new QCheckBox(title);
    // The preference key doubles as the object name, so a control can be found by the setting it
    // edits.
    box->setObjectName(key);
    bindToDefault(box, key);
    layout->addWidget(box);
}

void CBPreferencesControllerBase::addRadioGroup(QVBoxLayout* layout, const QString& title, const QStringList& options,
                                                const QString& key)
{
    auto* box = new QGroupBox(title);
    box->setObjectName(key);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    // Read once while the group is built, since bindToDefault has no branch for radio buttons. A
    // change of the default made elsewhere does not move the selection.
    const int stored = int(preferencesDefaults().integerForKey(key));
    for (int i = 0; i < options.size(); ++i) {
        auto* radio = new QRadioButton(options.at(i), box);
        // Ids start at 1, so a stored 2 checks the second option (i = 1), while a stored 0 matches
        // no option and leaves the whole group unchecked.
        group->addButton(radio, i + 1);
        radio->setChecked(stored == i + 1);
        boxLayout->addWidget(radio);
    }
    // idClicked follows clicks and not setChecked, so showing the stored choice does not write it
    // back. The key is copied into the lambda, which outlives this call.
    QObject::connect(group, &QButtonGroup::idClicked, box, [key](int tag) { preferencesDefaults().setObject(tag, key); });
    layout->addWidget(box);
}

// The key and the tag must name the same setting: the field shows the value under the key, while
// the button stores by tag. The field is read-only, so a folder is entered through the panel and
// not typed.
QWidget* CBPreferencesControllerBase::makeFolderRow(const QString& title, const QString& key, int tag)
{
    auto* box = new QGroupBox(title);
    box->setFlat(true);
    auto* row = new QHBoxLayout(box);
    auto* path = new QLineEdit(box);
    path->setObjectName(key);
    path->setReadOnly(true);
    bindToDefault(path, key);
    auto* browse = new QPushButton(QStringLiteral("Browse"), box);
    browse->setObjectName(key + QStringLiteral("Browse"));
    // This property is what the "browseForFolder:" operation reads when a button is passed as
    // sender; the click handler below uses its captured copy of the tag.
    browse->setProperty("tag", tag);
    // Push buttons in a QDialog are auto-default, and Enter pressed in a field could otherwise
    // trigger this one.
    browse->setAutoDefault(false);
    QObject::connect(browse, &QPushButton::clicked, box,
                     [this, tag] { CBRunGuarded("Choosing a folder", [&] { browseForFolder(tag); }); });
    row->addWidget(path, 1);
    row->addWidget(browse);
    return box;
}

void CBPreferencesControllerBase::makePages()
{
    const QString name = preferencesCollectibleName();
    // One pointer serves all the pages. Each makePage call redirects it, so a page's controls must
    // be added before the next page is made.
    QVBoxLayout* layout = nullptr;

    generalView = makePage(QStringLiteral("generalView"), &layout);
    {
        auto* confirm = new QGroupBox(QStringLiteral("Ask for confirmation"));
        auto* confirmLayout = new QVBoxLayout(confirm);
        addCheckBox(confirmLayout, QStringLiteral("When removing items"), kPreferencesConfirmOnRemove);
        addCheckBox(confirmLayout, QStringLiteral("When canceling in data entry screens"), kPreferencesConfirmOnCancel);
        layout->addWidget(confirm);
    }
    // The position of an option is its stored value: 1 follows the edited item, 2 keeps the
    // folder.
    addRadioGroup(layout, QStringLiteral("After editing a %1").arg(name.toLower()),
                  {QStringLiteral("Let selection \"Follow\" the Edited %1").arg(name),
                   QStringLiteral("Keep current folder selected")},
                  kPreferencesAfterEditing);
    addCheckBox(layout, QStringLiteral("Show counters in folders (indicating nr. of contained items)"),
                kPreferencesCounterInTreeFolders);
    addCheckBox(layout, QStringLiteral("Ask me to view my collection online after sync with TAV Cloud"),
                kShowViewCollectionKey);
    layout->addStretch(1);

    imagesView = makePage(QStringLiteral("imagesView"), &layout);
    // Stored as 1, 2 and 3 in this order. Reordering the texts or inserting one in the middle
    // would change the meaning of choices already saved.
    addRadioGroup(layout, QStringLiteral("When dropping a cover image:"),
                  {QStringLiteral("Copy image to image folder, then link"), QStringLiteral("Just link to dropped image"),
                   QStringLiteral("Prompt me each time")},
                  kPreferencesDroppingCoverImage);
    addRadioGroup(layout, QStringLiteral("Save image files in:"),
                  {QStringLiteral("Internal Image Folder"), QStringLiteral("External Image Folder")},
                  kPreferencesSaveImageIn);
    // Tag 2 goes with the image folder and tag 1 with the templates folder, matching what
    // browseForFolder stores; the tags do not follow the order on the page.
    layout->addWidget(makeFolderRow(QStringLiteral("External Image Folder:"), kPreferencesSaveImageFolder, 2));
    layout->addWidget(makeFolderRow(QStringLiteral("User Templates Folder:"), kPreferencesUserTemplateFolder, 1));
    addCheckBox(layout, QStringLiteral("Auto-start search when opening screen"), kPreferencesAutoStartSearchImages);
    layout->addStretch(1);

    searchView = makePage(QStringLiteral("searchView"), &layout);
    {
        // Held in a QPointer member, which turns null by itself once the page that owns the tab
        // widget is destroyed.
        m_searchTabView = new QTabWidget;
        m_searchTabView->setObjectName(QStringLiteral("searchTabView"));
        QVBoxLayout* tab = nullptr;
        // Tabs come from makePage too, so they share the minimum width and margins of whole pages.
        // The tab pointer is reused for the second tab in the same way as layout is for pages.
        QWidget* adding = makePage(QStringLiteral("searchAddingTab"), &tab);
        addCheckBox(tab, QStringLiteral("Automatically close screen when search queue is empty"),
                    kSearchPreferencesAutomaticallyCloseScreen);
        addCheckBox(tab, QStringLiteral("Automatically open Edit screen after adding (only in Direct Search mode)"),
                    kSearchPreferencesAutomaticallyOpenEditScreen);
        addCheckBox(tab, QStringLiteral("Play sound after scanning barcode"), kSearchPreferencesPlaySoundAfterScanningBarcode);
        tab->addStretch(1);
        m_searchTabView->addTab(adding, QStringLiteral("Adding"));
        QWidget* downloading = makePage(QStringLiteral("searchDownloadingTab"), &tab);
        addCheckBox(tab, QStringLiteral("Download front cover if available"), kSearchPreferencesDownloadFrontCover);
        addCheckBox(tab, QStringLiteral("Download back cover if available"), kSearchPreferencesDownloadBackCover);
        addCheckBox(tab, QStringLiteral("Download price data"), kSearchPreferencesDownloadPriceData);
        addCheckBox(tab, QStringLiteral("Download genre data"), kSearchPreferencesDownloadGenreData);
        tab->addStretch(1);
        m_searchTabView->addTab(downloading, QStringLiteral("Downloading"));
        layout->addWidget(m_searchTabView, 1);
        auto* buttons = new QHBoxLayout;
        auto* settings = new QPushButton(QStringLiteral("Add / Update Settings…"));
        settings->setObjectName(QStringLiteral("openAddUpdateSettingsButton"));
        settings->setAutoDefault(false);
        QObject::connect(settings, &QPushButton::clicked, searchView,
                         [this] { CBRunGuarded("Opening the add and update settings", [this] { openAddUpdateSettings(); }); });
        auto* test = new QPushButton(QStringLiteral("Test Connection"));
        test->setObjectName(QStringLiteral("testConnectionButton"));
        test->setAutoDefault(false);
        QObject::connect(test, &QPushButton::clicked, searchView,
                         [this] { CBRunGuarded("Testing the connection", [this] { testConnection(); }); });
        buttons->addWidget(settings);
        buttons->addWidget(test);
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }

    loansView = makePage(QStringLiteral("loansView"), &layout);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Default Loan Period")));
        auto* days = new QSpinBox;
        days->setObjectName(QStringLiteral("loansNrDays"));
        // The range must be set before the value: a QSpinBox starts with a maximum of 99, so a
        // period of 120 days would be cut to 99.
        days->setRange(0, kMaximumDays);
        days->setSuffix(QStringLiteral(" days"));
        // Set before valueChanged is connected, so building the page does not write the period
        // back. This box is not bound to a default because the period can belong to the open
        // collection.
        days->setValue(loansNrDays());
        QObject::connect(days, &QSpinBox::valueChanged, days, [this](int value) { setLoansNrDays(value); });
        row->addWidget(days);
        row->addStretch(1);
        layout->addLayout(row);
        addCheckBox(layout, QStringLiteral("Notify me about overdue loans at startup"), kPreferencesNotifyOverdueLoans);
        layout->addStretch(1);
    }

    backupView = makePage(QStringLiteral("backupView"), &layout);
    {
        addCheckBox(layout, QStringLiteral("Automatically backup database"), kPreferencesAutomaticallyBackup);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Number of days to keep backups:")));
        auto* days = new QSpinBox;
        days->setObjectName(kPreferencesBackupDays);
        // Set ahead of the binding for the same reason, so that a stored number above 99 is not
        // cut when it arrives.
        days->setRange(0, kMaximumDays);
        bindToDefault(days, kPreferencesBackupDays);
        row->addWidget(days);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addWidget(new QLabel(QStringLiteral("Note: external files like cover images are not included in the backup!")));
        layout->addStretch(1);
    }

    // The program has no updater here: the page says why.
    updateView = makePage(QStringLiteral("updateView"), &layout);
    layout->addWidget(new QLabel(QStringLiteral("Check for Software Updates")));
    {
        auto* note = new QLabel(CBPrefEmbeddedViews::softwareUpdateNote());
        // Without wrapping, the note's full line length would set the width of the page.
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    layout->addStretch(1);

    // The pages wait hidden in the content box until their item is chosen.
    for (QWidget* page : {generalView, imagesView, searchView, loansView, backupView, updateView}) {
        // The parent takes ownership of the page, and adjustSize then fits it to its layout. The
        // explicit hide() is needed because Qt shows children together with their parent unless
        // they were hidden, and all six pages would appear at once.
        page->setParent(contentBox);
        page->adjustSize();
        page->hide();
    }

    // Both view pointers below are borrowed from this object, so it has to stay alive as long as
    // they are used.
    m_embeddedViews = std::make_unique<CBPrefEmbeddedViews>();
    sortTitleView = m_embeddedViews->sortTitleView();
    capitalizationView = m_embeddedViews->capitalizationView();
}

// ---- Values ----

int CBPreferencesControllerBase::loansNrDays() const
{
    return CBLoanPeriodPreference();
}

void CBPreferencesControllerBase::setLoansNrDays(int days)
{
    // The number is passed on as given; the range of 0 to 9999 belongs to the spin box, and a
    // value set through the "loansNrDays" key does not pass through it.
    CBSetLoanPeriodPreference(days);
}

// ---- Actions ----

bool CBPreferencesControllerBase::addSortTitle()
{
    // Asking for the window comes first because this can be called by name before anything is
    // shown, and m_embeddedViews is null until the pages are made.
    window();
    return m_embeddedViews->addSortTitle();
}

bool CBPreferencesControllerBase::addCapitalizationException()
{
    // The same need as in addSortTitle: the exception input and its table belong to the embedded
    // views.
    window();
    return m_embeddedViews->addCapitalizationException();
}

void CBPreferencesControllerBase::browseForFolder(int tag)
{
    CBBrowseForPreferenceFolder(tag, window());
}

void CBPreferencesControllerBase::sendNotificationReloadTransients()
{
    // Unlike its neighbours this does not ask for the window, as it uses none of the pages.
    CBReloadPreferenceTransients();
}

void CBPreferencesControllerBase::openTAVPelloSettings()
{
    // The embedded views are needed here too, so the window comes first.
    window();
    m_embeddedViews->openTAVPelloSettings();
}

void CBPreferencesControllerBase::openAddUpdateSettings()
{
    // The owning pointer itself is handed over by reference, so the controller made on first use
    // is kept in this member and is there for the next call.
    CBOpenAddUpdateSettings(m_addUpdateWindowController);
}

void CBPreferencesControllerBase::testConnection()
{
    // A static call that gets just this window; m_addUpdateWindowController is neither needed nor
    // created for the test.
    CBAddAutomatically::runConnectionTest(window());
}
