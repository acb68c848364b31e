#pragma once

// The main window's split views: a splitter whose resizes reach the window controller a moment
// later on the main thread (so the controller sees the finished sizes), whose dividers can be
// locked, and whose divider can be moved by code.

#include <QSplitter>
#include <functional>

class CBSplitView : public QSplitter
{
public:
    explicit CBSplitView(QWidget* parent = nullptr);

    // Heard after every resize of the subviews, queued on the main thread.
    void setDidResizeSubviews(std::function<void(CBSplitView*)> handler) { m_didResize = std::move(handler); }
    // While set, resizes are not passed on.
    bool ignoreDelegateResize() const { return m_ignoreDelegateResize; }
    void setIgnoreDelegateResize(bool ignore) { m_ignoreDelegateResize = ignore; }

    // Locked dividers cannot be dragged.
    void setDividersLocked(bool locked);
    bool dividersLocked() const { return m_locked; }

    // Moves divider `index` so that the subviews before it take `position` points.
    void setPositionOfDivider(int position, int index = 0);
    // The split view's extent along its split direction.
    int extent() const;
    // The first subview's extent along the split direction; 0 when there is none.
    int firstExtent() const;
    bool isSideBySide() const { return orientation() == Qt::Horizontal; }

    // Takes every subview out (their parent becomes `holder`), so that the layout can place them anew.
    void takeSubviews(QWidget* holder);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void subviewsResized();

    std::function<void(CBSplitView*)> m_didResize;
    bool m_ignoreDelegateResize = false;
    bool m_locked = false;
    bool m_notifyQueued = false;
};
