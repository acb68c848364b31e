/*
 * Builds a small question window with two answer buttons and a check box, and watches for the
 * moment it loses the focus. A button closes the window and then hands its tag and the box's state
 * to the callback. The closer object, a child of the window, closes it without calling back once
 * it has been active and the focus has gone elsewhere.
 */
#include "mainwindow/CBImageDroppedAction.h"

#include "platform/CBSystemLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Closes the question when it stops being the active window: a queued close, so the click that
// moved the focus is delivered first.
class CBQuestionCloser : public QObject
{
public:
    explicit CBQuestionCloser(QWidget* question) : QObject(question), m_question(question)
    {
        question->installEventFilter(this);
        // A null window means that no window of this program has the focus; that case is left to
        // the deactivation event below.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (m_wasActive && window && m_question && window != m_question->windowHandle())
                closeLater();
        });
    }

protected:
    // Only once it has been active: the activations that were on their way when it opened (the
    // window a replaced question leaves to) do not close it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_question && event->type() == QEvent::WindowActivate)
            m_wasActive = true;
        if (watched == m_question && event->type() == QEvent::WindowDeactivate && m_wasActive)
            closeLater();
        return QObject::eventFilter(watched, event);
    }

private:
    void closeLater()
    {
        // The closer is the timer's context, so a pending close is dropped if the window is
        // deleted first; the guarded pointer covers the same case inside the call.
        QTimer::singleShot(0, this, [question = m_question] {
            if (question)
                question->close();
        });
    }

    QPointer<QWidget> m_question;
    bool m_wasActive = false;
};

} // namespace

QWidget* CBImageDroppedAction::open(QWidget* parent, const QPoint& globalPoint, Answer answer)
{
    auto* question = new QWidget(parent, Qt::Tool | Qt::FramelessWindowHint);
    question->setObjectName(QStringLiteral("imageDroppedActionPopup"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(question);
    layout->addWidget(new QLabel(QStringLiteral("What should happen with the dropped picture?"), question));
    auto* dontAsk = new QCheckBox(QStringLiteral("Do not ask again"), question);
    dontAsk->setObjectName(QStringLiteral("dontAskAgainForDropFileAction"));
    auto* buttons = new QHBoxLayout;
    for (const auto& [tag, title] : {std::pair{1, "Store a Copy"}, std::pair{2, "Link to the File"}}) {
        auto* button = new QPushButton(QLatin1String(title), question);
        button->setObjectName(QStringLiteral("dropActionButton%1").arg(tag));
        button->setProperty("tag", tag);
        QObject::connect(button, &QPushButton::clicked, question, [question, dontAsk, answer, tag = tag] {
            // Read before closing, since the window deletes itself and the box with it.
            const bool dontAskAgain = dontAsk->isChecked();
            // The question leaves the screen before the answer runs, so a callback that opens a
            // window or takes long does not have it in the way.
            question->hide();
            question->close();
            CBRunGuarded("dropped picture", [&] { answer(tag, dontAskAgain); });
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->addWidget(dontAsk);
    question->adjustSize();
    // Needs the width adjustSize has just settled: 300 wide at x = 500 starts at 350.
    question->move(globalPoint - QPoint(question->width() / 2, 0));
    // Installed before the window is shown, so that its first activation is seen; without that
    // m_wasActive could stay false.
    new CBQuestionCloser(question);
    question->show();
    question->raise();
    question->activateWindow();
    return question;
}
