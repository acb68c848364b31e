/*
 * Supplies the music side of the linking window: its columns, its criteria fields, the choice of
 * the ticked match and the writing of online IDs. linkSearch stores the IDs and saves them before
 * it hands the match on for an update, which comes back through updateLinkedItem once details are
 * there. The two criteria methods work as a pair: filling the sheet records the initial values
 * that the later update compares with.
 */
#include "lookup/CBLinkWindowController.h"

#include "foundation/CBDebugger.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"

#include <QCollator>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

CB_REGISTER_CLASS(CBLinkWindowController, CBLinkWindowControllerBase)
{
}

CBLinkWindowController::CBLinkWindowController() = default;
CBLinkWindowController::~CBLinkWindowController() = default;

QStringList CBLinkWindowController::searchColumnIdentifiers() const
{
    return {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Barcode"), QStringLiteral("CDID"),
            QStringLiteral("Matches")};
}

QStringList CBLinkWindowController::searchColumnTitles() const
{
    return {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Barcode"), QStringLiteral("Disc ID"),
            QStringLiteral("Matches")};
}

QStringList CBLinkWindowController::resultColumnIdentifiers() const
{
    return {QStringLiteral("isChecked"), QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("format"),
            QStringLiteral("barcode"), QStringLiteral("catnumber")};
}

QStringList CBLinkWindowController::resultColumnTitles() const
{
    return {QString(), QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Format"), QStringLiteral("Barcode"),
            QStringLiteral("Cat. Number")};
}

void CBLinkWindowController::buildCriteriaPanel(QDialog* panel)
{
    auto* form = new QFormLayout;
    const auto field = [panel, form](const char* name, const QString& label) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumWidth(280);
        form->addRow(label, edit);
        return edit;
    };
    // The edits belong to the panel and are only borrowed here. Until the panel is built the three
    // pointers are null, which the criteria methods test.
    artistTextField = field("artistTextField", QStringLiteral("Artist:"));
    titleTextField = field("titleTextField", QStringLiteral("Title:"));
    barcodeTextField = field("barcodeTextField", QStringLiteral("Barcode:"));
    // The form goes into the layout the base class has put on the panel before this call; with
    // another kind of layout it would not be placed.
    if (auto* layout = qobject_cast<QVBoxLayout*>(panel->layout()))
        layout->addLayout(form);
}

CBSearchResult* CBLinkWindowController::tickedResult(const CBSearch* search)
{
    // Message rows fail isMatch, so a tick on one cannot link. The top level is searched to its
    // end before any version is looked at, so a ticked match wins over a ticked version below an
    // earlier match.
    const QList<CBSearchResult*> results = resultsOf(search);
    for (CBSearchResult* result : results)
        if (isMatch(result) && result->isChecked())
            return result;
    // A version ticked below a match links too: a search counts as linkable through it.
    for (CBSearchResult* result : results)
        for (CBSearchResult* child : result->children())
            if (isMatch(child) && child->isChecked())
                return child;
    return nullptr;
}

bool CBLinkWindowController::linkSearch(CBSearch* search)
{
    CBSearchResult* result = tickedResult(search);
    if (!result)
        return false;
    // Without an online album ID there is nothing to link: the album is left as it is.
    if (result->tavID().isEmpty()) {
        CBDebugLog(QStringLiteral("No online ID: %1 not linked").arg(titleForSearchResult(result)));
        return false;
    }
    if (auto* disc = dynamic_cast<CBDisc*>(search->collectible())) {
        auto* music = dynamic_cast<CBSearchResultMusic*>(result);
        CBAlbum* album = disc->Album();
        if (album)
            album->setTAVID(result->tavID());
        // A result of another kind gives its disc ID from the details; when that entry is missing,
        // the disc's ID becomes an empty text.
        disc->setTAVDiscID(music ? music->tavDiscID() : result->details().value(QStringLiteral("tavDiscID")).toString());
        if (album)
            album->updateLastEditDate();
    }
    // The IDs are saved before any details are fetched, so the link stands even when the details
    // lookup fails or is cancelled.
    saveContext();
    if (shouldLinkAndUpdate())
        updateLinkedSearch(search, result);
    return true;
}

