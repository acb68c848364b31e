/*
 * Answers the music preferences window's named operations and adds two pages to the base window:
 * display formats and file-name parsing. The base's windowDidLoad calls addToolbarItems and then
 * awakeFromNib, which builds both pages, hides them and switches to the selected one. From then on
 * a toolbar action reaches changeView, which turns the action into a tag, the tag into a page
 * through pageForTag, and passes a page not yet shown to the animated switch. A click on a display
 * format stores the choice and then has the main window reload its outline.
 */
#include "settings/CBPreferencesController.h"

#include "foundation/CBPreferenceKeys.h"
#include "settings/CBParsingFormatsList.h"
#include "settings/CBPrefEmbeddedViews.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBPreferencesController, CBPreferencesControllerBase)
{
    using T = CBPreferencesController;
    // QVariantList::value(0) gives an invalid QVariant when no argument came, so the operations
    // here see a null action, an empty list, false or an empty string instead of reading past the
    // end.
    cls.addOperation(QStringLiteral("changeView:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->changeView(a.value(0).value<QAction*>());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("displayFormatUpdated:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->displayFormatUpdated();
        return QVariant();
    });
    // The formats list's operations, as the row-built window answers them.
    const auto formats = [](CBObject* o) { return static_cast<T*>(o)->formatsList(); };
    cls.addOperation(QStringLiteral("getFormats"), [formats](CBObject* o, const QVariantList&) {
        return QVariant(formats(o)->getFormats());
    });
    cls.addOperation(QStringLiteral("setFormats:"), [formats](CBObject* o, const QVariantList& a) {
        formats(o)->setFormats(a.value(0).toStringList());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addFormatAsDuplicate:"), [formats](CBObject* o, const QVariantList& a) {
        formats(o)->addFormatAsDuplicate(a.value(0).toBool());
        return QVariant();
    });
    // The member pointer is captured by value because the stored operation outlives this helper;
    // cls is captured by reference and used only while registering.
    const auto action = [&cls, formats](const char* selector, void (CBParsingFormatsList::*member)()) {
        cls.addOperation(QLatin1String(selector), [formats, member](CBObject* o, const QVariantList&) {
            (formats(o)->*member)();
            return QVariant();
        });
    };
    action("cleanFormats", &CBParsingFormatsList::cleanFormats);
    action("addFormat:", &CBParsingFormatsList::addFormat);
    action("duplicateFormat:", &CBParsingFormatsList::duplicateFormat);
    action("removeFormat:", &CBParsingFormatsList::removeFormat);
    action("moveUp:", &CBParsingFormatsList::moveUp);
    action("moveDown:", &CBParsingFormatsList::moveDown);
    cls.addOperation(QStringLiteral("descriptionFromFormat:"), [](CBObject*, const QVariantList& a) {
        return QVariant(CBParsingFormatsList::descriptionFromFormat(a.value(0).toString()));
    });
}

// The formats list is made with the controller, so formatsList() is not null even before the
// window has loaded.
CBPreferencesController::CBPreferencesController() : m_formats(std::make_unique<CBParsingFormatsList>()) {}

// Defaulted here because unique_ptr needs the complete CBParsingFormatsList to delete it, and the
// header only declares that class.
CBPreferencesController::~CBPreferencesController() = default;

QTableView* CBPreferencesController::formatsTableView() const
{
    return m_formats->formatsTableView();
}

