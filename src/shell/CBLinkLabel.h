#pragma once

// A text that works as a link: a single click sends its action with the label itself, and the
// pointer is a pointing hand over the whole label.

#include <QLabel>
#include <functional>

class CBLinkLabel : public QLabel
{
public:
    using Action = std::function<void(CBLinkLabel* sender)>;

    explicit CBLinkLabel(QWidget* parent = nullptr);
    explicit CBLinkLabel(const QString& text, QWidget* parent = nullptr);

    void setAction(Action action) { m_action = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Action m_action;
    // The press that the next release ends is the first of its clicks.
    bool m_singlePress = false;
};
