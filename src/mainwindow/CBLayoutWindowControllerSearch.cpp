// The main window's quick search (a pause of a second in typing rebuilds the folder tree with the
// text as filter) and its alphabet bar (letters of the first-letter field; a click keeps the items
// of that letter).

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBOutlineMainList.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "mainwindow/CBAlphabetBar.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

namespace {

// Holds two ways of narrowing the window's list. Typing reaches setCurrentSearchString, which
// restarts a single-shot timer; when it fires, performQuickSearch stores the text as the
// document's preference, notes whether the list narrows or widens, and rebuilds the outline and
// the collection view. A click on the alphabet bar stores the letter's tag in
// m_currentAlphabetSelection and reloads the outline, and paintAlphabetBar then shows that choice
// among the letters present. Those letters come from the top-level nodes of
// currentItemsTreeController and pass through two caches, one of whole lists and one of single
// items.
CBUserDefaults& searchDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

const CBMetadataRegistry* registry()
{
    return CBProduct::currentRegistry();
}

} // namespace

void CBLayoutWindowController::setupQuickSearchAndAlphabetBar()
{
    // The search field and the bar are each built once, guarded by their own pointer, so a later
    // call makes only the half whose parent view was not there before.
    if (!m_searchField && listNavigationBar) {
        m_searchField = new QLineEdit(listNavigationBar);
        m_searchField->setObjectName(QStringLiteral("searchField"));
        m_searchField->setPlaceholderText(QStringLiteral("Search"));
        m_searchField->setClearButtonEnabled(true);
        m_searchField->setMaximumWidth(220);
        // Set before textChanged is connected, so putting back the current search starts no timer.
        m_searchField->setText(m_currentSearchString);
        QObject::connect(m_searchField, &QLineEdit::textChanged, m_searchField, [this](const QString& text) {
            CBRunGuarded("quick search", [&] { setCurrentSearchString(text); });
        });
        if (auto* bar = qobject_cast<QBoxLayout*>(listNavigationBar->layout()))
            bar->addWidget(m_searchField);
        searchView = m_searchField;
    }
    if (!m_alphabetBar && contentItemView) {
        m_alphabetBar = new CBAlphabetBar(contentItemView);
        alphabetBar = m_alphabetBar;
        m_alphabetBar->setAction([this](int tag) { CBRunGuarded("alphabet bar", [&] { letterClicked(tag); }); });
        // Just below the navigation bar, above the item views.
        if (auto* layout = qobject_cast<QBoxLayout*>(contentItemView->layout())) {
            // A navigation bar at index 0 puts the alphabet bar at 1. When indexOf finds nothing
            // it gives -1, and the sum 0 puts the bar at the top.
            const int below = listNavigationBar ? layout->indexOf(listNavigationBar) + 1 : 0;
            layout->insertWidget(below, m_alphabetBar);
        }
        alphabetBarMenu = new QMenu(m_alphabetBar);
        alphabetBarMenu->setObjectName(QStringLiteral("alphabetBarMenu"));
        m_alphabetBar->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_alphabetBar, &QWidget::customContextMenuRequested, m_alphabetBar,
                         [this](const QPoint& at) { alphabetBarMenu->popup(m_alphabetBar->mapToGlobal(at)); });
        fillAlphabetBarMenu();
        updateAlphabetBar();
    }
}

// ---- Quick search ----

void CBLayoutWindowController::setCurrentSearchString(const QString& text)
{
    // The same text again starts no new wait, and a timer already running keeps its time.
    if (text == m_currentSearchString)
        return;
    m_currentSearchString = text;
    // Text that did not come from the field is copied into it. The blocker keeps textChanged from
    // calling back into this method.
    if (m_searchField && m_searchField->text() != text) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(text);
    }
    // Each change throws the old timer away. With "a" typed at 0 ms and "ab" at 400 ms, the first
    // timer is stopped and one search for "ab" runs at about 1400 ms.
    if (m_searchTimer) {
        m_searchTimer->stop();
        m_searchTimer->deleteLater();
    }
    auto* timer = new QTimer(m_window);
    timer->setObjectName(QStringLiteral("searchTimer"));
    timer->setSingleShot(true);
    timer->setInterval(1000);
    // The timer hands over its own pointer, so performQuickSearch can tell it from one that has
    // since replaced it. As the timer is also the context object, the connection goes when it
    // does.
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] { CBRunGuarded("quick search", [&] { performQuickSearch(timer); }); });
    m_searchTimer = timer;
    timer->start();
}

