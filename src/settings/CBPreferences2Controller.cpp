/*
 * Adds the music pages to the preferences window and connects it to the list of filename parsing
 * formats. The base class builds the pages first; buildScreen then puts the rows of musicRows that
 * belong to the current page below them. The filename parsing page is one outline item plus one
 * row that embeds a view, tied together by kFilenameParsingID. The format actions and table
 * queries are passed on to m_formats, which this controller owns.
 */
#include "settings/CBPreferences2Controller.h"

#include "foundation/CBPreferenceKeys.h"
#include "settings/CBParsingFormatsList.h"
#include "settings/CBPrefItem.h"
#include "shell/CBPrefView.h"

#include <QAbstractButton>

CB_REGISTER_CLASS(CBPreferences2Controller, CBPreferences2ControllerBase)
{
    using C = CBPreferences2Controller;
    // Operations are found by these exact names. addFormat:, duplicateFormat:, removeFormat:,
    // moveUp: and moveDown: carry a colon although their methods take no argument, so a caller by
    // name has to include it.
    cls.addOperation(QStringLiteral("getFormats"), &C::getFormats);
    cls.addOperation(QStringLiteral("setFormats:"), &C::setFormats);
    cls.addOperation(QStringLiteral("cleanFormats"), &C::cleanFormats);
    cls.addOperation(QStringLiteral("addFormatAsDuplicate:"), &C::addFormatAsDuplicate);
    cls.addOperation(QStringLiteral("addFormat:"), &C::addFormat);
    cls.addOperation(QStringLiteral("duplicateFormat:"), &C::duplicateFormat);
    cls.addOperation(QStringLiteral("removeFormat:"), &C::removeFormat);
    cls.addOperation(QStringLiteral("moveUp:"), &C::moveUp);
    cls.addOperation(QStringLiteral("moveDown:"), &C::moveDown);
}

namespace {

// Turns the page number into the decimal text that screenID holds, which buildScreen compares with
// currentScreen().
_CBPrefMetadata row(int page, int type, const QStringList& titles, const QString& key = {}, bool group = false)
{
    return CBPrefRow(QString::number(page), type, titles, key, group);
}

} // namespace

CBPreferences2Controller::CBPreferences2Controller()
    : m_formats(new CBParsingFormatsList)
{
}

CBPreferences2Controller::~CBPreferences2Controller()
{
    // The list is made in the constructor and lives until here, which is why the forwarding
    // methods use it without a null check.
    delete m_formats;
}

QList<_CBPrefMetadata> CBPreferences2Controller::musicRows()
{
    // Order matters within a page: controls are created in this sequence, and a row whose last
    // argument is true goes into the group box opened most recently. Moving such a row above its
    // CBPrefGroupBox row would put it in another box or in none. Radio options are numbered from
    // 1, so "Title - Artist (Year)" has tag 2; swapping the two titles would change the meaning of
    // values already stored.
    return {
        row(11, CBPrefCheckBox, {QStringLiteral("Show warning when changing the level (album, track, both) for a field")},
            kPreferencesShowUDFChangeTableViewTypeWarning),
        row(20, CBPrefCheckBox, {QStringLiteral("Show counters in folders (indicating nr. of contained items)")},
            kPreferencesCounterInTreeFolders),
        row(20, CBPrefCheckBox, {QStringLiteral("Show front cover as backdrop when no backdrop image is available")},
            kPreferencesShowFrontCover),
        row(30, CBPrefSpacer, {}),
        row(30, CBPrefCheckBox, {QStringLiteral("Download front cover if available")}, kSearchPreferencesDownloadFrontCover),
        row(30, CBPrefCheckBox, {QStringLiteral("Download back cover if available")}, kSearchPreferencesDownloadBackCover),
        row(30, CBPrefCheckBox, {QStringLiteral("Download price data")}, kSearchPreferencesDownloadPriceData),
        row(30, CBPrefCheckBox, {QStringLiteral("Download genre data")}, kSearchPreferencesDownloadGenreData),
        row(30, CBPrefSpacer, {}),
        row(30, CBPrefCheckBox, {QStringLiteral("Include links from Stashworks Atlas")},
            kSearchPreferencesIncludeLinksFromStashworksConnect),
        row(40, CBPrefGroupBox, {QStringLiteral("When sorting...")}),
        row(40, CBPrefCheckBox, {QStringLiteral("Ignore the Sort Names of Person items (e.g. Artists)")},
            kPreferencesSortOnPersonDisplayName, true),
        row(40, CBPrefCheckBox, {QStringLiteral("Ignore the Title Sort field")}, kPreferencesDoNotSortOnSortTitle, true),
        row(40, CBPrefGroupBox, {QStringLiteral("When displaying...")}),
        row(40, CBPrefCheckBox, {QStringLiteral("Show Sort Names for Persons (e.g. Artists): Lastname, Firstname")},
            kPreferencesShowLastFirstName, true),
        row(40, CBPrefCheckBox, {QStringLiteral("Show Sort Titles instead of Titles")},
            kPreferencesShowSortTitlesForCollectibles, true),
        row(40, CBPrefGroupBox, {QStringLiteral("Display Format for Albums")}),
        row(40, CBPrefRadioGroup, {QStringLiteral("Artist - Title (Year)"), QStringLiteral("Title - Artist (Year)")},
            kPreferencesDisplayFormatForAlbums, true),
        row(40, CBPrefGroupBox, {QStringLiteral("Display Format for Tracks and Discs")}),
        row(40, CBPrefRadioGroup,
            {QStringLiteral("Index Artist - Title (Length)"), QStringLiteral("Index Title - Artist (Length)")},
            kPreferencesDisplayFormatForTracksDiscs, true),
        row(40, CBPrefNote,
            {QStringLiteral("These settings determine how items are displayed in the tree (the left side of the main "
                            "screen) and other places where album, disc or track names are shown.")}),
        row(kFilenameParsingID, CBPrefEmbeddedView, {QStringLiteral("filenameParsingView")}),
    };
}

