// The main window's toolbar, played as a person would: Customize puts Folders and Search on it,
// Folders collapses the folder pane and Search takes the typing; Loan clicked and the loan window
// answered, the toolbar offers Return at once; Upload Cover signed out opens the sign-in window
// and nothing beside it.

#include "CBScreenshotSteps.h"
#include "foundation/CBCollectible.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>

namespace {

QWidget* mainWindow()
{
    return CBApplication::sharedApplication()->mainWindow();
}

// The toolbar button of an item, when it is on the toolbar.
QWidget* toolbarButton(const char* identifier)
{
    QWidget* main = mainWindow();
    auto* toolbar = main ? main->findChild<QToolBar*>(QStringLiteral("mainToolBar")) : nullptr;
    auto* item = toolbar ? toolbar->findChild<QAction*>(QLatin1String(identifier)) : nullptr;
    // An item can be visible while its button is hidden, as when the toolbar is too narrow and
    // moves it to the overflow menu, so both are checked. Null then means there is nothing to
    // click.
    QWidget* button = item && item->isVisible() ? toolbar->widgetForAction(item) : nullptr;
    return button && button->isVisible() ? button : nullptr;
}

// False for a disabled button and also for one that is not on the toolbar, so a negated test does
// not tell the two apart.
bool toolbarButtonEnabled(const char* identifier)
{
    QWidget* button = toolbarButton(identifier);
    return button && button->isEnabled();
}

QWidget* palette()
{
    return CBVisibleTopLevel("customizeToolbarPalette");
}

// Whether the folder pane takes room: the folder tree is shown with a width.
bool folderPaneShown()
{
    QWidget* main = mainWindow();
    auto* tree = main ? main->findChild<QWidget*>(QStringLiteral("contentTreeView")) : nullptr;
    // The size counts as well as visibility, so a tree squeezed to no width or height is taken as
    // collapsed.
    return tree && tree->isVisible() && tree->width() > 0 && tree->height() > 0;
}

QList<CBScreenshotStep> customizeSteps()
{
    // The list is built anew on each call, which gives every scene its own waits that have not
    // started counting.
    return QList<CBScreenshotStep>{
        {QStringLiteral("the toolbar's Customize"), [] { return toolbarButtonEnabled("customizeToolbar"); },
         [] { CBClickWidget(toolbarButton("customizeToolbar")); }},
        {QStringLiteral("the palette"), [settled = CBScreenshotAfter(400)] { return palette() && settled(); },
         [] {
             // The click goes 8 pixels in from the left at half height, because a QCheckBox
             // answers only on its indicator and label, and the middle of a wide one can lie past
             // both. It toggles, so both boxes must start unticked; the next step checks that they
             // ended up ticked.
             for (const char* identifier : {"viewFolders", "quickSearch"}) {
                 auto* box = palette()->findChild<QCheckBox*>(QLatin1String(identifier));
                 CBClickWidget(box, QPoint(8, box->height() / 2));
             }
         }},
        {QStringLiteral("Folders and Search ticked"),
         [] {
             auto* folders = palette() ? palette()->findChild<QCheckBox*>(QStringLiteral("viewFolders")) : nullptr;
             auto* search = palette() ? palette()->findChild<QCheckBox*>(QStringLiteral("quickSearch")) : nullptr;
             return folders && search && folders->isChecked() && search->isChecked();
         },
         nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(400), nullptr},
    };
}

QList<CBScreenshotStep> foldersAndSearchSteps()
{
    QList<CBScreenshotStep> steps = customizeSteps();
    // Drops the closing "drawn" wait, which serves the other scene's picture. This relies on it
    // being the last step there: three of the four remain, and the scene goes on from the ticked
    // boxes.
    steps.removeLast();
    steps << CBScreenshotStep{QStringLiteral("OK"), nullptr,
                              [] {
                                  // No wait is needed, as the step before has just found the
                                  // palette with both boxes ticked.
                                  auto* buttons = palette()->findChild<QDialogButtonBox*>();
                                  CBClickWidget(buttons->button(QDialogButtonBox::Ok));
                              }}
          << CBScreenshotStep{QStringLiteral("Folders on the toolbar, the folder pane shown"),
                              [settled = CBScreenshotAfter(400)] {
                                  // The settling wait stands last, so && does not ask it until the
                                  // palette is gone, the button enabled and the pane shown; its
                                  // 400 ms start from there. Put first, it would start counting
                                  // while the palette was still open.
                                  return !palette() && toolbarButtonEnabled("viewFolders") && folderPaneShown() && settled();
                              },
                              [] { CBClickWidget(toolbarButton("viewFolders")); }}
          << CBScreenshotStep{QStringLiteral("the folder pane collapsed"),
                              [settled = CBScreenshotAfter(300)] { return !folderPaneShown() && settled(); },
                              // Without a window manager nobody gives the main window the keyboard
                              // back when the palette closes.
                              [] { mainWindow()->activateWindow(); }}
          << CBScreenshotStep{QStringLiteral("the main window active"),
                              [] { return QApplication::activeWindow() == mainWindow(); },
                              [] { CBClickWidget(toolbarButton("quickSearch")); }}
          << CBScreenshotStep{QStringLiteral("the search field focused"),
                              [] {
                                  // The typing goes to whatever widget has the focus, so the step
                                  // holds back until that is the search field.
                                  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                                  return field && field->objectName() == QLatin1String("searchField");
                              },
                              [] { CBTypeKeys(QApplication::focusWidget(), QStringLiteral("Blue")); }}
          << CBScreenshotStep{QStringLiteral("the search run"), CBScreenshotAfter(1800), nullptr};
    return steps;
}

CBCollectible* shownAlbum()
{
    // Can be null, as when there is no delegate, so callers check it before use.
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->getCurrentCollectible() : nullptr;
}

// Clicks the list's rows one after another, a row each time it is asked, until the album shown
// passes `wanted`.
std::function<bool()> albumSelected(std::function<bool(CBCollectible*)> wanted)
{
    // Shared by the copies of the returned function, so the place in the list is kept when the
    // steps are copied.
    auto nextRow = std::make_shared<int>(0);
    return [nextRow, wanted] {
        // An album shown before the first click is not accepted, so the scene goes on with a row
        // it has clicked itself. The first ask clicks row 0 and says no; the second judges the
        // album now shown, and either accepts it or clicks row 1.
        if (CBCollectible* album = shownAlbum(); album && *nextRow > 0 && wanted(album))
            return true;
        QWidget* main = mainWindow();
        auto* list = main ? main->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
        QAbstractItemModel* model = list ? list->model() : nullptr;
        // An empty list leaves the counter at 0, so rows that load later are still tried. When the
        // rows run out the last album goes on being judged until the step times out. At one row
        // per 100 ms poll, the default 30 seconds reach about 300 rows.
        if (!model || *nextRow >= model->rowCount())
            return false;
        // This click happens while the step is being asked, not in its action, because the answer
        // depends on what the click brings up.
        CBClickRow(list, model->index((*nextRow)++, 0), false);
        return false;
    };
}

QList<CBScreenshotStep> afterLoanSteps()
{
    // The album must not be lent at the start, or the Loan button would have nothing to show. The
    // loan window is accepted as it opens, with its OK button. After that no row is clicked again:
    // the last test waits for the toolbar to change by itself, with the window gone, Return
    // enabled and Loan not.
    return QList<CBScreenshotStep>{
        {QStringLiteral("an album that is not lent, clicked in the list"),
         albumSelected([](CBCollectible* album) { return !album->LastLoan(); }), nullptr},
        {QStringLiteral("the toolbar's Loan"), [] { return toolbarButtonEnabled("loanItem"); },
         [] { CBClickWidget(toolbarButton("loanItem")); }},
        {QStringLiteral("the loan window"),
         [settled = CBScreenshotAfter(400)] { return CBVisibleTopLevel("loanWindow") && settled(); },
         [] { CBClickWidget(CBVisibleTopLevel("loanWindow")->findChild<QPushButton*>(QStringLiteral("OKButton"))); }},
        {QStringLiteral("Return on, Loan off"),
         [] { return !CBVisibleTopLevel("loanWindow") && toolbarButtonEnabled("returnItem") && !toolbarButtonEnabled("loanItem"); },
         nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(400), nullptr},
    };
}

QAction* uploadCoverCommand()
{
    QWidget* main = mainWindow();
    if (!main)
        return nullptr;
    // Searched by selector, and looked up afresh for each test and for the trigger, so no pointer
    // is kept between polls.
    for (QAction* action : main->findChildren<QAction*>())
        if (action->property("action").toString() == QLatin1String("uploadCoverSelectedItem:"))
            return action;
    return nullptr;
}

QList<CBScreenshotStep> uploadSignedOutSteps()
{
    // None of these steps signs out, so the program must be started signed out for the sign-in
    // window to come. The command is awaited as enabled after the album is chosen, and the final
    // 800 ms give any further window time to appear in the picture.
    return QList<CBScreenshotStep>{
        {QStringLiteral("an album with a front cover, clicked in the list"),
         albumSelected([](CBCollectible* album) { return !album->frontCoverImageLocation().isEmpty(); }), nullptr},
        {QStringLiteral("Collection > Upload Cover enabled"),
         [] { return uploadCoverCommand() && uploadCoverCommand()->isEnabled(); },
         [] { uploadCoverCommand()->trigger(); }},
        {QStringLiteral("the sign-in window"), [] { return CBVisibleTopLevel("MyTavAccount") != nullptr; }, nullptr},
        {QStringLiteral("drawn, nothing beside it"), CBScreenshotAfter(800), nullptr},
    };
}

} // namespace

// The names are keys in one table shared by all files, so a new scene needs a name not used
// elsewhere.
CB_SCREENSHOT_SCENE("toolbar-customize", customizeSteps)
CB_SCREENSHOT_SCENE("toolbar-folders-search", foldersAndSearchSteps)
CB_SCREENSHOT_SCENE("toolbar-after-loan", afterLoanSteps)
CB_SCREENSHOT_SCENE("cover-upload-signed-out", uploadSignedOutSteps)
