#pragma once

// Every wait for a person (modal window, sheet, alert, open or save panel) goes through this one
// runner. This is its interface; the window layer supplies the widget runner and installs it. A
// modal run nests the event loop, so timers, queued calls and network replies keep being
// delivered while the window is up. Tests switch the runner to scripted mode and queue the answers,
// so a whole path runs with no person and no real loop.
//
// Main thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Result codes of a modal window or sheet. Subclasses may end a run with codes of their own.
inline constexpr int CBModalResponseCommitted = 1;
inline constexpr int CBModalResponseCancelled = 0;
inline constexpr int CBModalResponseClosed = -1002;

// Alert return codes: the first, second and third button.
inline constexpr int CBAlertFirstButtonReturn = 1000;
inline constexpr int CBAlertSecondButtonReturn = 1001;
inline constexpr int CBAlertThirdButtonReturn = 1002;

// Answers of a question (see runQuestion): default, alternate and other button.
inline constexpr int CBAlertDefaultReturn = 1;
inline constexpr int CBAlertAlternateReturn = 0;
inline constexpr int CBAlertOtherReturn = -1;

enum class CBAlertStyle { Informational, Warning, Critical };

struct CBAlert
{
    QString messageText;
    QString informativeText;
    // At most three; the first is the default (Return). Escape presses "Cancel", else "No", else a
    // lone button. None means one "OK".
    QStringList buttons;
    CBAlertStyle style = CBAlertStyle::Warning;
    bool showsSuppressionButton = false;
    QString suppressionButtonTitle; // empty: "Do not show this message again"
};

struct CBPanelOptions
{
    QString title;
    QString message;
    QString prompt;             // text of the confirm button
    QString directory;          // start folder; empty: the dialog's own choice
    QStringList allowedFileTypes; // extensions without the dot; empty: any file
    bool canChooseFiles = true;
    bool canChooseDirectories = false; // with files as well, only files can be chosen
    bool canCreateDirectories = true;
    bool allowsMultipleSelection = false;
    QString nameFieldStringValue; // proposed name of a save panel
};

enum class CBModalWaitKind { Window, Alert, OpenPanel, SavePanel };

// One wait as the runner saw it: window title, alert message text or panel title (else message).
struct CBModalWait
{
    CBModalWaitKind kind = CBModalWaitKind::Window;
    QString title;
    QString text; // an alert's informative text
    bool sheet = false;
    QString failure; // scripted mode: why no answer could be given; empty when answered
};

// What a server's reply says, fit for an alert (and for the lists beside it): its text without
// markup, line breaks, runs of white space or characters that cannot be shown, cut to a few
// hundred characters. A reply that is mostly not text becomes a sentence saying it could not
// be read. Whenever something was left out, the whole reply goes to the system log, headed by
// `what` (the exchange it answered). Empty stays empty. Every alert that shows a server's words
// takes them through here, so no reply can make a window taller than the screen.
QString CBAlertTextForReply(const QString& reply, const QString& what = {});

class CBModalRunner
{
public:
    // A scripted answer to a modal window or sheet: it may fill the window's widgets and press its
    // buttons, and answers the code. When the window ends itself meanwhile (stopModal, endSheet,
    // QDialog::done, close), that ending wins and the returned code is not used.
    using WindowAnswer = std::function<int(QWidget* window)>;

    // The program's runner, installed by the window layer. Asking before one is installed is a
    // programming error ("NoModalRunner").
    static CBModalRunner& shared();
    static void setShared(CBModalRunner* runner);

    CBModalRunner() = default;
    virtual ~CBModalRunner();
    CBModalRunner(const CBModalRunner&) = delete;
    CBModalRunner& operator=(const CBModalRunner&) = delete;

    // Modal windows. The window is shown application-modal until stopModal, QDialog::done (its
    // result is the code: accept 1, reject 0) or a close by the user (CBModalResponseClosed); it is
    // hidden again when the run ends.
    virtual int runModal(QWidget* window) = 0;
    virtual void stopModal(QWidget* window, int code) = 0;
    // The innermost window running modally, or null.
    virtual QWidget* currentModalWindow() const = 0;

    // Sheets: `sheet` is shown window-modal over `parent`'s window (a child window of it while up)
    // until endSheet, QDialog::done or a close (CBModalResponseClosed). `didEnd` runs once with the
    // code: inside endSheet when that ends it, otherwise from the event loop. It may be empty.
    virtual void beginSheet(QWidget* sheet, QWidget* parent, std::function<void(int code)> didEnd) = 0;
    virtual void endSheet(QWidget* sheet, int code) = 0;

    // Alerts answer CBAlertFirstButtonReturn and up. `suppressionChecked` receives the state of the
    // suppression check box.
    virtual int runAlert(const CBAlert& alert, QWidget* parent = nullptr, bool* suppressionChecked = nullptr) = 0;
    virtual void beginAlertSheet(const CBAlert& alert, QWidget* parent,
                                 std::function<void(int code, bool suppressionChecked)> didEnd) = 0;
    // A question with a default, an alternate and an optional other button: answers
    // CBAlertDefaultReturn (1), CBAlertAlternateReturn (0) or CBAlertOtherReturn (-1).
    virtual int runQuestion(const QString& messageText, const QString& informativeText,
                            const QString& defaultButton, const QString& alternateButton,
                            const QString& otherButton = {}, QWidget* parent = nullptr) = 0;
    static int questionReturn(int alertReturn);

    // Open and save panels answer the chosen paths; an empty list (save: an empty path) on cancel.
    virtual QStringList runOpenPanel(const CBPanelOptions& options, QWidget* parent = nullptr) = 0;
    virtual QString runSavePanel(const CBPanelOptions& options, QWidget* parent = nullptr) = 0;
    virtual void beginOpenPanelSheet(const CBPanelOptions& options, QWidget* parent,
                                     std::function<void(const QStringList& paths)> didEnd) = 0;
    virtual void beginSavePanelSheet(const CBPanelOptions& options, QWidget* parent,
                                     std::function<void(const QString& path)> didEnd) = 0;

    // Scripted mode. Switching either way drops queued answers and the log. Each wait takes the
    // next answer in queue order; a wait whose next answer is of another kind, or that finds none,
    // is a failure: it is logged with the reason, warned about, and answered "closed"
    // (CBModalResponseClosed for windows, CBModalResponseCancelled for alerts, nothing for panels).
    // Windows are shown while their answer runs, so it can work them as a person would. Sheets take
    // their answer when they begin; the answer and then the end callback run from the event loop,
    // never inside beginSheet, in the order the sheets began (a sheet that the answer closes or
    // ends through QDialog::done ends one turn of the loop later).
    virtual void setScripted(bool scripted) = 0;
    virtual bool isScripted() const = 0;
    virtual void answerWindow(WindowAnswer answer) = 0;
    virtual void answerAlert(int code, bool suppressionChecked = false) = 0;
    virtual void answerPanel(const QStringList& paths) = 0; // empty: cancel
    virtual void answerPanelCancel() = 0;

    // The waits since scripted mode was last switched on (nothing is logged in real mode).
    virtual QList<CBModalWait> waits() const = 0;
    virtual QList<CBModalWait> failedWaits() const = 0;
    virtual int pendingAnswerCount() const = 0;
    // Empty when every wait was answered and no answer is left over; otherwise says what went wrong.
    virtual QString scriptProblems() const = 0;
    // Processes events until every queued sheet answer and sheet end callback has run.
    virtual void deliverPendingSheets() = 0;
};
