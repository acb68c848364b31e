#pragma once

// The preferences window opened from the menu bar's "Preferences…" item and one page selected in
// its outline with a click, as a person would: the steps of a preferences picture.

#include "CBScreenshotSteps.h"

// Ends with the page built and drawn. `pageLabel` is the outline row's label ("Behaviour",
// "Folders", ...).
QList<CBScreenshotStep> CBPreferencesPageSteps(const QString& pageLabel);
