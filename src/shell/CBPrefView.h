#pragma once

// The page area of a preferences pane. Its controls are placed with y growing downward, which is
// how every Qt widget already counts, so it adds nothing to its base; the panes name it so that
// their layout code reads as the pages were designed.

#include <QWidget>

class CBPrefView : public QWidget
{
public:
    using QWidget::QWidget;
};
