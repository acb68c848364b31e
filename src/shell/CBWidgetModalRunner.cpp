#include "shell/CBWidgetModalRunner.h"

#include "platform/CBObject.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBExportTarget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace {

enum class AnswerType { Window, Alert, Panel };

struct Answer
{
    AnswerType type = AnswerType::Window;
    CBModalRunner::WindowAnswer window;
    int code = CBModalResponseCancelled;
    bool suppressionChecked = false;
    QStringList paths;
};

const char* answerTypeName(AnswerType type)
{
    switch (type) {
    case AnswerType::Window: return "a window";
    case AnswerType::Alert: return "an alert";
    case AnswerType::Panel: return "a panel";
    }
    return "?";
}

const char* waitKindName(CBModalWaitKind kind)
{
    switch (kind) {
    case CBModalWaitKind::Window: return "window";
    case CBModalWaitKind::Alert: return "alert";
    case CBModalWaitKind::OpenPanel: return "open panel";
    case CBModalWaitKind::SavePanel: return "save panel";
    }
    return "?";
}

AnswerType answerTypeFor(CBModalWaitKind kind)
{
    switch (kind) {
    case CBModalWaitKind::Window: return AnswerType::Window;
    case CBModalWaitKind::Alert: return AnswerType::Alert;
    case CBModalWaitKind::OpenPanel:
    case CBModalWaitKind::SavePanel: return AnswerType::Panel;
    }
    return AnswerType::Window;
}

QString panelWaitTitle(const CBPanelOptions& options)
{
    if (!options.title.isEmpty())
        return options.title;
    if (!options.message.isEmpty())
        return options.message;
    return options.prompt;
}

// One window waiting for a person: a modal run or a sheet.
struct Session
{
    QPointer<QWidget> window;
    bool sheet = false;
    std::function<void(int)> didEnd;
    QEventLoop* loop = nullptr;
    bool ended = false;
    bool delivered = false;
    // Set by a close request; the hide that follows an accepted close is what ends the session.
    bool closing = false;
    int code = CBModalResponseClosed;
    Qt::WindowModality oldModality = Qt::NonModal;
    bool reparented = false;
    QPointer<QWidget> oldParent;
    Qt::WindowFlags oldFlags;
    QList<QMetaObject::Connection> connections;
};

using SessionPtr = std::shared_ptr<Session>;

// An alert's message box with its buttons in the order the caller gave them.
struct AlertBox
{
    QMessageBox* box = nullptr;
    QList<QAbstractButton*> buttons;
    QCheckBox* suppression = nullptr;
};

// Qt sizes a message box to its shortest layout and counts only a bare title, so the window
// manager elides the title and a sentence breaks every few words. The text column is made as wide
// as the longest line, up to the line length of a usual desktop dialog (some eighty characters), and
// the box wide enough for the title beside the title bar's icon and buttons. Window managers draw
// the title bold, with an icon and up to three buttons and their padding beside it: about ten
// lines' height in all (measured under openbox, whose bar is among the most crowded).
void fitAlertToItsText(QMessageBox* box)
{
    auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QLabel* column = informative && !informative->text().isEmpty() ? informative : message;
    if (!column || !box->layout())
        return;
    const QFontMetrics text(column->font());
    const int longestLine = 80 * text.averageCharWidth();
    int width = 0;
    for (const QLabel* label : {message, informative})
        if (label)
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                // A character's room more: the label's wrapping counts in fractions of a pixel.
                width = std::max(width, std::min(text.horizontalAdvance(line) + text.averageCharWidth(), longestLine));

    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    const QScreen* screen = box->screen();
    // Within half the screen, where Qt keeps a message box that wraps its text.
    const int roomy = screen ? screen->availableGeometry().width() / 2 : 500;
    const int titleWidth = std::min(title.horizontalAdvance(box->windowTitle()) + 10 * title.height(), roomy);
    const auto boxWidthFor = [box, column](int columnWidth) {
        column->setMinimumWidth(columnWidth);
        box->layout()->invalidate();
        return box->layout()->totalMinimumSize().width();
    };
    width = std::min(width, roomy);
    if (boxWidthFor(width) < titleWidth) {
        // With the column as wide as the title, the column is what sets the box's width, and
        // the rest (icon, margins) is what it adds.
        const int besideColumn = boxWidthFor(titleWidth) - titleWidth;
        boxWidthFor(std::max(width, titleWidth - besideColumn));
    }
}