void CBPreferencesController::awakeFromNib()
{
    // The base call fills the shared lists. embeddedViews() can be used unchecked afterwards
    // because makePages created it earlier in windowDidLoad.
    CBPreferencesControllerBase::awakeFromNib();
    embeddedViews()->autoCapAutoLabel()->setText(QStringLiteral("AutoCap Album/Track Titles when adding album automatically"));
    embeddedViews()->autoCapTypeLabel()->setText(QStringLiteral("AutoCap Album/Track Titles as you type"));

    QVBoxLayout* layout = nullptr;
    formatsView = makePage(QStringLiteral("formatsView"), &layout);
    addRadioGroup(layout, QStringLiteral("Display Format for Albums"),
                  {QStringLiteral("Artist - Title (Year)"), QStringLiteral("Title - Artist (Year)")},
                  kPreferencesDisplayFormatForAlbums);
    // addRadioGroup connects idClicked to the code that stores the choice. Qt runs slots in the
    // order they were connected, so the reload connected below comes after the new value is
    // stored.
    addRadioGroup(layout, QStringLiteral("Display Format for Tracks and Discs"),
                  {QStringLiteral("Index Artist - Title (Length)"), QStringLiteral("Index Title - Artist (Length)")},
                  kPreferencesDisplayFormatForTracksDiscs);
    // The folder outline shows the names in the chosen form at once.
    for (QButtonGroup* group : formatsView->findChildren<QButtonGroup*>())
        QObject::connect(group, &QButtonGroup::idClicked, formatsView, [this] { displayFormatUpdated(); });
    auto* note = new QLabel(QStringLiteral("These settings determine how items are displayed in the tree (the left side "
                                           "of the main screen) and other places where album, disc or track names are "
                                           "shown."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    formatsView->setParent(contentBox);
    formatsView->adjustSize();
    formatsView->hide();

    filenameParsingView = m_formats->filenameParsingView(contentBox);
    filenameParsingView->adjustSize();
    filenameParsingView->hide();

    // The window is never seen without a page, even shown before its run.
    changeView(toolbarItemWithTag(selectedToolbarItemIndex()));
}

void CBPreferencesController::addToolbarItems()
{
    // The numbers are the tags pageForTag switches on, not positions: Images is added second but
    // carries tag 4. A new page needs an item here and a case there, or its item shows the general
    // page.
    addToolbarItem(0, QStringLiteral("General"), QStringLiteral("General"));
    addToolbarItem(4, QStringLiteral("Images"), QStringLiteral("Images"));
    addToolbarItem(6, QStringLiteral("Search"), QStringLiteral("Online Search"));
    addToolbarItem(2, QStringLiteral("SortTitles"), QStringLiteral("Articles"));
    addToolbarItem(1, QStringLiteral("Capitalization"), QStringLiteral("AutoCap"));
    addToolbarItem(3, QStringLiteral("Formats"), QStringLiteral("Display"));
    addToolbarItem(9, QStringLiteral("FilenameParsing"), QStringLiteral("Filename Parsing"));
    addToolbarItem(8, QStringLiteral("Loans"), QStringLiteral("Loans"));
    addToolbarItem(5, QStringLiteral("Update"), QStringLiteral("Update"));
}

QWidget* CBPreferencesController::pageForTag(int tag) const
{
    switch (tag) {
    case 1:
        return capitalizationView;
    case 2:
        return sortTitleView;
    case 3:
        return formatsView;
    case 4:
        return imagesView;
    case 5:
        return updateView;
    case 6:
        return searchView;
    case 8:
        return loansView;
    case 9:
        return filenameParsingView;
    default:
        return generalView;
    }
}

void CBPreferencesController::changeView(QAction* sender)
{
    // Asked for first because the page pointers stay null until windowDidLoad has made the pages.
    window();
    int tag = tagOfItem(sender);
    QWidget* page = pageForTag(tag);
    // An unknown tag such as 7 falls to the general page in pageForTag; storing 0 instead of 7
    // keeps the index on an item that exists.
    if (page == generalView)
        tag = 0;
    setSelectedToolbarItemIndex(tag);
    if (QAction* item = toolbarItemWithTag(tag); item && !item->text().isEmpty())
        window()->setWindowTitle(item->text());
    // Choosing the current item again still refreshes the index and the title but starts no
    // animation.
    if (page && page != contentView())
        animateViewSwitchWithNewView(page);
}

void CBPreferencesController::displayFormatUpdated()
{
    // With no document in the main window there is no outline to refresh; the stored format is
    // unaffected.
    if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
}