void CBLinkWindowController::updateLinkedItem(CBSearch* search, CBSearchResult* holder)
{
    auto* disc = dynamic_cast<CBDisc*>(search->collectible());
    CBAlbum* album = disc ? disc->Album() : nullptr;
    if (!album) {
        CBLinkWindowControllerBase::updateLinkedItem(search, holder);
        return;
    }
    // The album search lives only as long as "made", to the end of this method. It serves to run
    // one merge, and no pointer to it may be kept.
    std::unique_ptr<CBObject> made = album->generateSearchWithDisc(disc);
    auto* albumSearch = dynamic_cast<CBSearch*>(made.get());
    if (!albumSearch) {
        CBDebugLog(QStringLiteral("No album search: %1 not updated").arg(album->Title()));
        return;
    }
    albumSearch->setDelegate(this);
    albumSearch->updateCollectibleWithSearchResult(holder);
}

QString CBLinkWindowController::titleForSearchResult(CBSearchResult* result) const
{
    if (!result)
        return QString();
    const QString description = result->resultDetails().value(QStringLiteral("description")).toString();
    return description.isEmpty() ? result->title() : description;
}

CBSearchResult* CBLinkWindowController::getParentResult(CBSearchResult* result) const
{
    return result ? result->parent() : nullptr;
}

void CBLinkWindowController::fillSearchCriteriaPanelFrom(CBSearch* search)
{
    auto* music = dynamic_cast<CBSearchMusic*>(search);
    artistInitialValue = music ? music->artist() : QString();
    barcodeInitialValue = music ? music->barcode() : QString();
    titleInitialValue = music ? music->title() : QString();
    // The three fields are made together, so testing one is enough.
    if (artistTextField) {
        artistTextField->setText(artistInitialValue);
        barcodeTextField->setText(barcodeInitialValue);
        titleTextField->setText(titleInitialValue);
    }
}

bool CBLinkWindowController::updateSearchCriteriaFor(CBSearch* search)
{
    auto* music = dynamic_cast<CBSearchMusic*>(search);
    if (!music || !artistTextField)
        return false;
    // Each field is compared with what the sheet showed when it opened. An untouched field writes
    // nothing, and OK without an edit keeps the matches already found, because the search is reset
    // only after a change.
    bool changed = false;
    if (artistTextField->text() != artistInitialValue) {
        music->setArtist(artistTextField->text());
        changed = true;
    }
    if (barcodeTextField->text() != barcodeInitialValue) {
        music->setBarcode(barcodeTextField->text());
        changed = true;
    }
    if (titleTextField->text() != titleInitialValue) {
        music->setTitle(titleTextField->text());
        changed = true;
    }
    if (changed)
        music->resetQueueSearch();
    return changed;
}

void CBLinkWindowController::tableViewDidClickTableColumn(const QString& identifier)
{
    if (identifier.isEmpty() || searchResults().isEmpty())
        return;
    const QString key = QStringLiteral("resultDetails.%1").arg(identifier);
    // The first click sorts ascending.
    const bool ascending = !m_lastSorts.value(key, false);
    // The direction is kept per column. On an unseen column the stored default false gives true
    // (ascending), the second click gives false (descending), the third true again.
    m_lastSorts.insert(key, ascending);
    QList<CBSearchResult*> sorted = searchResults();
    QCollator collator;
    collator.setNumericMode(true);
    // Equal values keep their previous order, so sorting by title and then by artist leaves each
    // artist's titles sorted. Descending swaps the comparison and does not reverse the list, which
    // keeps this true both ways. Numeric mode puts "Vol. 2" before "Vol. 10".
    std::stable_sort(sorted.begin(), sorted.end(), [&](CBSearchResult* a, CBSearchResult* b) {
        const int order = collator.compare(a->resultDetails().value(identifier).toString(),
                                           b->resultDetails().value(identifier).toString());
        return ascending ? order < 0 : order > 0;
    });
    setSearchResults(sorted);
    reloadResultTable();
}
