#include "shell/CBWindowController.h"

#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <cmath>

namespace {

// The controller's window: Escape and accept() end it through the controller, and a close is a
// close (QDialog would turn it into a cancel), so a closed window answers CBModalResponseClosed.
class ControllerWindow final : public QDialog
{
public:
    explicit ControllerWindow(CBWindowController* controller) : m_controller(controller) {}

    void accept() override
    {
        CBRunGuarded("Committing a window", [this] { m_controller->commitWindow(); });
    }
    void reject() override
    {
        CBRunGuarded("Cancelling a window", [this] { m_controller->cancelWindow(); });
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        bool shouldClose = true;
        CBRunGuarded("Closing a window", [&] { shouldClose = m_controller->windowShouldClose(); });
        if (!shouldClose) {
            event->ignore();
            return;
        }
        CBRunGuarded("Closing a window", [this] { m_controller->windowWillClose(); });
        event->accept();
    }

private:
    CBWindowController* m_controller;
};

// The widget that edits for `focus`: a spin box or line edit itself, or the line edit inside a
// combo box that passes its focus on.
QWidget* editorFor(QWidget* focus)
{
    if (focus->metaObject()->indexOfSignal("editingFinished()") >= 0)
        return focus;
    for (QLineEdit* edit : focus->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (edit->focusProxy() == focus)
            return edit;
    return nullptr;
}

// Takes the focus from the window's field without a word to anyone: the field's focus-out would
// otherwise announce the end of editing when the window goes, and write back text the user
// cancelled.
void dropFocusQuietly(QWidget* window)
{
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (!focus)
        return;
    const QSignalBlocker blockField(focus);
    QWidget* editor = editorFor(focus);
    const QSignalBlocker blockEditor(editor);
    focus->clearFocus();
}

// Tops line up; centred across, half a point rounded away from zero.
QPoint alignedOrigin(const QRect& reference, const QRect& frame)
{
    const long offset = std::lround((reference.width() - frame.width()) * 0.5);
    return QPoint(reference.x() + int(offset), reference.y());
}

// Moves the window onto the screen it is mostly on, and makes it no larger than that screen: a
// window placed against a narrower main window may start partly off the screen, its toolbar out
// of reach.
void keepOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize margins = window->frameGeometry().size() - window->size();
    const QSize fits = (room.size() - margins).expandedTo(window->minimumSize());
    if (window->width() > fits.width() || window->height() > fits.height())
        window->resize(window->size().boundedTo(fits));
    const QRect frame = window->frameGeometry();
    QPoint origin = frame.topLeft();
    origin.setX(std::max(room.left(), std::min(origin.x(), room.right() + 1 - frame.width())));
    origin.setY(std::max(room.top(), std::min(origin.y(), room.bottom() + 1 - frame.height())));
    if (origin != frame.topLeft())
        window->move(origin);
}

QWidget* mainWindowOrLog()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        CBDebugLog(QStringLiteral("There is no main window"));
    return main;
}

} // namespace

CB_REGISTER_CLASS(CBWindowController, CBObject) {}

CBWindowController::CBWindowController() : m_self(std::make_shared<CBWindowController*>(this)) {}

CBWindowController::~CBWindowController()
{
    CBDebugLog(QStringLiteral("Dealloc window controller: %1").arg(description()));
    m_self.reset();
    m_delegate = nullptr;
    m_rootDocument = nullptr;
    // The subclass is gone by now: a field losing its focus as the window goes must not reach
    // its handlers.
    dropFocusQuietly(m_window);
    delete m_window.data();
}

QString CBWindowController::description() const
{
    return QStringLiteral("<%1: 0x%2>").arg(className()).arg(quintptr(this), 0, 16);
}

// ---- Factories ----

bool CBWindowController::canMakeWindowWithSubClass(const QString& className)
{
    const CBClass* record = CBClass::named(className);
    return record && record->isSubclassOf(staticClass()) && record->canInstantiate();
}