// The capitalisation check boxes are shared between products, so their titles are set here in
// terms of albums and tracks. The base class runs first, and a box that is null is passed over.
void CBPreferences2Controller::awakeFromNib()
{
    CBPreferences2ControllerBase::awakeFromNib();
    if (QAbstractButton* adding = autoCapAutoLabel())
        adding->setText(QStringLiteral("AutoCap Album/Track Titles when adding album automatically"));
    if (QAbstractButton* typing = autoCapTypeLabel())
        typing->setText(QStringLiteral("AutoCap Album/Track Titles as you type"));
}

void CBPreferences2Controller::addAdditionalMetadata()
{
    // This ID has to match the one on the filenameParsingView row in musicRows; with a different
    // one, selecting the page would not bring up that view from here.
    allItems().append(CBPrefItem::initWithLabel(filenameParsingLabel(), kFilenameParsingID));
}

void CBPreferences2Controller::buildScreen()
{
    // The base class goes first, so that controlHeight() already counts its rows and the music
    // rows continue below them.
    CBPreferences2ControllerBase::buildScreen();
    // controlHeight() is the running offset down the page. With 40 used and a control that reports
    // 24, the next one is placed at 64. Rows of other pages are skipped and take no height.
    for (const _CBPrefMetadata& metadata : musicRows())
        if (metadata.screenID == currentScreen())
            setControlHeight(controlHeight() + createControlWithMetadata(metadata, controlHeight()));
}

QWidget* CBPreferences2Controller::embeddedViewNamed(const QString& name)
{
    // The name is the title given in the musicRows entry, so the two strings must stay the same.
    // Other names go to the base class, which supplies the shared views.
    if (name == QLatin1String("filenameParsingView"))
        return m_formats->filenameParsingView(screen());
    return CBPreferences2ControllerBase::embeddedViewNamed(name);
}

QTableView* CBPreferences2Controller::formatsTableView() const
{
    return m_formats->formatsTableView();
}

// The controller keeps no copy of the formats: this and the methods below read or change the one
// list in m_formats.
QStringList CBPreferences2Controller::getFormats() const
{
    return m_formats->getFormats();
}

void CBPreferences2Controller::setFormats(const QStringList& formats)
{
    m_formats->setFormats(formats);
}

void CBPreferences2Controller::cleanFormats()
{
    m_formats->cleanFormats();
}

void CBPreferences2Controller::addFormatAsDuplicate(bool duplicate)
{
    m_formats->addFormatAsDuplicate(duplicate);
}

void CBPreferences2Controller::addFormat()
{
    m_formats->addFormat();
}

void CBPreferences2Controller::duplicateFormat()
{
    m_formats->duplicateFormat();
}

void CBPreferences2Controller::removeFormat()
{
    m_formats->removeFormat();
}

void CBPreferences2Controller::moveUp()
{
    m_formats->moveUp();
}

void CBPreferences2Controller::moveDown()
{
    m_formats->moveDown();
}

// An edited cell ends up here; row and text go on unchanged, and the list decides what the edit
// does.
void CBPreferences2Controller::controlTextDidEndEditing(int row, const QString& text)
{
    m_formats->controlTextDidEndEditing(row, text);
}

// The row count comes from the same list as objectValue, so the table's size and its cells
// describe the same formats.
int CBPreferences2Controller::numberOfRowsInTableView() const
{
    return m_formats->numberOfRows();
}

QVariant CBPreferences2Controller::objectValue(const QString& columnIdentifier, int row) const
{
    return m_formats->objectValue(columnIdentifier, row);
}

// Uses a static function of the list class and no state of this controller, so it can describe a
// format that is not in the list.
QString CBPreferences2Controller::descriptionFromFormat(const QString& format)
{
    return CBParsingFormatsList::descriptionFromFormat(format);
}
