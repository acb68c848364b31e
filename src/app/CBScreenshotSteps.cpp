#include "CBScreenshotSteps.h"

#include "platform/CBSystemLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <memory>

void CBPlayScreenshotSteps(const QList<CBScreenshotStep>& steps, const QString& file, std::function<void()> done,
                           int stepTimeoutMs)
{
    struct Play
    {
        QList<CBScreenshotStep> steps;
        qsizetype next = 0;
        QDeadlineTimer deadline;
        bool acting = false;
    };
    auto play = std::make_shared<Play>(Play{steps, 0, QDeadlineTimer(stepTimeoutMs), false});
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, play, file, done, stepTimeoutMs] {
        if (play->acting)
            return;
        if (play->next == play->steps.size()) {
            poll->stop();
            poll->deleteLater();
            QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen || !screen->grabWindow(0).save(file))
                CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
            if (done)
                done();
            return;
        }
        const CBScreenshotStep& step = play->steps.at(play->next);
        if (step.ready && !step.ready()) {
            if (!play->deadline.hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            CBSystemLog(QStringLiteral("The screenshot %1: \"%2\" did not come").arg(file, step.what));
            if (done)
                done();
            return;
        }
        ++play->next;
        play->deadline = QDeadlineTimer(stepTimeoutMs);
        if (!step.act)
            return;
        // The step may start a modal run: the poll must not wait inside it.
        play->acting = true;
        QTimer::singleShot(0, qApp, [play, act = step.act] {
            play->acting = false;
            act();
        });
    });
    poll->start(100);
}