std::unique_ptr<CBWindowController> CBWindowController::make(const QString& className, bool modal)
{
    if (!canMakeWindowWithSubClass(className)) {
        CBDebugLog(QStringLiteral("No window controller class %1").arg(className));
        return nullptr;
    }
    std::unique_ptr<CBWindowController> controller(static_cast<CBWindowController*>(CBClass::named(className)->instantiate()));
    controller->setRanAsModal(modal);
    return controller;
}

std::unique_ptr<CBWindowController> CBWindowController::modalWindowWithSubClass(const QString& className)
{
    return make(className, true);
}

std::unique_ptr<CBWindowController> CBWindowController::nonModalPopupWindowWithSubClass(const QString& className)
{
    return make(className, false);
}

int CBWindowController::beginModalWindowWithSubClass(const QString& className, CBDocument* document,
                                                     const QString& title)
{
    std::unique_ptr<CBWindowController> controller = modalWindowWithSubClass(className);
    if (!controller)
        return CBModalResponseClosed;
    if (!title.isEmpty())
        controller->window()->setWindowTitle(title);
    controller->setRootDocument(document);
    return controller->showModal();
}

CBWindowController* CBWindowController::beginSheetWindowWithSubClass(const QString& className, QWidget* parentWindow,
                                                                     CBDocument* document, CBObject* delegate,
                                                                     const QString& endSelector)
{
    std::unique_ptr<CBWindowController> made = make(className, false);
    if (!made)
        return nullptr;
    // From here the sheet owns its controller; its end handler lets it go.
    CBWindowController* controller = made.release();
    controller->setRootDocument(document);
    controller->setSelector(endSelector);
    controller->setDelegate(delegate);
    controller->prepareItemForBeginEdit();
    controller->m_sheetRunning = true;
    const std::weak_ptr<CBWindowController*> self = controller->m_self;
    CBModalRunner::shared().beginSheet(controller->window(), parentWindow, [self](int code) {
        if (const std::shared_ptr<CBWindowController*> alive = self.lock())
            (*alive)->didEndSheet(code);
    });
    return controller;
}

// ---- The window ----

QDialog* CBWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window;
}

void CBWindowController::loadWindow()
{
    if (m_window)
        return;
    auto* window = new ControllerWindow(this);
    m_window = window;
    // Undo and redo in any window act on the collection. A text field that has the focus keeps
    // its own undo of the typing, as text fields do.
    auto* undoAction = new QAction(window);
    undoAction->setShortcuts(QKeySequence::Undo);
    undoAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(undoAction, &QAction::triggered, window, [this] { CBRunGuarded("Undo", [this] { undo(); }); });
    auto* redoAction = new QAction(window);
    redoAction->setShortcuts(QKeySequence::Redo);
    redoAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(redoAction, &QAction::triggered, window, [this] { CBRunGuarded("Redo", [this] { redo(); }); });
    window->addAction(undoAction);
    window->addAction(redoAction);
    windowDidLoad();
}

void CBWindowController::windowDidLoad()
{
}

// ---- Running and ending ----

int CBWindowController::showModal()
{
    prepareItemForBeginEdit();
    QDialog* modalWindow = window();
    keepOnScreen(modalWindow);
    CBDebugLog(QStringLiteral("Start runloop: %1").arg(description()));
    m_modalRunning = true;
    const std::weak_ptr<CBWindowController*> self = m_self;
    const int result = CBModalRunner::shared().runModal(modalWindow);
    if (self.expired())
        return result; // something deleted the controller during its own run
    m_modalRunning = false;
    CBDebugLog(QStringLiteral("Out of runloop: %1").arg(description()));
    return result;
}

void CBWindowController::commitWindow()
{
    commitEdits();
    prepareItemForEndEdit();
    dropFocusQuietly(m_window);
    if (m_window)
        m_window->hide();
    endWindow(CBModalResponseCommitted);
}

