// Which of the main window's toolbar items are enabled for the selection.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBLoan.h"
#include "platform/CBTreeController.h"

void CBDocument::registerToolbarKeys(CBClass& cls)
{
    cls.addOperation(QStringLiteral("validateToolbarItem:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<CBDocument*>(o)->validateToolbarItem(a.value(0).toString()));
    });
}

QList<CBObject*> CBDocument::mainWindowSelectedObjects() const
{
    CBTreeController* items = currentItemsTreeController();
    return items ? items->selectedObjects() : QList<CBObject*>();
}

// Gives 0 when there is no layout controller, the same as for a value that does not convert to a
// number.
int CBDocument::mainWindowTreeType() const
{
    return m_layoutController ? m_layoutController->valueForKey(QStringLiteral("currentTreeType")).toInt() : 0;
}

// Asks first whether the controller knows the selector, so a layout without folders simply gives
// null.
CBObject* CBDocument::mainWindowSelectedFolder() const
{
    const QString selector = QStringLiteral("getCurrentSelectedFolder");
    if (!m_layoutController || !m_layoutController->respondsToSelector(selector))
        return nullptr;
    return CBObjectFromVariant(m_layoutController->performSelector(selector));
}

// Answers from the selection at the moment of the call. An identifier not named below is enabled.
bool CBDocument::validateToolbarItem(const QString& identifier)
{
    // The main window's selected items and its current items' selected objects are one list.
    const QList<CBObject*> selected = mainWindowSelectedObjects();
    CBObject* last = selected.isEmpty() ? nullptr : selected.last();
    // The cast of a null pointer gives null, so an empty selection counts as no item.
    const bool lastIsItem = dynamic_cast<CBItem*>(last) != nullptr;
    // Null unless exactly one object is selected and it is a CBCollectible. The two loan cases
    // rest on this.
    auto* single = selected.size() == 1 ? dynamic_cast<CBCollectible*>(last) : nullptr;
    if (identifier == QLatin1String("editItem"))
        return selected.size() == 1 && lastIsItem;
    // Several selected items are allowed, but only the last one is looked at.
    if (identifier == QLatin1String("removeItem"))
        return dynamic_cast<CBCollectible*>(last) != nullptr;
    if (identifier == QLatin1String("editMultiple"))
        return selected.size() >= 2 && lastIsItem;
    // For a single collectible exactly one of loanItem and returnItem is enabled, depending on
    // LastLoan.
    if (identifier == QLatin1String("loanItem"))
        return single && !single->LastLoan();
    if (identifier == QLatin1String("returnItem"))
        return single && single->LastLoan();
    // Reached only by other identifiers, whose validation also brings the state of editMultiple up
    // to date.
    tellMainWindow(QStringLiteral("setToolbarItemsEnabled:withIdentifier:"), {selected.size() >= 2, QStringLiteral("editMultiple")});
    return true;
}
