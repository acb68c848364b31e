#pragma once

// What a controller's `selection` answers when there is no single value to show: nothing is
// selected, or the selected objects disagree. Each marker is one shared object; any key asked of
// it answers the marker again, so a longer path through `selection` keeps the marker to its end.

#include <QVariant>

QVariant CBNoSelectionMarker();
QVariant CBMultipleValuesMarker();
bool CBIsNoSelectionMarker(const QVariant& value);
bool CBIsMultipleValuesMarker(const QVariant& value);
// Either marker.
bool CBIsSelectionMarker(const QVariant& value);