void CBLayoutWindowController::performQuickSearch(QTimer* timer)
{
    if (!timer || timer != m_searchTimer)
        return;
    const QString text = m_currentSearchString;
    // Read before the preference is overwritten below: it tells whether a search is already
    // applied, not what was typed last. With none applied, "bea" gives Narrow; "beat" after it
    // gives Refine; clearing the text gives Widen. An empty text with no search applied leaves the
    // step as it was.
    const bool wasNarrowed =
        !CBMainWindowSupport::applicationPreference(kPreferencesSearchString, m_document).toString().isEmpty();
    CBMainWindowSupport::setApplicationPreference(text.isEmpty() ? QVariant() : QVariant(text),
                                                  kPreferencesSearchString, m_document);
    if (!text.isEmpty())
        m_quickSearchStep = wasNarrowed ? QuickSearchStep::Refine : QuickSearchStep::Narrow;
    else if (wasNarrowed)
        m_quickSearchStep = QuickSearchStep::Widen;
    // The reload takes no arguments, so the preference and the step have to be in place before it
    // runs.
    reloadOutlineView();
    collectiblesForImagesAlphabetFilter.clear();
    updateCollectionView();
    m_searchTimer = nullptr;
    // This runs inside the timer's own timeout signal, so the timer is deleted later rather than
    // at once.
    timer->deleteLater();
}

// ---- Alphabet bar ----

void CBLayoutWindowController::updateAlphabetBar()
{
    if (!m_alphabetBar)
        return;
    // The labels come first, because without them paintAlphabetBar only asks for a repaint and
    // works out no letters.
    m_alphabetBar->createLabels();
    paintAlphabetBar();
    resizeAlphabetBar();
}

void CBLayoutWindowController::paintAlphabetBar()
{
    if (!m_alphabetBar)
        return;
    if (!m_alphabetBar->hasLabels()) {
        m_alphabetBar->update();
        return;
    }
    // While the outline reloads (which paints the bar twice), the letters wait until the list has
    // painted its titles: they read every item's first-letter field, for albums every artist's name.
    if (m_reloadingOutline && m_window) {
        // However often the bar is painted during a reload, one deferred call waits. The flag is
        // cleared before painting again, so that call can queue another if a reload is still
        // running.
        if (!m_barLettersPending) {
            m_barLettersPending = true;
            afterPaintOf(listTableView ? listTableView->viewport() : nullptr, [this] {
                m_barLettersPending = false;
                paintAlphabetBar();
            });
        }
        return;
    }
    // Filled from the top-level nodes only while it is empty; a list that is already there is used
    // as it stands. Code that changes the arranged items must therefore empty it, or the bar shows
    // the letters of the former list.
    if (m_alphabetBarCollectibles.isEmpty() && currentItemsTreeController) {
        for (CBTreeNode* node : currentItemsTreeController->arrangedObjects()->childNodes())
            if (CBObject* object = node->representedObject())
                m_alphabetBarCollectibles.append(object);
    }
    const QString keyPath = CBCollectible::firstLetterKeyPath();
    // The letters of a list shown before (the whole collection again after a quick search) are
    // known: every album's artists need not be read again.
    for (BarLetters& known : m_barLetters)
        if (known.keyPath == keyPath && known.items == m_alphabetBarCollectibles) {
            // The one used last stays: a search after a search must not push out the collection's.
            std::swap(known, m_barLetters[0]);
            // After the swap the entry found is in slot 0, whichever slot it came from; swapping
            // slot 0 with itself changes nothing.
            m_alphabetBar->paint(m_barLetters[0].letters, m_currentAlphabetSelection);
            return;
        }
    // Each collectible's letters are read once while the collection is unchanged: a search's
    // albums were read with the whole collection's when it was first shown.
    if (keyPath != m_itemFirstLettersKeyPath) {
        // Letters read for one field say nothing about another, so a change of field empties the
        // cache of single items.
        m_itemFirstLetters.clear();
        m_itemFirstLettersKeyPath = keyPath;
    }
    // Which letters are present does not depend on the items' order: the known ones are taken in
    // one pass, the others read together after it.
    QList<CBObject*> unread;
    QStringList firstLetters;
    firstLetters.reserve(m_alphabetBarCollectibles.size());
    for (CBObject* item : std::as_const(m_alphabetBarCollectibles)) {
        // Only collectibles go through the cache. Other objects are asked for their
        // dynamicFirstLetter each time.
        if (dynamic_cast<CBCollectible*>(item)) {
            const auto known = m_itemFirstLetters.constFind(item);
            if (known != m_itemFirstLetters.cend())
                firstLetters.append(*known);
            else
                unread.append(item);
        } else if (item) {
            firstLetters.append(item->valueForKey(QStringLiteral("dynamicFirstLetter")).toString());
        }
    }
    CBCollectible::readAheadForKeyPath(unread, keyPath);
    for (CBObject* item : std::as_const(unread)) {
        // The cast needs no test, because an item enters this list only after passing the
        // dynamic_cast above.
        const QString letters = static_cast<CBCollectible*>(item)->firstLettersAt(keyPath);
        m_itemFirstLetters.insert(item, letters);
        firstLetters.append(letters);
    }
    // The list used last moves to slot 1 and what was there is dropped. Example: the whole
    // collection is in slot 0 and a search moves it to slot 1; clearing the search finds it there
    // and swaps it back to 0; the next search then pushes out the first search's letters, not the
    // collection's.
    m_barLetters[1] = std::move(m_barLetters[0]);
    m_barLetters[0] = {m_alphabetBarCollectibles, keyPath, CBAlphabetBar::presentLetters(firstLetters)};
    m_alphabetBar->paint(m_barLetters[0].letters, m_currentAlphabetSelection);
}

