/*
 * Lets the user pick a named sort-field set and, with m_orderIndexes on, numbers the listed albums
 * from 1. Loading sets the title, stops typed letters from selecting rows and sorts the sets by
 * name. Both ways of confirming store the sets first and then, for numbering, call renumber, which
 * reads the main window's list, writes the numbers and saves the document. OK numbers the list as
 * it stands, Apply after telling the main window of the new sort.
 */
#include "settings/CBSortFieldWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBDragTable.h"
#include "platform/CBTreeController.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QDialog>
#include <QKeyEvent>
#include <algorithm>

CB_REGISTER_CLASS(CBSortFieldWindowController, CBTableColumnEditor)
{
    using T = CBSortFieldWindowController;
    cls.addKey(QStringLiteral("orderIndexes"), &T::orderIndexes, &T::setOrderIndexes);
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addOperation(QStringLiteral("commitWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->commitWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("cancelWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->cancelWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("applySortFieldsSelection:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->applySortFieldsSelection();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("checkboxSelected:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->checkboxSelected();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("tableView:typeSelectStringForTableColumn:row:"),
                     [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("tableView:shouldTypeSelectForEvent:withCurrentSearchString:"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->shouldTypeSelect()); });
}

namespace {

// Swallows the typed letters a list would use to jump to a row; the editor of a row being
// renamed is a widget of its own and still gets them.
class NoTypeSelect : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift is not in the mask, so a capital letter is swallowed like a small one, while
            // Ctrl+A still reaches the table. Arrow keys carry no text and Return a control
            // character, so both get through the next test.
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (plain && !key->text().isEmpty() && key->text().at(0).isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

CBSortFieldWindowController::CBSortFieldWindowController() = default;
CBSortFieldWindowController::~CBSortFieldWindowController() = default;

QString CBSortFieldWindowController::columnSetsPrefKey() const
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->preferencesSortFieldSet()
                    : CBTableColumnSet::dictionaryKey(CBTableColumnSet::Kind::SortFieldSet);
}

QString CBSortFieldWindowController::defaultCurrentSetPreferencePrefix() const
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->preferencesCurrentSortFieldSet() : kPreferencesCurrentSortFieldSet_1;
}

void CBSortFieldWindowController::awakeFromNib()
{
    // m_orderIndexes is read for the title just here, so it has to be set before the window loads;
    // a later change alters what confirming does but not the title.
    window()->setWindowTitle(m_orderIndexes ? QStringLiteral("Sort Field Selection for Index Sequence")
                                            : QStringLiteral("Sort Fields"));
    window()->setObjectName(QStringLiteral("SortFieldEditor"));
}

void CBSortFieldWindowController::windowDidLoad()
{
    CBTableColumnEditor::windowDidLoad();
    // Each filter is a child of its table and is deleted with it.
    for (CBDragTable* table : {fieldSetsTable(), selectedFieldsTable()})
        table->installEventFilter(new NoTypeSelect(table));

    // The sets by name; the chosen one stays chosen.
    const CBTableColumnSet* chosen = selectedSet();
    // The chosen set was noted by address above. Sorting moves the owning pointers and leaves the
    // sets where they are, so the address still finds it at its new row.
    auto& sets = columnSets();
    // Names that differ only in case compare equal and keep their earlier order.
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
        return a->columnSetName().compare(b->columnSetName(), Qt::CaseInsensitive) < 0;
    });
    // The list is refilled before the selection, because selectSet takes a position in the sorted
    // order.
    showSets();
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].get() == chosen)
            selectSet(int(i));
}

void CBSortFieldWindowController::checkboxSelected()
{
    CBDebugLog(QStringLiteral("checkbox selected"));
}

QList<CBCollectible*> CBSortFieldWindowController::listedItems() const
{
    QList<CBCollectible*> items;
    CBDocument* document = rootDocument();
    CBTreeController* tree = document ? document->currentItemsTreeController() : nullptr;
    if (!tree)
        return items;
    // A node whose object is not a CBCollectible is skipped and so uses up no number.
    for (CBTreeNode* node : tree->arrangedObjects()->childNodes())
        if (auto* item = dynamic_cast<CBCollectible*>(node->representedObject()))
            items.append(item);
    return items;
}

// Three listed albums get 1, 2 and 3, and the delegate's counter ends at 4. An empty list leaves
// the counter at 1 and still saves.
void CBSortFieldWindowController::renumber(bool markEdited)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    CBDocument* document = rootDocument();
    if (!delegate || !document) {
        CBDebugLog(QStringLiteral("Index numbers not renumbered: no open collection"));
        return;
    }
    delegate->setCurrentIndexNumber(1);
    // Numbered here rather than by each item's own counter: with automatic numbering off that
    // counter never advances and every album would get 1.
    int next = 1;
    // The list is built once, before the first pass, so a change of Index that re-sorts the main
    // window cannot alter the order being numbered.
    for (CBCollectible* item : listedItems()) {
        item->willChangeValueForKey(QStringLiteral("Index"));
        item->setPrimitiveValueForKey(next++, QStringLiteral("Index"));
        item->didChangeValueForKey(QStringLiteral("Index"));
        if (markEdited)
            item->updateLastEditDate();
    }
    delegate->setCurrentIndexNumber(next);
    // A failed save is logged and the new numbers stay in memory; the caller still goes on to end
    // the window.
    QString error;
    if (!document->trySave(&error))
        CBDebugLog(QStringLiteral("Save error: %1").arg(error));
}

void CBSortFieldWindowController::commitWindow()
{
    storeSets();
    // False leaves the albums' edit dates alone, unlike Apply.
    if (m_orderIndexes)
        renumber(false);
    CBTableColumnEditor::commitWindow();
}

void CBSortFieldWindowController::applySortFieldsSelection()
{
    storeSets();
    // With m_orderIndexes off, Apply just stores the sets and closes; the main window is not told
    // from here.
    if (m_orderIndexes) {
        // The list takes the chosen sort first, so the numbers follow it.
        CBObject* mainWindow = rootDocument() ? rootDocument()->layoutController() : nullptr;
        // The main window is reached by selector name. If it is missing or lacks the selector, the
        // call is passed over and the numbering still runs.
        if (mainWindow && mainWindow->respondsToSelector(QStringLiteral("sortFieldDidChange")))
            mainWindow->performSelector(QStringLiteral("sortFieldDidChange"));
        if (mainWindow && mainWindow->respondsToSelector(QStringLiteral("updateCustomSortMenu")))
            mainWindow->performSelector(QStringLiteral("updateCustomSortMenu"));
        renumber(true);
    }
    window()->close();
}
