#pragma once

// The question a picture file dropped on a cover asks: store a copy in the collection (tag 1) or
// link to the file where it lies (tag 2), with a "Do not ask again" box. A small frameless window
// above its parent; it closes unanswered when another window becomes active or it loses focus.

#include <functional>

class QPoint;
class QWidget;

namespace CBImageDroppedAction {

// Called once with the tag of the button pressed and the state of the box; never when the
// question closes unanswered.
using Answer = std::function<void(int tag, bool dontAskAgain)>;

// Opens the question with its top centre at `globalPoint` and makes it active. It deletes itself
// when closed. Object names: "imageDroppedActionPopup", "dropActionButton1", "dropActionButton2",
// "dontAskAgainForDropFileAction".
QWidget* open(QWidget* parent, const QPoint& globalPoint, Answer answer);

} // namespace CBImageDroppedAction
