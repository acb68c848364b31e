/*
 * Builds outline pages and registers their label and ID for access by name.
 */
#include "settings/CBPrefItem.h"

CB_REGISTER_CLASS(CBPrefItem, CBObject)
{
    cls.addKey(QStringLiteral("label"), &CBPrefItem::label, &CBPrefItem::setLabel);
    cls.addKey(QStringLiteral("idNumber"), &CBPrefItem::idNumber, &CBPrefItem::setIdNumber);
}

CBPrefItem::CBPrefItem(const QString& label, int idNumber, const Children& children)
    : m_label(label), m_idNumber(QString::number(idNumber)), m_children(children)
{
}

CBPrefItem::~CBPrefItem() = default;

std::shared_ptr<CBPrefItem> CBPrefItem::initWithLabel(const QString& label, int idNumber, const Children& children)
{
    return std::make_shared<CBPrefItem>(label, idNumber, children);
}

// Appends at the end without looking at the ID, so a caller that needs the pages in ID order has
// to sort them.
void CBPrefItem::addChild(const std::shared_ptr<CBPrefItem>& child)
{
    m_children.append(child);
}
