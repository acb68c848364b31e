/*
 * Splitter that reports changed pane sizes to one handler after control returns to the event loop.
 * Divider drags, setPositionOfDivider and resize events all end in subviewsResized, which folds a
 * burst of them into one queued call.
 */
#include "mainwindow/CBSplitView.h"

#include "platform/CBSystemLog.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

CBSplitView::CBSplitView(QWidget* parent)
    : QSplitter(parent)
{
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int, int) { subviewsResized(); });
}

QSplitterHandle* CBSplitView::createHandle()
{
    QSplitterHandle* handle = QSplitter::createHandle();
    // Covers handles made while the dividers are already locked.
    handle->setEnabled(!m_locked);
    return handle;
}

void CBSplitView::setDividersLocked(bool locked)
{
    m_locked = locked;
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i))
            h->setEnabled(!locked);
}

void CBSplitView::setPositionOfDivider(int position, int index)
{
    if (index + 1 >= count())
        return;
    QList<int> sizes = this->sizes();
    // Sizes, not moveSplitter: it refuses to go below a subview's minimum size, and a collapsed
    // pane must reach 0.
    int before = 0;
    for (int i = 0; i < index; ++i)
        before += sizes[i];
    const int pairTotal = sizes[index] + sizes[index + 1];
    // With sizes 100, 200, 300 and a handle 5 wide, moving divider 1 to 250 gives 250 - 100 - 5 =
    // 145, so the pair becomes 145 and 355. The bounds keep both panes from going negative.
    const int wanted = qBound(0, position - before - index * handleWidth(), pairTotal);
    sizes[index] = wanted;
    sizes[index + 1] = pairTotal - wanted;
    setSizes(sizes);
    subviewsResized();
}

int CBSplitView::extent() const
{
    return isSideBySide() ? width() : height();
}

int CBSplitView::firstExtent() const
{
    if (count() == 0)
        return 0;
    const QList<int> sizes = this->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

void CBSplitView::takeSubviews(QWidget* holder)
{
    // Reparenting a pane removes it from the splitter, so count() falls each turn and the loop
    // ends.
    while (count() > 0) {
        QWidget* child = widget(count() - 1);
        child->hide();
        child->setParent(holder);
    }
}

void CBSplitView::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    subviewsResized();
}

void CBSplitView::subviewsResized()
{
    if (m_ignoreDelegateResize || !m_didResize || m_notifyQueued)
        return;
    m_notifyQueued = true;
    QPointer<CBSplitView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the handler runs, so a resize it causes queues a new notification.
        self->m_notifyQueued = false;
        if (self->m_didResize)
            CBRunGuarded("split view resize", [&] { self->m_didResize(self); });
    });
}
