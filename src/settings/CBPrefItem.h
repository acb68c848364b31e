#pragma once

// One page of the preferences window's outline: its label (also the page title), its ID as
// decimal text ("10", "41", ...) and its sub-pages, kept sorted by ID by the window that builds
// the outline. Pages are shared: the window's outline and its entry points hold the same items.

#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <memory>

class CBPrefItem : public CBObject
{
    CB_OBJECT(CBPrefItem)

public:
    using Children = QList<std::shared_ptr<CBPrefItem>>;

    CBPrefItem() = default;
    // The ID is stored as its decimal text; the children are copied (none: an empty list).
    CBPrefItem(const QString& label, int idNumber, const Children& children = {});
    ~CBPrefItem() override;

    static std::shared_ptr<CBPrefItem> initWithLabel(const QString& label, int idNumber,
                                                     const Children& children = {});

    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    const QString& idNumber() const { return m_idNumber; }
    void setIdNumber(const QString& idNumber) { m_idNumber = idNumber; }
    // The ID read as an integer (0 for text that is not one).
    int idValue() const { return m_idNumber.toInt(); }
    const Children& children() const { return m_children; }
    void setChildren(const Children& children) { m_children = children; }
    void addChild(const std::shared_ptr<CBPrefItem>& child);

private:
    QString m_label;
    QString m_idNumber;
    Children m_children;
};