AlertBox makeAlertBox(const CBAlert& alert, QWidget* parent)
{
    AlertBox result;
    result.box = new QMessageBox(parent);
    QMessageBox* box = result.box;
    switch (alert.style) {
    case CBAlertStyle::Informational: box->setIcon(QMessageBox::Information); break;
    case CBAlertStyle::Warning: box->setIcon(QMessageBox::Warning); break;
    case CBAlertStyle::Critical: box->setIcon(QMessageBox::Critical); break;
    }
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    QStringList titles = alert.buttons.mid(0, 3);
    if (alert.buttons.size() > 3)
        qWarning("CBModalRunner: alert \"%s\" has more than three buttons; the rest are dropped",
                 qPrintable(alert.messageText));
    if (titles.isEmpty())
        titles << QStringLiteral("OK");
    // Escape presses "Cancel", else "No", else a lone button; never a button that goes ahead, so
    // that Escape on "No" (default) / "Yes" cannot confirm. Roles are chosen so that Qt does not
    // pick an Escape button of its own.
    qsizetype escape = titles.size() == 1 ? 0 : titles.indexOf(QStringLiteral("Cancel"));
    if (escape < 0)
        escape = titles.indexOf(QStringLiteral("No"));
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QMessageBox::ButtonRole role = i == escape ? QMessageBox::RejectRole
                                             : i == 0    ? QMessageBox::AcceptRole
                                                         : QMessageBox::ActionRole;
        result.buttons << box->addButton(titles.at(i), role);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(result.buttons.first()));
    if (escape >= 0)
        box->setEscapeButton(result.buttons.at(escape));
    if (alert.showsSuppressionButton) {
        result.suppression = new QCheckBox(alert.suppressionButtonTitle.isEmpty()
                                               ? QStringLiteral("Do not show this message again")
                                               : alert.suppressionButtonTitle);
        box->setCheckBox(result.suppression);
    }
    // Named, so that the width can allow for what the window manager shows.
    box->setWindowTitle(QApplication::applicationDisplayName());
    fitAlertToItsText(box);
    return result;
}

// The alert code of the button pressed; without one, the code the run ended with.
int alertCode(const QList<QAbstractButton*>& buttons, QAbstractButton* clicked, int runCode)
{
    const qsizetype index = buttons.indexOf(clicked);
    return index >= 0 ? CBAlertFirstButtonReturn + int(index) : runCode;
}

// The folder the last panel was confirmed in, for the next panel that names none.
QString& lastPanelFolder()
{
    static QString folder;
    return folder;
}

// Where a panel that names no folder opens: the last one used, else the collections folder, else
// the Desktop or the documents folder; never the process's working folder.
QString defaultPanelFolder()
{
    if (!lastPanelFolder().isEmpty() && QFileInfo(lastPanelFolder()).isDir())
        return lastPanelFolder();
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    const QString collections = delegate ? delegate->collectionsFolder() : QString();
    return !collections.isEmpty() && QFileInfo(collections).isDir() ? collections : CBExportTarget::proposedFolder();
}

void rememberPanelFolder(const QStringList& chosen)
{
    if (!chosen.isEmpty())
        lastPanelFolder() = QFileInfo(chosen.first()).absolutePath();
}

