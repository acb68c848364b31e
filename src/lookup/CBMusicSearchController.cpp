/*
 * Turns music criteria into searches that run at once or wait in a queue, filters their results by
 * format and offers a sheet to report a missing CD. Typing writes the criteria members directly,
 * while the setters write member and field, with m_fillingFields marking changes made by code.
 * performSearch cancels, searches at once or queues through addSearch. After a search or a new
 * queue selection the format popup is refilled first and then read to filter unfilteredResults.
 * m_panelUp is true from openSubmissionWindowWithSearch until didEndSheet.
 */
#include "lookup/CBMusicSearchController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPerson.h"
#include "lookup/CBMissingCDPanel.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchQueueTableView.h"
#include "lookup/CBSearchResultMusic.h"
#include "mainwindow/CBEditControls.h"
#include "model/CDDBUtils.h"
#include "platform/CBArrayController.h"
#include "platform/CBItemModelColumns.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Sits at index 0 of the popup; updateFormatFilter knows it by that position, not by its text.
const QString kAllFormats = QStringLiteral("[All Formats]");
const QString kDisplayNameOrFirstLastName = QStringLiteral("DisplayNameOrFirstLastName");
const QString kReportAtlasEnabled = QStringLiteral("reportAtlasEnabled");

// Null for an empty pointer as well as for an object of another type.
CBSearchResult* resultFromObject(const std::shared_ptr<CBObject>& object)
{
    return dynamic_cast<CBSearchResult*>(object.get());
}

QString formatOf(const CBSearchResult* result)
{
    // A missing result or a missing entry gives an empty text, which counts as having no format.
    return result ? result->resultDetails().value(QStringLiteral("format")).toString() : QString();
}

// Reads the name through its key, so the collection's persons and the CBArtistName copies are
// treated alike.
QString nameOf(CBObject* person)
{
    return person ? person->valueForKey(kDisplayNameOrFirstLastName).toString() : QString();
}

// An artist of the collection as the combo box offers it: its name, read when the list is made,
// so that the list does not depend on the collection's objects staying alive.
class CBArtistName : public CBObject
{
    CB_OBJECT(CBArtistName)
public:
    explicit CBArtistName(QString name = {}) : name(std::move(name)) {}
    QString name;
};

} // namespace

CB_REGISTER_CLASS(CBArtistName, CBObject)
{
    // The same key the persons answer to, which is what lets nameOf work on these copies.
    cls.addKey(kDisplayNameOrFirstLastName, [](const CBObject* o) { return QVariant(static_cast<const CBArtistName*>(o)->name); });
}

CB_REGISTER_CLASS(CBMusicSearchController, CBSearchTabQueue)
{
    using T = CBMusicSearchController;
    cls.addKey(QStringLiteral("musicTitle"), &T::musicTitle, &T::setMusicTitle);
    cls.addKey(QStringLiteral("artist"), &T::artist, &T::setArtist);
    cls.addKey(QStringLiteral("hexID"), &T::hexID, &T::setHexID);
    cls.addKey(QStringLiteral("TOC"), &T::TOC, &T::setTOC);
    cls.addKey(QStringLiteral("catNumber"), &T::catNumber, &T::setCatNumber);
    // This key and currentFormat have no setter: one is worked out from the report panel, the
    // other follows the popup.
    cls.addKey(kReportAtlasEnabled, &T::reportAtlasEnabled);
    cls.addKey(QStringLiteral("currentFormat"), &T::currentFormat);
    // The criteria as the add window sets them by selector.
    cls.addOperation(QStringLiteral("setMusicTitle:"), &T::setMusicTitle);
    cls.addOperation(QStringLiteral("setArtist:"), &T::setArtist);
    cls.addOperation(QStringLiteral("setHexID:"), &T::setHexID);
    cls.addOperation(QStringLiteral("setTOC:"), &T::setTOC);
    cls.addOperation(QStringLiteral("setCatNumber:"), &T::setCatNumber);
    // Arguments left out arrive as empty strings, and addSearch leaves empty criteria out of the
    // query.
    cls.addOperation(QStringLiteral("addSearch:barcodeStr:catNumber:artist:hexID:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->addSearch(a.value(0).toString(), a.value(1).toString(), a.value(2).toString(),
                                                      a.value(3).toString(), a.value(4).toString()));
    });
    cls.addOperation(QStringLiteral("getTheArtist"), &T::getTheArtist);
    cls.addOperation(QStringLiteral("submissionButtonClicked:"), &T::submissionButtonClicked);
    cls.addOperation(QStringLiteral("submissionCancelButtonClicked:"), &T::submissionCancelButtonClicked);
    cls.addOperation(QStringLiteral("validateAddMultiDiscButton"), &T::validateAddMultiDiscButton);
    cls.addOperation(QStringLiteral("updateFilterItems"), &T::updateFilterItems);
    cls.addOperation(QStringLiteral("filterResultsWithFormat"), &T::filterResultsWithFormat);
    cls.addOperation(QStringLiteral("formatFilterItemAction:"), &T::formatFilterItemAction);
    cls.addOperation(QStringLiteral("editSearchCriteriaClicked:"), &T::editSearchCriteriaClicked);
    cls.addOperation(QStringLiteral("reloadArtists"), &T::reloadArtists);
}