void CBLayoutWindowController::resizeAlphabetBar()
{
    if (m_alphabetBar)
        m_alphabetBar->layoutLabels();
}

void CBLayoutWindowController::letterClicked(int tag)
{
    // Stored first, because paintAlphabetBar takes the selection from this member and the reload
    // gets no argument.
    m_currentAlphabetSelection = tag;
    reloadOutlineView();
    if (m_selectedItemView == 3) {
        collectiblesForImagesAlphabetFilter.clear();
        updateCollectionView();
    }
    paintAlphabetBar();
}

// Works as a toggle: a bar that is showing is hidden and a hidden one is shown. The argument is
// not used.
void CBLayoutWindowController::showAlphabetBar(CBObject*)
{
    if (!m_alphabetBar)
        return;
    // isHidden reports the widget's own setting, so the toggle also works while the window is not
    // on screen.
    const bool hide = !m_alphabetBar->isHidden();
    m_alphabetBar->setHidden(hide);
    if (hide) {
        // Hiding the bar also drops the chosen letter; otherwise the list would stay narrowed with
        // no bar in sight to undo it.
        if (m_currentAlphabetSelection != 0) {
            m_currentAlphabetSelection = 0;
            reloadOutlineView();
        }
    } else {
        updateAlphabetBar();
    }
    CBMainWindowSupport::setApplicationPreference(hide, kPreferencesHideAlphabetBar, m_document);
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    // The title names what the next use of the command will do, so it is the opposite of what has
    // just happened.
    const QString title = hide ? QStringLiteral("Show Alphabet Bar") : QStringLiteral("Hide Alphabet Bar");
    if (delegate && delegate->respondsToSelector(QStringLiteral("setShowAlphabetBarMenuItemTitle:")))
        delegate->performSelector(QStringLiteral("setShowAlphabetBarMenuItemTitle:"), {title});
    else
        CBDebugLog(QStringLiteral("No alphabet bar menu item to retitle \"%1\"").arg(title));
}

void CBLayoutWindowController::fillAlphabetBarMenu() {}

void CBLayoutWindowController::addAlphabetBarMenuItem(const QString& columnKey, bool addSeparator)
{
    const CBMetadataRegistry* records = registry();
    if (!records || !alphabetBarMenu)
        return;
    const _CBFieldNameMetadata record = records->fieldNameMetadataForColumnKey(columnKey);
    if (record.fieldName.isEmpty())
        return;
    if (addSeparator)
        alphabetBarMenu->addSeparator();
    // The text is the link back to the field: changeAlphabetBarField looks the record up by it, so
    // it must stay the registry's field name.
    QAction* item = alphabetBarMenu->addAction(record.fieldName);
    item->setCheckable(true);
    item->setChecked(record.columnKey == searchDefaults().stringForKey(kPreferencesFirstLetterField));
    QObject::connect(item, &QAction::triggered, item, [this, item] { CBRunGuarded("alphabet field", [&] { changeAlphabetBarField(item); }); });
}

void CBLayoutWindowController::changeAlphabetBarField(QAction* item)
{
    const CBMetadataRegistry* records = registry();
    if (!item || item->text().isEmpty() || !records)
        return;
    const _CBFieldNameMetadata record = records->fieldNameMetadataForFieldName(item->text());
    if (record.columnKey.isEmpty())
        return;
    searchDefaults().setObject(record.columnKey, kPreferencesFirstLetterField);
    if (alphabetBarMenu)
        for (QAction* action : alphabetBarMenu->actions())
            action->setChecked(false);
    // Choosing the item that is already checked would uncheck it, so the check is set again after
    // all have been cleared.
    item->setChecked(true);
    // A letter chosen for the former field does not carry over to the new one.
    m_currentAlphabetSelection = 0;
    updateAlphabetBar();
    reloadOutlineView();
}

void CBLayoutWindowController::focusSearchField()
{
    if (!m_searchField)
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    m_searchField->selectAll();
}