QFileDialog* makePanel(const CBPanelOptions& options, QWidget* parent, bool save)
{
    auto* panel = new QFileDialog(parent);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setDirectory(options.directory.isEmpty() ? defaultPanelFolder() : options.directory);
    if (!options.prompt.isEmpty())
        panel->setLabelText(QFileDialog::Accept, options.prompt);
    if (!options.canCreateDirectories)
        panel->setOption(QFileDialog::ReadOnly);
    if (save) {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setFileMode(QFileDialog::AnyFile);
        if (!options.allowedFileTypes.isEmpty())
            panel->setDefaultSuffix(options.allowedFileTypes.first());
        if (!options.nameFieldStringValue.isEmpty())
            panel->selectFile(options.nameFieldStringValue);
    } else if (options.canChooseDirectories && !options.canChooseFiles) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
    } else {
        panel->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    // After the mode: the folder mode puts a title of its own ("Find Directory") in place.
    if (!options.title.isEmpty())
        panel->setWindowTitle(options.title);
    if (!options.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& type : options.allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        panel->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (!options.message.isEmpty()) {
        // The widget-based dialog lays itself out in a grid; the message goes below it.
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
            auto* label = new QLabel(options.message, panel);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return panel;
}

} // namespace

struct CBWidgetModalRunner::Private : QObject
{
    std::vector<SessionPtr> active; // in the order they began
    bool scripted = false;
    std::deque<Answer> answers;
    QList<CBModalWait> log;
    int pendingDeliveries = 0;

    // The innermost session of the window; an ended one only with `includeEnded` (its end may
    // still be on its way).
    SessionPtr find(const QObject* window, bool includeEnded = false) const
    {
        for (auto it = active.rbegin(); it != active.rend(); ++it)
            if ((includeEnded || !(*it)->ended) && (*it)->window == window)
                return *it;
        return {};
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            if (SessionPtr s = find(watched)) {
                s->closing = true;
                // A refused close leaves the window up; forget it once the event has been handled.
                std::weak_ptr<Session> weak = s;
                QTimer::singleShot(0, this, [weak] {
                    if (SessionPtr s = weak.lock())
                        s->closing = false;
                });
            }
        } else if (event->type() == QEvent::Hide) {
            SessionPtr s = find(watched);
            if (s && s->closing)
                markEnded(s, CBModalResponseClosed);
        }
        return false;
    }

    // Records the end; a modal loop leaves, a sheet's end is delivered from the event loop, since
    // this may run inside the window's own event handling.
    void markEnded(const SessionPtr& s, int code)
    {
        if (s->ended)
            return;
        s->ended = true;
        s->code = code;
        if (s->loop)
            s->loop->exit();
        if (s->sheet)
            queue([this, s] { deliverSheet(s); });
    }

    void queue(std::function<void()> work)
    {
        ++pendingDeliveries;
        QMetaObject::invokeMethod(
            this,
            [this, work = std::move(work)] {
                --pendingDeliveries;
                CBRunGuarded("Delivering the end of a sheet", work);
            },
            Qt::QueuedConnection);
    }

    SessionPtr start(QWidget* window, bool sheet, QWidget* parent)
    {
        auto s = std::make_shared<Session>();
        s->window = window;
        s->sheet = sheet;
        s->oldModality = window->windowModality();
        if (window->isVisible())
            window->hide(); // modality changes only take effect on the next show
        if (sheet && parent) {
            QWidget* top = parent->window();
            if (window->parentWidget() != top || !window->isWindow()) {
                s->reparented = true;
                s->oldParent = window->parentWidget();
                s->oldFlags = window->windowFlags();
                window->setParent(top, (s->oldFlags & ~Qt::WindowType_Mask) | Qt::Dialog);
            }
        }
        window->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
        window->installEventFilter(this);
        std::weak_ptr<Session> weak = s;
        s->connections << connect(window, &QObject::destroyed, this, [this, weak] {
            if (SessionPtr s = weak.lock()) {
                s->window = nullptr;
                markEnded(s, CBModalResponseClosed);
            }
        });
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            s->connections << connect(dialog, &QDialog::finished, this, [this, weak](int result) {
                if (SessionPtr s = weak.lock())
                    markEnded(s, result);
            });
        }
        active.push_back(s);
        window->show();
        window->activateWindow();
        return s;
    }

    // Hides the window and gives back its modality and parent.
    void teardown(const SessionPtr& s)
    {
        for (const auto& connection : std::as_const(s->connections))
            disconnect(connection);
        s->connections.clear();
        std::erase(active, s);
        QWidget* window = s->window;
        if (!window)
            return;
        window->removeEventFilter(this);
        window->hide();
        window->setWindowModality(s->oldModality);
        if (s->reparented)
            window->setParent(s->oldParent, s->oldFlags);
    }

    void deliverSheet(const SessionPtr& s)
    {
        if (s->delivered)
            return;
        s->delivered = true;
        teardown(s);
        if (s->didEnd)
            s->didEnd(s->code);
    }

    // Scripted mode: the next answer when it fits the wait, logging the wait either way.
    std::optional<Answer> take(CBModalWaitKind kind, const QString& title, bool sheet, const QString& text = {})
    {
        CBModalWait wait;
        wait.kind = kind;
        wait.title = title;
        wait.text = text;
        wait.sheet = sheet;
        std::optional<Answer> answer;
        const AnswerType need = answerTypeFor(kind);
        if (answers.empty()) {
            wait.failure = QStringLiteral("no answer queued");
        } else if (answers.front().type != need) {
            wait.failure = QStringLiteral("the next answer is for %1")
                               .arg(QLatin1String(answerTypeName(answers.front().type)));
        } else {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        if (!wait.failure.isEmpty())
            qWarning("CBModalRunner: unanswered %s%s \"%s\": %s", waitKindName(kind),
                     sheet ? " sheet" : "", qPrintable(title), qPrintable(wait.failure));
        log << wait;
        return answer;
    }
};