void CBWindowController::cancelWindow()
{
    prepareItemForEndEdit();
    dropFocusQuietly(m_window);
    if (m_window)
        m_window->hide();
    endWindow(CBModalResponseCancelled);
}

void CBWindowController::endWindow(int code)
{
    // A pop-up has neither and is only hidden.
    if (m_modalRunning)
        CBModalRunner::shared().stopModal(m_window, code);
    else if (m_sheetRunning)
        CBModalRunner::shared().endSheet(m_window, code);
}

void CBWindowController::stopModalWithCode(int code)
{
    if (m_modalRunning)
        CBModalRunner::shared().stopModal(m_window, code);
}

void CBWindowController::didEndSheet(int code)
{
    m_sheetRunning = false;
    if (m_delegate && !m_selector.isEmpty()) {
        if (m_delegate->respondsToSelector(m_selector))
            CBRunGuarded("Ending a sheet", [&] { m_delegate->performSelector(m_selector, {code}); });
        else
            CBDebugLog(QStringLiteral("%1 does not answer %2").arg(m_delegate->className(), m_selector));
    }
    // Not at once: the end may come from inside one of the window's own buttons.
    const std::weak_ptr<CBWindowController*> self = m_self;
    CBPerformAfterDelay(
        [self] {
            if (const std::shared_ptr<CBWindowController*> alive = self.lock())
                delete *alive;
        },
        0);
}

void CBWindowController::commitEdits()
{
    QWidget* focus = m_window ? m_window->focusWidget() : nullptr;
    QWidget* editor = focus ? editorFor(focus) : nullptr;
    if (!editor)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && !edit->hasAcceptableInput())
        return;
    // A cell's editor in a list or table hands its text to the view, which writes it through the
    // cell's delegate; the view does not listen to editingFinished.
    if (QWidget* viewport = editor->parentWidget())
        if (auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
            view && view->viewport() == viewport) {
            QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
            return;
        }
    // What a field says when the user leaves it; bindings write their value back on it.
    QMetaObject::invokeMethod(editor, "editingFinished", Qt::DirectConnection);
}

bool CBWindowController::prepareItemForBeginEdit()
{
    return true;
}

bool CBWindowController::prepareItemForEndEdit()
{
    return true;
}

bool CBWindowController::windowShouldClose()
{
    return true;
}

void CBWindowController::windowWillClose()
{
    CBDebugLog(QStringLiteral("windowWillClose: %1").arg(description()));
}

CBUndoManager* CBWindowController::windowWillReturnUndoManager() const
{
    return CBApplication::sharedApplication()->mainDocumentUndoManager();
}

void CBWindowController::undo()
{
    CBUndoManager* undoManager = windowWillReturnUndoManager();
    if (undoManager && undoManager->canUndo())
        undoManager->undo();
}

void CBWindowController::redo()
{
    CBUndoManager* undoManager = windowWillReturnUndoManager();
    if (undoManager && undoManager->canRedo())
        undoManager->redo();
}

// ---- Positioning ----

void CBWindowController::centerOnMainWindow()
{
    if (QWidget* main = mainWindowOrLog())
        window()->move(alignedOrigin(main->frameGeometry(), window()->frameGeometry()));
}

void CBWindowController::centerBottomOnMainWindow()
{
    if (QWidget* main = mainWindowOrLog())
        window()->move(alignedOrigin(main->frameGeometry(), window()->frameGeometry()) + QPoint(0, 200));
}

void CBWindowController::centerPanelInCurrentWindow(QWidget* panel)
{
    if (!m_window) {
        CBDebugLog(QStringLiteral("There is no main window"));
        return;
    }
    if (panel)
        panel->move(alignedOrigin(m_window->frameGeometry(), panel->frameGeometry()));
}

void CBWindowController::centerWindowInCurrentWindow(QWidget* window)
{
    centerPanelInCurrentWindow(window);
}

void CBWindowController::showOnMainWindowWithOrigin(const QPoint& origin)
{
    if (mainWindowOrLog())
        window()->move(origin);
}
