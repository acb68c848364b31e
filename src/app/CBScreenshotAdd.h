#pragma once

// The add window's pictures, played as a person would: scanned codes through the collection's
// intake, the toolbar's Add, clicks and keys in the window. ARCHIVIST_SCREENSHOT_ADD names the
// scene: "barcodes" (three queued searches, one searched, a preview), "progress" (the adding sheet
// mid-run), "missing-cd" (the report panel of a code the lookup does not know), "artist-title"
// (the artist and title page in single mode), "after" (the main window with the new album).

#include <QString>
#include <functional>

namespace CBScreenshotAddScene {

bool isKnown(const QString& scene);
// Plays the scene once `backdropReady` holds, saves the whole screen to `file`, then `done`.
void play(const QString& scene, const QString& file, std::function<bool()> backdropReady, std::function<void()> done);

} // namespace CBScreenshotAddScene