CBWidgetModalRunner& CBWidgetModalRunner::instance()
{
    static CBWidgetModalRunner runner;
    return runner;
}

namespace {
// The window layer is linked whole, so the runner is there before main() runs.
const bool s_installed = [] {
    CBWidgetModalRunner::setShared(&CBWidgetModalRunner::instance());
    return true;
}();
} // namespace

CBWidgetModalRunner::CBWidgetModalRunner() : d(std::make_unique<Private>()) {}

CBWidgetModalRunner::~CBWidgetModalRunner() = default;

int CBWidgetModalRunner::runModal(QWidget* window)
{
    if (!window) {
        qWarning("CBModalRunner: runModal without a window");
        return CBModalResponseClosed;
    }
    if (d->find(window)) {
        qWarning("CBModalRunner: window \"%s\" is already waiting", qPrintable(window->windowTitle()));
        return CBModalResponseClosed;
    }
    std::optional<Answer> answer;
    if (d->scripted)
        answer = d->take(CBModalWaitKind::Window, window->windowTitle(), false);
    SessionPtr s = d->start(window, false, nullptr);
    if (!d->scripted) {
        QEventLoop loop;
        s->loop = &loop;
        if (!s->ended)
            loop.exec();
        s->loop = nullptr;
    } else {
        int code = CBModalResponseClosed;
        if (answer && answer->window)
            code = answer->window(window);
        if (code == CBModalResponseLeftUp)
            code = CBModalResponseClosed; // a modal run has no loop to stay up in
        d->markEnded(s, code);
    }
    d->teardown(s);
    return s->code;
}

void CBWidgetModalRunner::stopModal(QWidget* window, int code)
{
    SessionPtr s = d->find(window, true);
    if (!s || s->sheet) {
        qWarning("CBModalRunner: stopModal for a window that is not running modally");
        return;
    }
    d->markEnded(s, code); // a run that has already ended keeps its code
}

QWidget* CBWidgetModalRunner::currentModalWindow() const
{
    for (auto it = d->active.rbegin(); it != d->active.rend(); ++it)
        if (!(*it)->sheet && !(*it)->ended)
            return (*it)->window;
    return nullptr;
}

void CBWidgetModalRunner::beginSheet(QWidget* sheet, QWidget* parent, std::function<void(int code)> didEnd)
{
    if (!sheet) {
        qWarning("CBModalRunner: beginSheet without a window");
        return;
    }
    if (d->find(sheet)) {
        qWarning("CBModalRunner: sheet \"%s\" is already up", qPrintable(sheet->windowTitle()));
        return;
    }
    std::optional<Answer> answer;
    if (d->scripted)
        answer = d->take(CBModalWaitKind::Window, sheet->windowTitle(), true);
    SessionPtr s = d->start(sheet, true, parent);
    s->didEnd = std::move(didEnd);
    if (!d->scripted)
        return;
    d->queue([this, s, answer = std::move(answer)] {
        if (s->ended)
            return;
        int code = CBModalResponseClosed;
        if (answer && answer->window && s->window)
            code = answer->window(s->window);
        if (code == CBModalResponseLeftUp)
            return;
        if (!s->ended) {
            s->ended = true;
            s->code = code;
            d->deliverSheet(s);
        }
    });
}