CBMusicSearchController::CBMusicSearchController() : m_artistArrayController(std::make_unique<CBArrayController>())
{
    setSearchButtonTitle(QStringLiteral("Add To Queue"));
    setIsDownloadingCover(false);
    setDisplayNameSortDescriptors({{kDisplayNameOrFirstLastName, true}});
    CBObjectOrder order;
    order.keyPaths = {kDisplayNameOrFirstLastName};
    // Compares by the user's locale, so accented names sort where the user expects them. This
    // order also decides which name a completion finds first.
    order.compare = [](CBObject* a, CBObject* b) { return QString::localeAwareCompare(nameOf(a), nameOf(b)); };
    m_artistArrayController->setOrder(order);
}

CBMusicSearchController::~CBMusicSearchController()
{
    // The artists belong to the collection's context: the controller lets go of them first.
    m_artistArrayController->setContent({});
    // The sheet was begun with a callback into this object, so it has to end while the members
    // still exist and before the panel is deleted.
    if (m_barcodeSubmissionPanel && m_panelUp)
        CBModalRunner::shared().endSheet(m_barcodeSubmissionPanel, CBModalResponseCancelled);
    delete m_barcodeSubmissionPanel;
}

// ---- Widgets ----

QWidget* CBMusicSearchController::makeCriteriaView(QWidget* parent)
{
    // Builds one box for each way of searching, then the search button, the format popup and the
    // multi-disc button beside them. The fields start from the members, so criteria set before the
    // view existed show up in it.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("criteriaView"));
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);

    // Gives back the box, which is shown or hidden as a whole, and the form its rows go into.
    auto group = [view](const char* name) {
        auto* box = new QWidget(view);
        box->setObjectName(QLatin1String(name));
        auto* form = new QFormLayout(box);
        form->setContentsMargins(0, 0, 0, 0);
        return std::pair<QWidget*, QFormLayout*>(box, form);
    };

    auto [artistTitle, artistTitleForm] = group("byArtistTitleView");
    m_titleField = new QLineEdit(artistTitle);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    // Filled before the handler is connected, so the first text does not pass for typing.
    m_titleField->setText(m_musicTitle);
    QObject::connect(m_titleField, &QLineEdit::textChanged, m_titleField, [this](const QString& text) {
        // Writes the member alone: going through setMusicTitle would compare and refill the very
        // field being typed in.
        if (!m_fillingFields)
            m_musicTitle = text;
    });
    // Return searches from every criteria field, as from the barcode field.
    QObject::connect(m_titleField, &QLineEdit::returnPressed, m_titleField, [this] { performSearch(nullptr); });
    m_artistField = new CBAutocompleteComboBox(artistTitle);
    m_artistField->setObjectName(QStringLiteral("artistField"));
    m_artistField->setEditText(m_artist);
    QObject::connect(m_artistField.data(), &QComboBox::editTextChanged, m_artistField.data(), [this](const QString& text) {
        if (!m_fillingFields)
            m_artist = text;
    });
    // Completed once the typed change is through (the line edit announces the typing first, the
    // change after it), so nothing of the typing comes after the completion.
    QObject::connect(m_artistField->lineEdit(), &QLineEdit::textEdited, m_artistField.data(),
                     [this](const QString& text) { m_typedArtist = text; });
    QObject::connect(m_artistField->lineEdit(), &QLineEdit::textChanged, m_artistField.data(), [this] {
        // A null text means the change was made by code, not typed, and needs no completion.
        if (m_typedArtist.isNull())
            return;
        // Copied and reset before the call, because artistTextEdited sets the line's text and so
        // comes back into this handler; with the text still there it would complete again from
        // inside itself.
        const QString typed = m_typedArtist;
        m_typedArtist = QString();
        artistTextEdited(typed);
    });
    artistTitleForm->addRow(QStringLiteral("Artist:"), m_artistField);
    artistTitleForm->addRow(QStringLiteral("Title:"), m_titleField);

    auto [barcodeBox, barcodeForm] = group("byBarcodeView");
    barcodeForm->addRow(QStringLiteral("Barcode:"), makeBarcodeField(barcodeBox));

    auto [cdid, cdidForm] = group("byCDIDView");
    m_hexIDField = new QLineEdit(cdid);
    m_hexIDField->setObjectName(QStringLiteral("hexIDField"));
    // Read-only, so it needs no change handler: setHexID writes member and field together.
    m_hexIDField->setReadOnly(true);
    m_hexIDField->setPlaceholderText(QStringLiteral("Insert a CD to read its disc ID"));
    m_hexIDField->setText(m_hexID);
    cdidForm->addRow(QStringLiteral("Disc ID:"), m_hexIDField);

    auto [catalog, catalogForm] = group("byCatalogNrView");
    m_catNumberField = new QLineEdit(catalog);
    m_catNumberField->setObjectName(QStringLiteral("catNumberField"));
    m_catNumberField->setText(m_catNumber);
    QObject::connect(m_catNumberField, &QLineEdit::textChanged, m_catNumberField, [this](const QString& text) {
        if (!m_fillingFields)
            m_catNumber = text;
    });
    QObject::connect(m_catNumberField, &QLineEdit::returnPressed, m_catNumberField, [this] { performSearch(nullptr); });
    catalogForm->addRow(QStringLiteral("Cat. Number:"), m_catNumberField);

    m_byArtistTitleView = artistTitle;
    m_byBarcodeView = barcodeBox;
    m_byCDIDView = cdid;
    m_byCatalogNrView = catalog;
    // The add window shows one group at a time.
    for (QWidget* box : {barcodeBox, cdid, catalog})
        box->hide();

    auto* groups = new QVBoxLayout;
    for (QWidget* box : {artistTitle, barcodeBox, cdid, catalog})
        groups->addWidget(box);
    row->addLayout(groups, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(makeSearchButton(view));
    side->addStretch();
    row->addLayout(side);

    m_formatsButton = new QComboBox(view);
    m_formatsButton->setObjectName(QStringLiteral("formatsButton"));
    m_formatsButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` comes only from a choice by the user, so refilling the popup in
    // updateFilterItems does not set off the filter.
    QObject::connect(m_formatsButton.data(), &QComboBox::activated, m_formatsButton.data(),
                     [this] { formatFilterItemAction(nullptr); });
    m_addAsMultiDiscButton = new QPushButton(QStringLiteral("Add As Multi-Disc Album"), view);
    m_addAsMultiDiscButton->setObjectName(QStringLiteral("addAsMultiDiscButton"));
    m_addAsMultiDiscButton->setAutoDefault(false);
    // Stays off until validateAddMultiDiscButton counts more than one checked result.
    m_addAsMultiDiscButton->setEnabled(false);
    QObject::connect(m_addAsMultiDiscButton.data(), &QPushButton::clicked, m_addAsMultiDiscButton.data(),
                     [this] { tellAddController(QStringLiteral("addAsMultiDisc:"), {CBVariant(this)}); });
    auto* filters = new QVBoxLayout;
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(QStringLiteral("Format:"), view));
    formatRow->addWidget(m_formatsButton);
    filters->addLayout(formatRow);
    filters->addWidget(m_addAsMultiDiscButton);
    filters->addStretch();
    row->addLayout(filters);
    return view;
}

QWidget* CBMusicSearchController::byArtistTitleView() const
{
    return m_byArtistTitleView;
}

QWidget* CBMusicSearchController::byBarcodeView() const
{
    return m_byBarcodeView;
}

QWidget* CBMusicSearchController::byCDIDView() const
{
    return m_byCDIDView;
}

QWidget* CBMusicSearchController::byCatalogNrView() const
{
    return m_byCatalogNrView;
}

QLineEdit* CBMusicSearchController::titleField() const
{
    return m_titleField;
}

CBAutocompleteComboBox* CBMusicSearchController::artistField() const
{
    return m_artistField;
}

QLineEdit* CBMusicSearchController::hexIDField() const
{
    return m_hexIDField;
}

QLineEdit* CBMusicSearchController::catNumberField() const
{
    return m_catNumberField;
}

QPushButton* CBMusicSearchController::addAsMultiDiscButton() const
{
    return m_addAsMultiDiscButton;
}

QComboBox* CBMusicSearchController::formatsButton() const
{
    return m_formatsButton;
}

QWidget* CBMusicSearchController::mainWindow() const
{
    // A window set explicitly wins; otherwise it is the one holding the search view, and null when
    // there is neither.
    if (m_mainWindow)
        return m_mainWindow;
    return searchView() ? searchView()->window() : nullptr;
}

CBMissingCDPanel* CBMusicSearchController::barcodeSubmissionPanel()
{
    // Made on first use, also when that use is one of the label or field accessors below. Code
    // that only wants to know whether the panel exists has to test the member instead.
    if (!m_barcodeSubmissionPanel) {
        auto* panel = new CBMissingCDPanel(mainWindow());
        // The panel is the context of both connections, so they end with it.
        QObject::connect(panel->submissionButton(), &QPushButton::clicked, panel, [this] { submissionButtonClicked(nullptr); });
        QObject::connect(panel->submissionCancelButton(), &QPushButton::clicked, panel,
                         [this] { submissionCancelButtonClicked(nullptr); });
        m_barcodeSubmissionPanel = panel;
    }
    return m_barcodeSubmissionPanel;
}

QLabel* CBMusicSearchController::titleMessage()
{
    return barcodeSubmissionPanel()->titleMessage();
}

QLabel* CBMusicSearchController::submissionInstructions()
{
    return barcodeSubmissionPanel()->submissionInstructions();
}

QLineEdit* CBMusicSearchController::cdidSubmitTextField()
{
    return barcodeSubmissionPanel()->cdidSubmitTextField();
}

QList<CBItemModelColumn> CBMusicSearchController::queueColumns() const
{
    return {{QStringLiteral("searchStatus"), QString(), QStringLiteral("Status"), false},
            {QStringLiteral("barcode"), QString(), QStringLiteral("Barcode"), false},
            {QStringLiteral("artist"), QString(), QStringLiteral("Artist"), false},
            {QStringLiteral("title"), QString(), QStringLiteral("Title"), false},
            {QStringLiteral("catNumber"), QString(), QStringLiteral("Cat. Number"), false},
            {QStringLiteral("hexID"), QString(), QStringLiteral("Disc ID"), false}};
}

// ---- Lifecycle ----

void CBMusicSearchController::awakeFromNib()
{
    if (m_addAsMultiDiscButton)
        m_addAsMultiDiscButton->setEnabled(false);
    CBSearchTabQueue::awakeFromNib();
    // Emptied after the base has woken up; updateFilterItems fills it once there are results.
    if (m_formatsButton)
        m_formatsButton->clear();
    reloadArtists();
}

void CBMusicSearchController::didSelectTab()
{
    if (m_artistField)
        m_artistField->setFocus();
    // The queue tab asks the barcode field next.
    CBSearchTabQueue::didSelectTab();
    // Read again at each visit, so artists added to the collection meanwhile are offered.
    reloadArtists();
}

void CBMusicSearchController::addWindowWillClose()
{
    // Only the popup is emptied. m_currentFormat stays, and updateFilterItems selects it again if
    // the next results still have that format.
    if (m_formatsButton)
        m_formatsButton->clear();
}

// ---- Criteria ----

void CBMusicSearchController::setMusicTitle(const QString& title)
{
    m_musicTitle = title;
    // Setting an equal text again would move the cursor to the end, so the field is touched only
    // on a real change.
    if (m_titleField && m_titleField->text() != title) {
        m_fillingFields = true;
        m_titleField->setText(title);
        m_fillingFields = false;
    }
}

void CBMusicSearchController::setArtist(const QString& artist)
{
    m_artist = artist;
    if (m_artistField && m_artistField->currentText() != artist) {
        // Clearing and setting by code is marked here; setEditText does not count as typing
        // either, so no completion follows.
        m_fillingFields = true;
        m_artistField->setEditText(artist);
        m_fillingFields = false;
    }
}

void CBMusicSearchController::setHexID(const QString& hexID)
{
    m_hexID = hexID;
    if (m_hexIDField)
        m_hexIDField->setText(hexID);
    // The panel's disc ID field shows the disc read while it is up.
    if (m_barcodeSubmissionPanel && m_barcodeSubmissionPanel->cdidSubmitTextField()->text() != hexID) {
        // reportAtlasEnabled is worked out from the panel's field, so its observers are told
        // around the very change of that text. An equal ID sends no notice.
        willChangeValueForKey(kReportAtlasEnabled);
        m_barcodeSubmissionPanel->cdidSubmitTextField()->setText(hexID);
        didChangeValueForKey(kReportAtlasEnabled);
    }
}

void CBMusicSearchController::setCatNumber(const QString& catNumber)
{
    m_catNumber = catNumber;
    if (m_catNumberField && m_catNumberField->text() != catNumber) {
        m_fillingFields = true;
        m_catNumberField->setText(catNumber);
        m_fillingFields = false;
    }
}

// Swaps the first two comma-separated parts: "Beatles, The" splits into "Beatles" and " The" and
// gives "The Beatles". Text without a comma comes back untouched.
QString CBMusicSearchController::artistInReadingOrder(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 2)
        return text;
    // Only the ends of each part: a name with a space inside ("Van Halen") keeps it.
    return QStringLiteral("%1 %2").arg(parts.at(1).trimmed(), parts.at(0).trimmed());
}

QString CBMusicSearchController::getTheArtist() const
{
    // m_artist stays as entered; only the text for the query is turned round.
    return artistInReadingOrder(m_artist);
}

// A barcode, catalogue number or disc ID is enough by itself to call two searches equal. Title and
// artist count as a pair, and one left empty has to be empty in both: "Help" without an artist
// matches a queued "Help" without an artist, but not one that names an artist. Comparison is
// exact, including case, and a request with no criteria matches nothing.
bool CBMusicSearchController::isDuplicateSearch(const CBSearchMusic& queued, const QString& title, const QString& barcode,
                                                const QString& catNumber, const QString& artist, const QString& hexID)
{
    if (!barcode.isEmpty() && queued.barcode() == barcode)
        return true;
    if (!catNumber.isEmpty() && queued.catNumber() == catNumber)
        return true;
    if (!hexID.isEmpty() && queued.hexID() == hexID)
        return true;
    if (!title.isEmpty() && !artist.isEmpty() && queued.title() == title && queued.artist() == artist)
        return true;
    if (!title.isEmpty() && artist.isEmpty() && queued.title() == title && queued.artist().isEmpty())
        return true;
    if (!artist.isEmpty() && title.isEmpty() && queued.artist() == artist && queued.title().isEmpty())
        return true;
    return false;
}

std::shared_ptr<CBSearchMusic> CBMusicSearchController::newMusicSearch(const QVariantMap& parameters) const
{
    std::shared_ptr<CBSearchMusic> search(CBSearchMusic::newSearchWithType(CBSearchQueryTypeSearch, parameters));
    // The add controller, not this object, is told of the search's progress. It is set here so
    // that it is in place before a caller starts the search.
    search->setDelegate(addController());
    return search;
}

// ---- Searching ----

void CBMusicSearchController::performSearch(CBObject*)
{
    if (barcodeField())
        barcodeField()->clearFocus();

    // The search button works both ways: while a single search or a queue run is going on, the
    // same call stops it and starts nothing new.
    if (isSearching() || performSearchAll() || performSearchSelected()) {
        CBDebugLog(QStringLiteral("Should stop searching"));
        // The flags fall before the cancel, so code reached from cancelSearching already sees the
        // queue runs as over.
        setPerformSearchAll(false);
        setPerformSearchSelected(false);
        if (theSearch())
            theSearch()->cancelSearching();
        setIsSearching(false);
        return;
    }

    // Without the search-all control there is no queue to fill: the criteria go together into one
    // search that starts at once.
    if (searchAllHidden()) {
        setPerformSearchAll(false);
        setPerformSearchSelected(false);
        setOutlineSavesExpandedItems(false);
        CBDebugLog(QStringLiteral("Searching for \"%1\" \"%2\"...").arg(m_musicTitle, barcode()));
        QVariantMap parameters;
        // Leaves empty criteria out, so the query holds only what was entered.
        const auto add = [&parameters](const char* key, const QString& value) {
            if (!value.isEmpty())
                parameters.insert(QLatin1String(key), value);
        };
        add("TOC", m_TOC);
        add("title", m_musicTitle);
        add("artist", getTheArtist());
        add("barcode", barcode());
        add("catNumber", m_catNumber);
        parameters.insert(QStringLiteral("language"), QStringLiteral("en"));
        const std::shared_ptr<CBSearchMusic> search = newMusicSearch(parameters);
        // setTheSearch below gets a bare pointer and the local shared pointer ends with this call,
        // so the search has to be held here to stay alive while it runs.
        holdSearch(search);
        search->startSearching();
        setTheSearch(search.get());
        setSearchButtonTitle(QStringLiteral("Cancel Search"));
        setIsSearching(true);
        return;
    }

    // The disc ID is not asked for, because the CD branch below starts from the TOC.
    if (barcode().isEmpty() && m_musicTitle.isEmpty() && m_artist.isEmpty() && m_TOC.isEmpty() && m_catNumber.isEmpty()) {
        CBDebugLog(QStringLiteral("Can not add empty search"));
        return;
    }
    // One kind of criterion goes into the queue, in this order: barcode, CD, title and artist,
    // catalogue number. With a barcode and a title both filled in, only the barcode is searched
    // for.
    if (!barcode().isEmpty()) {
        addSearch(QString(), barcode(), QString(), QString(), QString());
    } else if (!m_TOC.isEmpty()) {
        // The TOC goes only with a disc ID: without one it is worked out from the TOC, so that
        // the queued search does not lose the CD.
        const QString hexID = m_hexID.isEmpty() ? CDDBUtils::hexCDDBIDFromTOC(m_TOC) : m_hexID;
        addSearch(QString(), QString(), QString(), QString(), hexID);
    } else if (!m_musicTitle.isEmpty() || !m_artist.isEmpty()) {
        addSearch(m_musicTitle, QString(), QString(), getTheArtist(), QString());
    } else {
        addSearch(QString(), QString(), m_catNumber, QString(), QString());
    }
    // Ready for the next barcode, also after a duplicate was refused. The other criteria stay. The
    // value is reset separately, since there may be no field.
    if (barcodeField())
        barcodeField()->clear();
    setBarcode(QString());
}

bool CBMusicSearchController::addSearch(const QString& title, const QString& barcodeText, const QString& catNumber,
                                        const QString& artist, const QString& hexID)
{
    // A duplicate leaves the queue as it is and returns false. Queued searches that are not music
    // searches are passed over.
    for (CBSearch* search : queuedSearches())
        if (auto* queued = dynamic_cast<CBSearchMusic*>(search);
            queued && isDuplicateSearch(*queued, title, barcodeText, catNumber, artist, hexID)) {
            CBDebugLog(QStringLiteral("Search already in queue"));
            return false;
        }
    QVariantMap parameters;
    // The TOC comes from the member, not from an argument, so it is tied to the disc ID: a title
    // or barcode search would otherwise carry along the TOC of the last CD read.
    if (!hexID.isEmpty()) {
        parameters.insert(QStringLiteral("hexID"), hexID);
        parameters.insert(QStringLiteral("TOC"), m_TOC);
    }
    const auto add = [&parameters](const char* key, const QString& value) {
        if (!value.isEmpty())
            parameters.insert(QLatin1String(key), value);
    };
    add("title", title);
    add("artist", artist);
    add("barcode", barcodeText);
    add("catNumber", catNumber);
    parameters.insert(QStringLiteral("language"), QStringLiteral("en"));
    // Appended without being started.
    appendSearch(newMusicSearch(parameters));
    return true;
}

void CBMusicSearchController::addSearch(const QString& title, const QString& barcodeText)
{
    // Switches the add window to the barcode view first, so the user sees the criterion being
    // queued.
    if (!CBIsNil(m_barcodeItem))
        tellAddController(QStringLiteral("changeView:"), {m_barcodeItem});
    addSearch(title, barcodeText, QString(), QString(), QString());
}

CBSearchMusic* CBMusicSearchController::lastSelectedQueuedSearch() const
{
    const QList<CBSearch*> selected = selectedQueuedSearches();
    // Null when nothing is selected, and also when the last selected search is not a music search.
    return selected.isEmpty() ? nullptr : dynamic_cast<CBSearchMusic*>(selected.last());
}

void CBMusicSearchController::searchDoubleClicked(CBObject*)
{
    // The clicked row is an index into queuedSearches; a click outside the rows, or no table at
    // all, is caught by the range check.
    const int row = searchTableView() ? searchTableView()->clickedRow() : -1;
    const QList<CBSearch*> searches = queuedSearches();
    if (row < 0 || row >= searches.size())
        return;
    CBDebugLog(QStringLiteral("Clicked: %1").arg(row));
    auto* search = dynamic_cast<CBSearchMusic*>(searches.at(row));
    if (!search)
        return;
    // A search that has run or is running is not started again; the double click can only open the
    // report sheet.
    if (search->isSearched() || search->isSearching()) {
        // openSubmissionWindowWithSearch tests canSubmitMissing itself, so this case can still end
        // without a sheet.
        if (search->nrResults() == 1 && !search->TOC().isEmpty()) {
            openSubmissionWindowWithSearch(search);
            return;
        }
        CBSearchMusic* selected = lastSelectedQueuedSearch();
        // The barcode is asked of the last selected search, which need not be the one clicked.
        if (search->canSubmitMissing() && search->title().isEmpty() && selected && !selected->barcode().isEmpty())
            openSubmissionWindowWithSearch(search);
        return;
    }
    // Searched on its own, like a single search; the queue selection stays fixed meanwhile.
    selectSearch(search);
    search->startSearching();
    setTheSearch(search);
    // With this set, the next press of the search button makes performSearch cancel instead of
    // adding to the queue.
    setIsSearching(true);
    setSearchButtonTitle(QStringLiteral("Cancel Search"));
}

// ---- The missing-CD report ----

void CBMusicSearchController::openSubmissionWindowWithSearch(CBSearch* search)
{
    auto* music = dynamic_cast<CBSearchMusic*>(search);
    // No sheet during a run through the whole queue, which it would interrupt, and no second one
    // while the first is up.
    if (!music || !music->canSubmitMissing() || performSearchAll() || m_panelUp)
        return;
    m_submissionSearchMusic = music;
    CBMissingCDPanel* panel = barcodeSubmissionPanel();
    // The barcode decides the wording when a search has both a barcode and a TOC.
    if (!music->barcode().isEmpty()) {
        panel->titleMessage()->setText(
            QStringLiteral("Sorry, your barcode '%1' was not found in our online Music database.").arg(music->barcode()));
        panel->submissionInstructions()->setText(
            QStringLiteral("Please scan the CD and click the \"Report To Atlas\" button below to add the missing CD.\n"
                           "This will help us improve our central online music database. Thank you!"));
    } else if (!music->TOC().isEmpty()) {
        panel->titleMessage()->setText(QStringLiteral("Sorry, your CD was not found in our online Music database."));
        panel->submissionInstructions()->setText(
            QStringLiteral("Please rescan the CD when needed and click the \"Report To Atlas\" button below to add the "
                           "missing CD.\nThis will help us improve our central online music database. Thank you!"));
    }
    // The notices enclose the new text of the field, from which reportAtlasEnabled is worked out.
    willChangeValueForKey(kReportAtlasEnabled);
    // This is the disc read last, not the disc of the search, so a CD that is already in enables
    // the report button at once.
    panel->cdidSubmitTextField()->setText(m_hexID);
    QWidget* parent = mainWindow();
    // The window flags are passed along because setParent without them would turn the dialog into
    // a plain child widget inside the window.
    if (parent && panel->parentWidget() != parent)
        panel->setParent(parent, panel->windowFlags());
    // Set before the sheet begins, so that an end reported from inside beginSheet is not
    // overwritten afterwards.
    m_panelUp = true;
    CBModalRunner::shared().beginSheet(panel, parent, [this](int code) { didEndSheet(code); });
    didChangeValueForKey(kReportAtlasEnabled);
}

bool CBMusicSearchController::reportAtlasEnabled() const
{
    // Tests the member instead of calling barcodeSubmissionPanel(), which would create the panel
    // just to answer. Without a panel the answer is false.
    return m_barcodeSubmissionPanel && !m_barcodeSubmissionPanel->cdidSubmitTextField()->text().isEmpty();
}

void CBMusicSearchController::submissionButtonClicked(CBObject*)
{
    // Both the TOC and the disc ID have to be there for a report. Without them nothing is sent,
    // yet the sheet still ends as committed.
    if (!m_TOC.isEmpty() && !m_hexID.isEmpty()) {
        if (auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate()))
            delegate->reportToAtlasWithQueryString(QStringLiteral("id=0&disc=0&toc=%1").arg(m_TOC), true);
        else
            CBDebugLog(QStringLiteral("No music application delegate: the missing CD is not reported"));
    }
    // This can also be called by name with no sheet up, and then there is nothing to end.
    if (m_barcodeSubmissionPanel && m_panelUp)
        CBModalRunner::shared().endSheet(m_barcodeSubmissionPanel, CBModalResponseCommitted);
}

void CBMusicSearchController::submissionCancelButtonClicked(CBObject*)
{
    if (m_barcodeSubmissionPanel && m_panelUp)
        CBModalRunner::shared().endSheet(m_barcodeSubmissionPanel, CBModalResponseCancelled);
}

void CBMusicSearchController::didEndSheet(int)
{
    // Both buttons arrive here. The code is not needed, since submissionButtonClicked has sent the
    // report before ending the sheet. Clearing the flag lets the next sheet open.
    m_panelUp = false;
    if (m_barcodeSubmissionPanel)
        m_barcodeSubmissionPanel->hide();
    m_submissionSearchMusic = nullptr;
}

// ---- Results ----

CBSearchTab::Results CBMusicSearchController::addMoreResults(const Results& results)
{
    // Adds a row for the CD itself when the search had a TOC, so three results become four. The
    // last result tells which search this is; an empty list therefore comes back unchanged.
    Results more = results;
    if (results.isEmpty())
        return more;
    CBSearchResult* last = resultFromObject(results.last());
    auto* search = last ? dynamic_cast<CBSearchMusic*>(dynamic_cast<CBObject*>(last->theSearch())) : nullptr;
    if (!search || search->TOC().isEmpty())
        return more;
    auto cd = std::make_shared<CBSearchResultMusic>();
    cd->setTOC(search->TOC());
    // Taken from the last result, and only where it has the entry. "format" is the entry the
    // format filter goes by.
    for (const char* key : {"nrtracks", "format", "source", "catnumber", "covers", "coverstatus"}) {
        const QString name = QLatin1String(key);
        if (last->resultDetails().contains(name))
            cd->details().insert(name, last->resultDetails().value(name));
    }
    cd->setTheSearch(search);
    cd->setOwner(this);
    // Marked as fetched and loaded, because its content comes from the TOC and not from a details
    // request.
    cd->retrieved = true;
    cd->isLoaded = true;
    // Built from the TOC: one disc of untitled tracks with the CD's lengths.
    cd->setDetailXML(QByteArray(""));
    cd->setQueryType(CBSearchQueryTypeDetails);
    more.append(cd);
    return more;
}

int CBMusicSearchController::getNumberChecked(CBSearchResult*) const
{
    // The same for every result; the multi-disc button does its own counting below.
    return 1;
}

void CBMusicSearchController::validateAddMultiDiscButton()
{
    // Counts across the selected searches: one checked result in each of two searches makes 2 and
    // enables the button, a single one does not.
    int checked = 0;
    for (CBSearch* search : selectedQueuedSearches())
        for (CBSearchResult* result : resultsOfSearch(search))
            checked += result->isChecked() ? 1 : 0;
    if (m_addAsMultiDiscButton)
        m_addAsMultiDiscButton->setEnabled(checked > 1);
}

void CBMusicSearchController::searchDidFinish(const QVariantMap& info)
{
    // The order matters: the base handles the finished search, the popup is then filled from
    // unfilteredResults, and updateFormatFilter reads the popup last.
    CBSearchTabQueue::searchDidFinish(info);
    updateFilterItems();
    updateFormatFilter(m_formatsButton);
}

void CBMusicSearchController::tableViewSelectionDidChange()
{
    // While the queue is being restored the selection changes are not the user's, so buttons and
    // filter are left alone.
    if (restoringQueue())
        return;
    CBSearchTabQueue::tableViewSelectionDidChange();
    validateAddMultiDiscButton();
    updateFilterItems();
    updateFormatFilter(m_formatsButton);
}

// ---- The format filter ----

void CBMusicSearchController::updateFilterItems()
{
    // With no results the popup keeps its entries.
    if (unfilteredResults().isEmpty() || !m_formatsButton)
        return;
    QStringList titles{kAllFormats};
    QSet<QString> seen;
    // Formats are listed once, in the order they first appear: results with CD, LP, CD and no
    // format give "[All Formats]", CD, LP.
    for (const auto& object : unfilteredResults()) {
        const QString format = formatOf(resultFromObject(object));
        if (format.isEmpty() || seen.contains(format))
            continue;
        seen.insert(format);
        titles.append(format);
    }
    m_formatsButton->clear();
    m_formatsButton->addItems(titles);
    // A format chosen earlier stays chosen if the new list has it. Otherwise the refilled popup
    // stands at index 0, which updateFormatFilter reads as no filter.
    const int current = m_currentFormat.isNull() ? -1 : int(titles.indexOf(m_currentFormat));
    if (current >= 0)
        m_formatsButton->setCurrentIndex(current);
    else if (m_formatsButton->currentIndex() < 0 && !titles.isEmpty())
        m_formatsButton->setCurrentIndex(0);
}

void CBMusicSearchController::updateFormatFilter(QComboBox* popup)
{
    // A null text means no filter, and filterResultsWithFormat tests for exactly that. Index 0 and
    // an empty or missing popup leave it null.
    m_currentFormat = QString();
    if (popup && popup->count() > 0 && popup->currentIndex() > 0)
        m_currentFormat = popup->currentText();
    filterResultsWithFormat();
}

void CBMusicSearchController::filterResultsWithFormat()
{
    // With a format chosen, results that have none are left out as well. unfilteredResults is not
    // changed, so another choice can bring them back.
    Results shown;
    for (const auto& object : unfilteredResults())
        if (m_currentFormat.isNull() || formatOf(resultFromObject(object)) == m_currentFormat)
            shown.append(object);
    // The same rows again would only lose the outline's selection.
    if (shown == searchResults())
        return;
    setSearchResults(shown);
}

void CBMusicSearchController::updateFilteredResults()
{
    // Applies the format already chosen, without reading the popup again.
    filterResultsWithFormat();
}

void CBMusicSearchController::formatFilterItemAction(CBObject*)
{
    updateFormatFilter(m_formatsButton);
}

// ---- The artist combo box ----

void CBMusicSearchController::reloadArtists()
{
    // The names are copied out of the persons, and the controller's content points to these
    // copies. They are separate heap objects, so neither the growing vector nor the move below
    // changes their addresses. Without a collection the list ends up empty.
    std::vector<std::unique_ptr<CBObject>> names;
    QList<CBObject*> artists;
    if (CBManagedObjectContext* context = documentContext()) {
        CBFetchRequest request(QStringLiteral("ArtistPerson"));
        for (CBManagedObject* person : context->executeFetchRequest(request)) {
            names.push_back(std::make_unique<CBArtistName>(nameOf(person)));
            artists.append(names.back().get());
        }
    }
    // The controller gets the new pointers before the move frees the old names; the other way
    // round it would point to deleted objects for a moment.
    m_artistArrayController->setContent(artists);
    m_artistNames = std::move(names);
    fillArtistBox();
}

void CBMusicSearchController::fillArtistBox()
{
    if (!m_artistField)
        return;
    // Clearing the box and adding its first item both change the edit text, so the user's text is
    // saved here and put back at the end. The flag keeps those changes out of m_artist.
    const QString text = m_artistField->currentText();
    m_fillingFields = true;
    m_artistField->clear();
    const int count = numberOfItemsInComboBox(m_artistField);
    for (int index = 0; index < count; ++index)
        m_artistField->addItem(comboBoxObjectValueForItemAtIndex(m_artistField, index));
    m_artistField->setEditText(text);
    m_fillingFields = false;
}

int CBMusicSearchController::numberOfItemsInComboBox(QComboBox*)
{
    // The box argument is not used: the artist controller is the one source, in its sorted order.
    return int(m_artistArrayController->arrangedObjectsCount());
}

QString CBMusicSearchController::comboBoxObjectValueForItemAtIndex(QComboBox*, int index)
{
    return nameOf(m_artistArrayController->objectAtArrangedObjectIndex(index));
}

int CBMusicSearchController::comboBoxIndexOfItemWithStringValue(QComboBox*, const QString& text)
{
    // Matches the whole name with its case, unlike the completion below, which takes any beginning
    // in either case.
    const QList<CBObject*>& arranged = m_artistArrayController->arrangedObjects();
    for (int index = 0; index < arranged.size(); ++index)
        if (nameOf(arranged.at(index)) == text)
            return index;
    return -1;
}

QString CBMusicSearchController::comboBoxCompletedString(QComboBox* box, const QString& typed)
{
    if (!box || box != m_artistField)
        return QString(QLatin1String(""));
    // The first match in sorted order wins: with Abba and Abbey in the list, "ab" gives "Abba".
    for (CBObject* person : m_artistArrayController->arrangedObjects()) {
        const QString name = nameOf(person);
        if (name.startsWith(typed, Qt::CaseInsensitive))
            return name;
    }
    return QString(QLatin1String(""));
}

void CBMusicSearchController::artistTextEdited(const QString& text)
{
    if (!m_artistField || text.isEmpty())
        return;
    const QString completed = comboBoxCompletedString(m_artistField, text);
    // Covers both no match, which is empty, and a name already typed in full: there is nothing to
    // add.
    if (completed.size() <= text.size())
        return;
    // The whole name, its rest selected, so typing on replaces the rest.
    QLineEdit* line = m_artistField->lineEdit();
    line->setText(completed);
    // For "abb" completed to "Abba" the selection starts at 3 and is 1 long. The letters typed
    // take the case of the stored name.
    line->setSelection(int(text.size()), int(completed.size() - text.size()));
    // The whole name counts as the criterion, including the part that is only selected.
    m_artist = completed;
}

void CBMusicSearchController::editSearchCriteriaClicked(CBObject* sender)
{
    // Editing the criteria is up to the add controller; the original sender is passed on to it.
    tellAddController(QStringLiteral("editSearchCriteriaClicked:"), {CBVariant(sender)});
}
