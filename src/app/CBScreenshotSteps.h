#pragma once

// A scene of the screenshots played as a person would: each step waits until what it needs is on
// screen, then acts; after the last step the whole screen is saved. The waits poll on a timer of
// the application, so they go on inside the modal runs the steps start.

#include <QList>
#include <QString>
#include <functional>

struct CBScreenshotStep
{
    // Names the step in the log when what it waits for never comes.
    QString what;
    // Null: ready at once.
    std::function<bool()> ready;
    // Run on a later turn of the event loop, so that a modal run it starts does not hold the
    // polling. Null: nothing.
    std::function<void()> act;
};

// Plays `steps`; a step not ready within `stepTimeoutMs` ends the scene without a picture, and the
// log says which. `done` runs afterwards either way.
void CBPlayScreenshotSteps(const QList<CBScreenshotStep>& steps, const QString& file, std::function<void()> done,
                           int stepTimeoutMs = 30000);