void CBWidgetModalRunner::endSheet(QWidget* sheet, int code)
{
    SessionPtr s = d->find(sheet, true);
    if (!s || !s->sheet) {
        qWarning("CBModalRunner: endSheet for a window that is not a sheet");
        return;
    }
    if (s->ended)
        return; // closed by the user already; that end is on its way
    s->ended = true;
    s->code = code;
    d->deliverSheet(s);
}

int CBWidgetModalRunner::runAlert(const CBAlert& alert, QWidget* parent, bool* suppressionChecked)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::Alert, alert.messageText, false, alert.informativeText);
        if (suppressionChecked)
            *suppressionChecked = answer && answer->suppressionChecked;
        return answer ? answer->code : CBModalResponseCancelled;
    }
    AlertBox alertBox = makeAlertBox(alert, parent);
    // Guarded: the parent may take the box with it while it is up.
    QPointer<QMessageBox> box = alertBox.box;
    QPointer<QCheckBox> suppression = alertBox.suppression;
    const int runCode = runModal(box);
    if (suppressionChecked)
        *suppressionChecked = suppression && suppression->isChecked();
    const int code = alertCode(alertBox.buttons, box ? box->clickedButton() : nullptr, runCode);
    delete box.data();
    return code;
}

void CBWidgetModalRunner::beginAlertSheet(const CBAlert& alert, QWidget* parent,
                                    std::function<void(int code, bool suppressionChecked)> didEnd)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::Alert, alert.messageText, true, alert.informativeText);
        d->queue([answer = std::move(answer), didEnd = std::move(didEnd)] {
            if (didEnd)
                didEnd(answer ? answer->code : CBModalResponseCancelled,
                       answer && answer->suppressionChecked);
        });
        return;
    }
    AlertBox alertBox = makeAlertBox(alert, parent ? parent->window() : nullptr);
    QPointer<QMessageBox> box = alertBox.box;
    QPointer<QCheckBox> suppression = alertBox.suppression;
    beginSheet(alertBox.box, parent,
               [box, suppression, buttons = alertBox.buttons, didEnd = std::move(didEnd)](int code) {
                   const int result = alertCode(buttons, box ? box->clickedButton() : nullptr, code);
                   const bool checked = suppression && suppression->isChecked();
                   if (box)
                       box->deleteLater();
                   if (didEnd)
                       didEnd(result, checked);
               });
}

int CBWidgetModalRunner::runQuestion(const QString& messageText, const QString& informativeText,
                               const QString& defaultButton, const QString& alternateButton,
                               const QString& otherButton, QWidget* parent)
{
    CBAlert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.buttons << defaultButton << alternateButton;
    if (!otherButton.isEmpty())
        alert.buttons << otherButton;
    return questionReturn(runAlert(alert, parent));
}

QStringList CBWidgetModalRunner::runOpenPanel(const CBPanelOptions& options, QWidget* parent)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::OpenPanel, panelWaitTitle(options), false);
        return answer ? answer->paths : QStringList();
    }
    QPointer<QFileDialog> panel = makePanel(options, parent, false);
    const bool accepted = runModal(panel) == QDialog::Accepted && panel;
    const QStringList paths = accepted ? panel->selectedFiles() : QStringList();
    delete panel.data();
    rememberPanelFolder(paths);
    return paths;
}

QString CBWidgetModalRunner::runSavePanel(const CBPanelOptions& options, QWidget* parent)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::SavePanel, panelWaitTitle(options), false);
        return answer ? answer->paths.value(0) : QString();
    }
    QPointer<QFileDialog> panel = makePanel(options, parent, true);
    const bool accepted = runModal(panel) == QDialog::Accepted && panel;
    const QString path = accepted ? panel->selectedFiles().value(0) : QString();
    delete panel.data();
    if (!path.isEmpty())
        rememberPanelFolder({path});
    return path;
}

