#pragma once

// The base of every window controller apart from the main window's: dialogs, editors, pop-ups,
// progress and tool windows. A controller owns one Qt dialog window, made on first use; a
// subclass builds its widgets in windowDidLoad (outlets are member pointers, actions member
// functions). It runs as an application-modal window (showModal), as a sheet on another window,
// or as a free pop-up, and ends with commit (1) or cancel (0). Every wait goes through
// CBModalRunner, whose nested event loop keeps timers and network replies coming while the window
// is up. Main thread only.
//
// Subclasses register with CB_REGISTER_CLASS(CBFoo, CBWindowController) so the factories can make
// them by class name.

#include "platform/CBObject.h"

#include <QPointer>
#include <QString>
#include <memory>

class CBDocument;
class CBUndoManager;
class QDialog;
class QPoint;
class QWidget;

class CBWindowController : public CBObject
{
    CB_OBJECT(CBWindowController)

public:
    CBWindowController();
    ~CBWindowController() override;

    // ---- Factories by class name ----
    // Each answers null (with a debug line) for a name that is not a registered window
    // controller that can be made.

    // Whether `className` names a registered window controller that can be made.
    static bool canMakeWindowWithSubClass(const QString& className);
    // A controller that runs modally, owned by the caller until its run has returned. The caller
    // sets the root document, loads and places the window, then calls showModal.
    static std::unique_ptr<CBWindowController> modalWindowWithSubClass(const QString& className);
    // The same for a pop-up that its owner shows and closes.
    static std::unique_ptr<CBWindowController> nonModalPopupWindowWithSubClass(const QString& className);
    // Makes the controller, sets the title when one is given and the root document, and answers
    // its modal run's result (CBModalResponseClosed when the class cannot be made).
    static int beginModalWindowWithSubClass(const QString& className, CBDocument* document, const QString& title);
    // Makes the controller and begins its window as a sheet on `parentWindow`. When the sheet
    // ends, `endSelector` (one argument: the result code) is sent to `delegate`, and then the
    // controller deletes itself. The answer lives until then; the delegate must outlive the sheet.
    static CBWindowController* beginSheetWindowWithSubClass(const QString& className, QWidget* parentWindow,
                                                            CBDocument* document, CBObject* delegate,
                                                            const QString& endSelector);

    // ---- The window ----

    // Made, with its widgets, on first use (and again should something have destroyed it).
    QDialog* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    void loadWindow();

    // ---- Running and ending ----

    // Runs the window application-modally: 1 committed, 0 cancelled, CBModalResponseClosed when
    // the window was closed, or a code of the subclass (stopModalWithCode).
    int showModal();
    // Ends the window with 1: commitEdits, prepareItemForEndEdit, hide, then the modal run or the
    // sheet ends. A pop-up is only hidden.
    virtual void commitWindow();
    // Ends the window with 0 without commitEdits: text still being typed in a field is dropped,
    // never written back.
    virtual void cancelWindow();

    // Hooks. commitEdits (run first by commit) ends the editing of the field that has the focus,
    // so the field hands its text over; subclasses write their values back here.
    virtual void commitEdits();
    // Run before a modal run or a sheet starts; the answer is not used by the base.
    virtual bool prepareItemForBeginEdit();
    // Run by commit and cancel before the window is hidden; the answer is not used by the base.
    virtual bool prepareItemForEndEdit();
    // Asked when the window is about to close (close button, or close() by code); false keeps
    // it up (an edit screen keeps it up and cancels its edit instead).
    virtual bool windowShouldClose();
    // The window is closing (close button, or close() by code).
    virtual void windowWillClose();
    // The undo manager undo and redo in the window act on: the open collection's, null while
    // none is open.
    virtual CBUndoManager* windowWillReturnUndoManager() const;
    // Undo and redo in the window (the standard shortcuts); nothing while there is nothing to do.
    void undo();
    void redo();

    // ---- Positioning ----
    // The window keeps its size; tops line up and the window is centred across (half a point
    // rounded away from zero). Without the reference window nothing moves (debug line).

    // Against the application's main window.
    void centerOnMainWindow();
    // The same, 200 points lower.
    void centerBottomOnMainWindow();
    // Moves `panel` (or `window`) against this controller's window.
    void centerPanelInCurrentWindow(QWidget* panel);
    void centerWindowInCurrentWindow(QWidget* window);
    // Moves this window's top left to `origin`, only while there is a main window.
    void showOnMainWindowWithOrigin(const QPoint& origin);

    // ---- Accessors (plain, not owning) ----

    CBObject* delegate() const { return m_delegate; }
    void setDelegate(CBObject* delegate) { m_delegate = delegate; }
    // The end selector of a sheet, sent to the delegate.
    const QString& selector() const { return m_selector; }
    void setSelector(const QString& selector) { m_selector = selector; }
    // Set by the modal factories. How a window ends follows what actually runs (a modal run, a
    // sheet), so a controller made without a factory ends correctly too.
    bool ranAsModal() const { return m_ranAsModal; }
    void setRanAsModal(bool ranAsModal) { m_ranAsModal = ranAsModal; }
    CBDocument* rootDocument() const { return m_rootDocument; }
    // Virtual: an edit screen begins its first item edit when it gets its document.
    virtual void setRootDocument(CBDocument* document) { m_rootDocument = document; }

protected:
    // Builds the window's widgets into window(); the base adds none.
    virtual void windowDidLoad();
    // Ends the modal run in progress with a code of the subclass.
    void stopModalWithCode(int code);

private:
    static std::unique_ptr<CBWindowController> make(const QString& className, bool modal);
    // The end of the window with `code`: the modal run or the sheet, whichever runs.
    void endWindow(int code);
    void didEndSheet(int code);
    QString description() const;

    QPointer<QDialog> m_window;
    CBObject* m_delegate = nullptr;
    QString m_selector;
    bool m_ranAsModal = false;
    CBDocument* m_rootDocument = nullptr;
    bool m_modalRunning = false;
    bool m_sheetRunning = false;
    // The sheet's end handler and the deferred self-deletion reach the controller through this,
    // so they find nothing once it is gone.
    std::shared_ptr<CBWindowController*> m_self;
};
