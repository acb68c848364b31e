#pragma once

// A person at the cover search window, as a scripted answer of the modal runner: presses Search,
// waits for the first picture to be takeable and takes it. Without the window's buttons, or when
// no picture comes, the window is closed with nothing taken (the test then fails on what it
// expected to find).

#include "CBTestEventLoop.h"
#include "platform/CBModalRunner.h"

#include <QPushButton>
#include <QWidget>

inline CBModalRunner::WindowAnswer CBTakeFirstCoverPicture()
{
    return [](QWidget* shown) {
        auto* search = shown->findChild<QPushButton*>(QStringLiteral("startStopSearchButton"));
        auto* use = shown->findChild<QPushButton*>(QStringLiteral("useButton"));
        if (!search || !use)
            return CBModalResponseClosed;
        search->click();
        if (processEventsUntil([&] { return use->isEnabled(); }))
            use->click();
        return CBModalResponseClosed;
    };
}