void CBWidgetModalRunner::beginOpenPanelSheet(const CBPanelOptions& options, QWidget* parent,
                                        std::function<void(const QStringList& paths)> didEnd)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::OpenPanel, panelWaitTitle(options), true);
        d->queue([answer = std::move(answer), didEnd = std::move(didEnd)] {
            if (didEnd)
                didEnd(answer ? answer->paths : QStringList());
        });
        return;
    }
    QPointer<QFileDialog> panel = makePanel(options, parent ? parent->window() : nullptr, false);
    beginSheet(panel, parent, [panel, didEnd = std::move(didEnd)](int code) {
        const QStringList paths = panel && code == QDialog::Accepted ? panel->selectedFiles() : QStringList();
        if (panel)
            panel->deleteLater();
        rememberPanelFolder(paths);
        if (didEnd)
            didEnd(paths);
    });
}

void CBWidgetModalRunner::beginSavePanelSheet(const CBPanelOptions& options, QWidget* parent,
                                        std::function<void(const QString& path)> didEnd)
{
    if (d->scripted) {
        std::optional<Answer> answer = d->take(CBModalWaitKind::SavePanel, panelWaitTitle(options), true);
        d->queue([answer = std::move(answer), didEnd = std::move(didEnd)] {
            if (didEnd)
                didEnd(answer ? answer->paths.value(0) : QString());
        });
        return;
    }
    QPointer<QFileDialog> panel = makePanel(options, parent ? parent->window() : nullptr, true);
    beginSheet(panel, parent, [panel, didEnd = std::move(didEnd)](int code) {
        const QString path = panel && code == QDialog::Accepted ? panel->selectedFiles().value(0) : QString();
        if (panel)
            panel->deleteLater();
        if (!path.isEmpty())
            rememberPanelFolder({path});
        if (didEnd)
            didEnd(path);
    });
}

void CBWidgetModalRunner::setScripted(bool scripted)
{
    d->scripted = scripted;
    d->answers.clear();
    d->log.clear();
}

bool CBWidgetModalRunner::isScripted() const
{
    return d->scripted;
}

void CBWidgetModalRunner::answerWindow(WindowAnswer answer)
{
    Answer a;
    a.type = AnswerType::Window;
    a.window = std::move(answer);
    d->answers.push_back(std::move(a));
}

void CBWidgetModalRunner::answerAlert(int code, bool suppressionChecked)
{
    Answer a;
    a.type = AnswerType::Alert;
    a.code = code;
    a.suppressionChecked = suppressionChecked;
    d->answers.push_back(std::move(a));
}

void CBWidgetModalRunner::answerPanel(const QStringList& paths)
{
    Answer a;
    a.type = AnswerType::Panel;
    a.paths = paths;
    d->answers.push_back(std::move(a));
}

void CBWidgetModalRunner::answerPanelCancel()
{
    answerPanel({});
}

QList<CBModalWait> CBWidgetModalRunner::waits() const
{
    return d->log;
}

QList<CBModalWait> CBWidgetModalRunner::failedWaits() const
{
    QList<CBModalWait> failed;
    for (const CBModalWait& wait : std::as_const(d->log))
        if (!wait.failure.isEmpty())
            failed << wait;
    return failed;
}

int CBWidgetModalRunner::pendingAnswerCount() const
{
    return int(d->answers.size());
}

QString CBWidgetModalRunner::scriptProblems() const
{
    QStringList problems;
    for (const CBModalWait& wait : failedWaits())
        problems << QStringLiteral("unanswered %1%2 \"%3\": %4")
                        .arg(QLatin1String(waitKindName(wait.kind)),
                             wait.sheet ? QStringLiteral(" sheet") : QString(), wait.title, wait.failure);
    for (const Answer& answer : d->answers)
        problems << QStringLiteral("unused answer for %1").arg(QLatin1String(answerTypeName(answer.type)));
    return problems.join(QLatin1Char('\n'));
}

void CBWidgetModalRunner::deliverPendingSheets()
{
    while (d->pendingDeliveries > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
