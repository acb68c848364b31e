#pragma once

// A person at the cover search window, as a scripted answer of the modal runner: presses Search,
// waits for the first picture to be takeable and takes it. Without the window's buttons, or when
// no picture comes, the window is closed with nothing taken (the test then fails on what it
// expected to find).

#include "CBServiceEmulator.h"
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

// The chosen picture's report goes out without waiting for its answer, so it reaches the emulator
// some turns of the event loop after the window has closed. Waits until `expected` reports have
// come (nothing is waited for when none is expected) and answers how many there are; -1 when the
// emulator could not be asked.
inline qsizetype CBCoverReportsReceived(CBServiceEmulator& emulator, qsizetype expected)
{
    const auto count = [&emulator]() -> qsizetype {
        const auto reports = emulator.requestsTo(QStringLiteral("find-cover-notify.php"));
        return reports ? reports->size() : -1;
    };
    if (expected > 0)
        processEventsUntil([&] { return count() >= expected; });
    return count();
}
