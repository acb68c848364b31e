// The album sheet's own fields: the widgets of the main, details, personal and notes tabs, and the
// field table that loads them from the album and stores them back, in single and multiple edit.

#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditComboBoxes.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/EscapedStrings.h"
#include "mainwindow/CBClearableControls.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Decides how a row is stored. In multiple edit, Text goes through the text-field helper and the
// other two through the combo-box helper; Date differs from PickList in the flag passed along, in
// single edit too.
enum class FieldKind { Text, PickList, Date };

// Ties a control to an album key. The outlet is the object name the page builders give the widget,
// so renaming one side alone silently drops the field from loading and storing.
struct ItemFieldRow
{
    const char* outlet;
    const char* key;
    FieldKind kind;
};

// The text controls and the album keys they show; pick-list texts find or make their value at OK.
const ItemFieldRow kItemFieldRows[] = {
    {"titleField", "Title", FieldKind::Text},
    {"titleSortField", "TitleSort", FieldKind::Text},
    {"subTitleField", "SubTitle", FieldKind::Text},
    {"labelBox", "labelString", FieldKind::PickList},
    {"catNumberField", "CatNr", FieldKind::Text},
    {"barcodeTextField", "UPC", FieldKind::Text},
    {"formatBox", "formatString", FieldKind::PickList},
    {"boxsetBox", "boxsetString", FieldKind::PickList},
    {"packagingBox", "packagingString", FieldKind::PickList},
    {"releaseYearBox", "ReleaseYear", FieldKind::Date},
    {"releaseMonthBox", "ReleaseMonth", FieldKind::Date},
    {"releaseDayBox", "ReleaseDay", FieldKind::Date},
    {"origReleaseYearBox", "OrigReleaseYear", FieldKind::Date},
    {"origReleaseMonthBox", "OrigReleaseMonth", FieldKind::Date},
    {"origReleaseDayBox", "OrigReleaseDay", FieldKind::Date},
    {"sparsBox", "sparsString", FieldKind::PickList},
    {"countryBox", "countryString", FieldKind::PickList},
    {"recordingYearBox", "RecordingYear", FieldKind::Date},
    {"recordingMonthBox", "RecordingMonth", FieldKind::Date},
    {"recordingDayBox", "RecordingDay", FieldKind::Date},
    {"tourNameField", "TourName", FieldKind::Text},
    {"vinylColorBox", "vinylColorString", FieldKind::PickList},
    {"ownerBox", "ownerString", FieldKind::PickList},
    {"locationBox", "locationString", FieldKind::PickList},
    {"purchaseYearBox", "PurchaseYear", FieldKind::Date},
    {"purchaseMonthBox", "PurchaseMonth", FieldKind::Date},
    {"purchaseDayBox", "PurchaseDay", FieldKind::Date},
    {"storeBox", "storeString", FieldKind::PickList},
    {"conditionBox", "conditionString", FieldKind::PickList},
    {"mediaConditionBox", "mediaConditionString", FieldKind::PickList},
};

// Whole-number fields with their stepper and album key.
const struct
{
    // Must name a CBClearableTextIntField; a widget of another type is not found by the loops that
    // load and store these rows.
    const char* outlet;
    const char* key;
} kIntRows[] = {{"indexField", "Index"}, {"quantityField", "Quantity"}, {"vinylWeightField", "VinylWeight"}};

// Kept apart from the whole numbers because these values are shown with two decimals and stored as
// doubles.
const struct
{
    const char* outlet;
    const char* key;
} kDecimalRows[] = {{"purchasePriceTextField", "PurchasePrice"}, {"currentValueTextField", "CurrentValue"}};

// The pick-list buttons beside the combo boxes, with the pick list's tag.
const struct
{
    // Compared with the outlet name given to pickListRow. A box without a row here, such as
    // mediaConditionBox or vinylColorBox, gets no button.
    const char* box;
    int tag;
} kLookupButtons[] = {{"labelBox", 10},  {"formatBox", 11},   {"boxsetBox", 12},     {"packagingBox", 13},
                      {"sparsBox", 18},  {"countryBox", 19},  {"ownerBox", 20},      {"locationBox", 21},
                      {"storeBox", 22},  {"conditionBox", 23}, {"albumLookup1Box", 24}, {"albumLookup2Box", 25}};

// The person tables whose clear mark removes a relation from every album, in the order cleared.
const struct
{
    // The object name of the table whose clear mark is checked; the relation beside it is the
    // album key that is emptied.
    const char* table;
    const char* relation;
} kClearablePersonTables[] = {{"editableArtistTable", "Artists"},       {"editableComposerTable", "Composers"},
                              {"editableMusicianTable", "Musicians"},   {"editableCreditTable", "Credits"},
                              {"editableCompositionTable", "Compositions"}, {"chorusesTable", "Choruses"},
                              {"editableConductorTable", "Conductors"}, {"orchestrasTable", "Orchestras"}};

// The index is the value stored in CollectionStatus and the id of the radio button, so the order
// is part of the data: index 2 is "In Collection". Reordering would relabel existing albums.
const char* const kStatusNames[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

// Builds three boxes whose names start with the prefix: "release" gives releaseYearBox,
// releaseMonthBox and releaseDayBox. These have to agree with the date rows in kItemFieldRows.
QWidget* dateRow(const QString& prefix, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const char* part : {"YearBox", "MonthBox", "DayBox"})
        layout->addWidget(CBMakeDateBox(prefix + latin(part), row));
    layout->addStretch();
    return row;
}

// Up and down arrows that step a whole-number field.
QWidget* makeStepper(CBClearableTextIntField* field, const QString& outlet, QWidget* parent)
{
    auto* stepper = new QWidget(parent);
    stepper->setObjectName(outlet);
    auto* layout = new QVBoxLayout(stepper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const bool up : {true, false}) {
        auto* arrow = new QToolButton(stepper);
        // The arrows are named after the stepper, for example indexStepperUp and indexStepperDown.
        arrow->setObjectName(outlet + (up ? QStringLiteral("Up") : QStringLiteral("Down")));
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(18, 12);
        // The field is the connection's context, so an arrow that outlives its field no longer
        // calls it.
        QObject::connect(arrow, &QToolButton::clicked, field, [field, up] {
            if (up)
                field->increment();
            else
                field->decrement();
        });
        layout->addWidget(arrow);
    }
    return stepper;
}

// Puts the number field and its arrows in one row. The field is made first because the stepper
// needs it as its target.
QWidget* numberWithStepper(const QString& outlet, const QString& stepperOutlet, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* field = new CBClearableTextIntField(row);
    field->setObjectName(outlet);
    field->setMaximumWidth(80);
    layout->addWidget(field);
    layout->addWidget(makeStepper(field, stepperOutlet, row));
    layout->addStretch();
    return row;
}

QString decimalText(const QVariant& value)
{
    return CBIsNil(value) ? QString() : QString::number(value.toDouble(), 'f', 2);
}

QList<CBObject*> asObjects(const QList<CBCollectible*>& items)
{
    // A list of derived pointers does not convert to a list of base pointers, so the pointers are
    // copied one by one; the objects stay shared.
    return QList<CBObject*>(items.cbegin(), items.cend());
}

// Notes as the person reads them: escapes turned into characters. "]]>" is left alone: splitting
// it is how notes are written into a section, not how they read, and a note shown split would be
// written back longer at every OK.
QString notesForDisplay(const QString& stored)
{
    // Each piece is unescaped on its own and the marker is put back between them. "R&amp;B]]>live"
    // is shown as "R&B]]>live"; a note without the marker is simply one piece.
    QStringList pieces = stored.split(QStringLiteral("]]>"));
    for (QString& piece : pieces)
        piece = EscapedStrings::realEscapedXMLString(piece);
    return pieces.join(QStringLiteral("]]>"));
}

} // namespace

// ---- Building the tabs ----

QWidget* CBEditItemWithOutlets::outlet(const QString& name) const
{
    // Searches the whole window and not just the tabs, so names must be unique across it. Returns
    // null before the tabs exist as well as for an unknown name; callers have to expect both.
    return m_tabView ? m_tabView->window()->findChild<QWidget*>(name) : nullptr;
}

namespace {

// A combo box of a pick list, with the pick-list button beside it when the list has one.
QWidget* pickListRow(CBEditItemWithOutlets* sheet, const QString& outlet, const QString& key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // An empty key means a plain box not bound to a pick list of the album. Otherwise the document
    // is fetched through the callback each time it is asked for, and not fixed when the page is
    // built.
    CBClearableComboBox* box = key.isEmpty() ? new CBClearableComboBox(row) : new CBPickListComboBox(QStringLiteral("CBAlbum"), key, [sheet] { return sheet->rootDocument(); }, row);
    box->setObjectName(outlet);
    box->setMinimumWidth(180);
    layout->addWidget(box, 1);
    for (const auto& button : kLookupButtons) {
        if (outlet != latin(button.box))
            continue;
        auto* lookup = new QToolButton(row);
        lookup->setObjectName(outlet + QStringLiteral("LookupButton"));
        lookup->setText(QStringLiteral("…"));
        lookup->setToolTip(QStringLiteral("Edit the pick list"));
        // openEditLookup receives the button itself, and the tag property on it says which pick
        // list is meant.
        lookup->setProperty("tag", button.tag);
        // The pick-list manager opens through the document's command; without its window class
        // (tests) the button stays off.
        lookup->setEnabled(sheet->canOpenEditLookup());
        QObject::connect(lookup, &QToolButton::clicked, lookup, [sheet, lookup] {
            CBRunGuarded("pick list", [&] { sheet->openEditLookup(lookup); });
        });
        layout->addWidget(lookup);
    }
    return row;
}

QWidget* textField(const QString& outlet, QWidget* parent)
{
    // Load and store find the field by this name and as an edit control, so a plain line edit here
    // would be passed over.
    auto* field = new CBClearableTextField(parent);
    field->setObjectName(outlet);
    return field;
}

QFormLayout* formIn(QWidget* page)
{
    // Creating the layout with the page as parent installs it there, so a page must not have a
    // layout yet.
    auto* form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

// A group of radio buttons sharing one value (its id); `names` are given left to right.
QWidget* radioMatrix(QButtonGroup* group, const QString& outlet, const QList<std::pair<int, QString>>& buttons,
                     QWidget* parent)
{
    // The group is passed in and not created here, so several matrices can share it and act as one
    // choice.
    auto* matrix = new QWidget(parent);
    matrix->setObjectName(outlet);
    auto* layout = new QVBoxLayout(matrix);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const auto& [id, name] : buttons) {
        auto* radio = new QRadioButton(name, matrix);
        // Outlet plus id: the button with id 3 in rpmMatrix is called rpmMatrix3.
        radio->setObjectName(outlet + QString::number(id));
        // The id is the value that storeFields writes to the album, so it must be the stored
        // number and not the position on screen.
        group->addButton(radio, id);
        layout->addWidget(radio);
    }
    return matrix;
}

} // namespace

// Lays the form out beside the covers in a ratio of 3 to 2. The object names set here are the link
// to the loading and storing code, which holds no pointers to the widgets.
void CBEditItemWithOutlets::buildMainPage(QWidget* page)
{
    auto* columns = new QHBoxLayout(page);
    auto* left = new QWidget(page);
    QFormLayout* form = formIn(left);

    auto* titleRow = new QWidget(left);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    // The field takes all the spare width, so the button beside it keeps its natural size.
    titleLayout->addWidget(textField(QStringLiteral("titleField"), titleRow), 1);
    auto* capitalize = new QToolButton(titleRow);
    capitalize->setObjectName(QStringLiteral("capitalizeButton"));
    capitalize->setText(QStringLiteral("Aa"));
    capitalize->setToolTip(QStringLiteral("Capitalize the title"));
    QObject::connect(capitalize, &QToolButton::clicked, capitalize, [this] { capitalizeTitle(); });
    titleLayout->addWidget(capitalize);
    form->addRow(QStringLiteral("Title:"), titleRow);

    auto* sortRow = new QWidget(left);
    auto* sortLayout = new QHBoxLayout(sortRow);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    sortLayout->addWidget(textField(QStringLiteral("titleSortField"), sortRow), 1);
    auto* makeSort = new QToolButton(sortRow);
    makeSort->setObjectName(QStringLiteral("makeSortTitleButton"));
    makeSort->setText(QStringLiteral("Make"));
    makeSort->setToolTip(QStringLiteral("The title without its leading article"));
    QObject::connect(makeSort, &QToolButton::clicked, makeSort, [this] { makeSortTitle(); });
    sortLayout->addWidget(makeSort);
    form->addRow(QStringLiteral("Sort Title:"), sortRow);

    form->addRow(QStringLiteral("Subtitle:"), textField(QStringLiteral("subTitleField"), left));
    form->addRow(QStringLiteral("Label:"), pickListRow(this, QStringLiteral("labelBox"), QStringLiteral("labelString"), left));
    form->addRow(QStringLiteral("Catalog No.:"), textField(QStringLiteral("catNumberField"), left));
    form->addRow(QStringLiteral("Barcode:"), textField(QStringLiteral("barcodeTextField"), left));
    form->addRow(QStringLiteral("Format:"), pickListRow(this, QStringLiteral("formatBox"), QStringLiteral("formatString"), left));
    form->addRow(QStringLiteral("Box Set:"), pickListRow(this, QStringLiteral("boxsetBox"), QStringLiteral("boxsetString"), left));
    form->addRow(QStringLiteral("Release Date:"), dateRow(QStringLiteral("release"), left));
    form->addRow(QStringLiteral("Country:"), pickListRow(this, QStringLiteral("countryBox"), QStringLiteral("countryString"), left));

    auto* rating = new QSpinBox(left);
    rating->setObjectName(QStringLiteral("ratingIndicator"));
    rating->setRange(0, 10);
    // A spin box shows this text at its minimum, so here it stands for 0. setMultipleEditLook
    // moves the minimum and changes the text along with it.
    rating->setSpecialValueText(QStringLiteral("Not Rated"));
    rating->setMaximumWidth(120);
    form->addRow(QStringLiteral("My Rating:"), rating);

    auto* status = new QWidget(left);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    // One group spans the three matrices below, so checking a status in one column unchecks the
    // status in another.
    auto* statusGroup = new QButtonGroup(status);
    statusGroup->setObjectName(QStringLiteral("collectionStatusGroup"));
    // The ids are given explicitly because the order on screen differs from the order of the
    // stored values.
    statusLayout->addWidget(radioMatrix(statusGroup, QStringLiteral("collectionStatusMatrix1"),
                                        {{2, latin(kStatusNames[2])}, {0, latin(kStatusNames[0])}}, status));
    statusLayout->addWidget(radioMatrix(statusGroup, QStringLiteral("collectionStatusMatrix2"),
                                        {{1, latin(kStatusNames[1])}, {4, latin(kStatusNames[4])}}, status));
    statusLayout->addWidget(radioMatrix(statusGroup, QStringLiteral("collectionStatusMatrix3"),
                                        {{3, latin(kStatusNames[3])}}, status));
    statusLayout->addStretch();
    form->addRow(QStringLiteral("Status:"), status);
    auto* flags = new QWidget(left);
    auto* flagsLayout = new QHBoxLayout(flags);
    flagsLayout->setContentsMargins(0, 0, 0, 0);
    for (const auto& [outletName, title] : {std::pair{"rareButton", "Rare"}, std::pair{"liveButton", "Live"}}) {
        auto* box = new QCheckBox(latin(title), flags);
        box->setObjectName(latin(outletName));
        flagsLayout->addWidget(box);
    }
    flagsLayout->addStretch();
    form->addRow(QString(), flags);

    auto* counts = new QWidget(left);
    auto* countsLayout = new QHBoxLayout(counts);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    countsLayout->addWidget(numberWithStepper(QStringLiteral("indexField"), QStringLiteral("indexStepper"), counts));
    countsLayout->addWidget(new QLabel(QStringLiteral("Quantity:"), counts));
    countsLayout->addWidget(numberWithStepper(QStringLiteral("quantityField"), QStringLiteral("quantityStepper"), counts));
    form->addRow(QStringLiteral("Index:"), counts);

    auto* idRow = new QWidget(left);
    auto* idLayout = new QHBoxLayout(idRow);
    idLayout->setContentsMargins(0, 0, 0, 0);
    auto* tavid = new QLineEdit(idRow);
    tavid->setObjectName(QStringLiteral("tavidField"));
    // The id cannot be typed; on this row it can only be removed, with the Clear button.
    tavid->setReadOnly(true);
    idLayout->addWidget(tavid, 1);
    auto* clearId = new QPushButton(QStringLiteral("Clear"), idRow);
    clearId->setObjectName(QStringLiteral("clearIdButton"));
    QObject::connect(clearId, &QPushButton::clicked, clearId, [this] { clearTavID(); });
    idLayout->addWidget(clearId);
    form->addRow(QStringLiteral("Online ID:"), idRow);
    auto* modified = new QLabel(left);
    modified->setObjectName(QStringLiteral("lastModifiedField"));
    form->addRow(QStringLiteral("Last Modified:"), modified);

    columns->addWidget(left, 3);
    auto* covers = new QWidget(page);
    covers->setObjectName(QStringLiteral("coversContainer"));
    covers->setMinimumWidth(240);
    columns->addWidget(covers, 2);
    // The wells are placed into the container once it has its name, minimum width and place in the
    // layout.
    buildCoverWells(covers);
}

// The two album texts and the two album lookups have no row in kItemFieldRows, so the table loops
// below neither load nor store them. The lookups get an empty key and therefore a plain box.
void CBEditItemWithOutlets::buildDetailsPage(QWidget* page)
{
    QFormLayout* form = formIn(page);
    form->addRow(QStringLiteral("Packaging:"),
                 pickListRow(this, QStringLiteral("packagingBox"), QStringLiteral("packagingString"), page));
    form->addRow(QStringLiteral("Original Release:"), dateRow(QStringLiteral("origRelease"), page));
    form->addRow(QStringLiteral("Recording Date:"), dateRow(QStringLiteral("recording"), page));
    form->addRow(QStringLiteral("SPARS:"), pickListRow(this, QStringLiteral("sparsBox"), QStringLiteral("sparsString"), page));
    form->addRow(QStringLiteral("Tour Name:"), textField(QStringLiteral("tourNameField"), page));
    form->addRow(QStringLiteral("Album Text 1:"), textField(QStringLiteral("albumText1Field"), page));
    form->addRow(QStringLiteral("Album Text 2:"), textField(QStringLiteral("albumText2Field"), page));
    form->addRow(QStringLiteral("Album Lookup 1:"), pickListRow(this, QStringLiteral("albumLookup1Box"), QString(), page));
    form->addRow(QStringLiteral("Album Lookup 2:"), pickListRow(this, QStringLiteral("albumLookup2Box"), QString(), page));
}

void CBEditItemWithOutlets::buildPersonalPage(QWidget* page)
{
    auto* columns = new QHBoxLayout(page);
    auto* left = new QWidget(page);
    QFormLayout* form = formIn(left);
    form->addRow(QStringLiteral("Owner:"), pickListRow(this, QStringLiteral("ownerBox"), QStringLiteral("ownerString"), left));
    form->addRow(QStringLiteral("Location:"),
                 pickListRow(this, QStringLiteral("locationBox"), QStringLiteral("locationString"), left));
    form->addRow(QStringLiteral("Store:"), pickListRow(this, QStringLiteral("storeBox"), QStringLiteral("storeString"), left));
    form->addRow(QStringLiteral("Condition:"),
                 pickListRow(this, QStringLiteral("conditionBox"), QStringLiteral("conditionString"), left));
    form->addRow(QStringLiteral("Media Condition:"),
                 pickListRow(this, QStringLiteral("mediaConditionBox"), QStringLiteral("mediaConditionString"), left));
    form->addRow(QStringLiteral("Purchase Date:"), dateRow(QStringLiteral("purchase"), left));
    for (const auto& [outlet, title] : {std::pair{"purchasePriceTextField", "Purchase Price:"},
                                        std::pair{"currentValueTextField", "Current Value:"}}) {
        // The type matters: storeFieldsIntoAll looks for exactly this clearable field, while
        // loading and single edit use it as an ordinary line edit.
        auto* field = new CBClearableTextValueField(left);
        field->setObjectName(latin(outlet));
        field->setMaximumWidth(120);
        form->addRow(latin(title), field);
    }
    columns->addWidget(left, 3);

    auto* vinyl = new QGroupBox(QStringLiteral("Vinyl"), page);
    QFormLayout* vinylForm = formIn(vinyl);
    vinylForm->addRow(QStringLiteral("Color:"),
                      pickListRow(this, QStringLiteral("vinylColorBox"), QStringLiteral("vinylColorString"), vinyl));
    vinylForm->addRow(QStringLiteral("Weight (g):"),
                      numberWithStepper(QStringLiteral("vinylWeightField"), QStringLiteral("vinylWeightStepper"), vinyl));
    auto* rpmGroup = new QButtonGroup(vinyl);
    rpmGroup->setObjectName(QStringLiteral("rpmGroup"));
    // The stored RPM is the button's id and not the speed: 1 stands for 33⅓, 2 for 45 and 3 for
    // 78.
    vinylForm->addRow(QStringLiteral("RPM:"), radioMatrix(rpmGroup, QStringLiteral("rpmMatrix"),
                                                          {{0, QStringLiteral("N/A")},
                                                           {1, QStringLiteral("33 ") + QChar(0x2153)},
                                                           {2, QStringLiteral("45")},
                                                           {3, QStringLiteral("78")}},
                                                          vinyl));
    columns->addWidget(vinyl, 2, Qt::AlignTop);
}

void CBEditItemWithOutlets::buildNotesPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    // Loading, storing and the comparison of notes all work on this view's plain text, so
    // formatting would not be kept.
    auto* notes = new CBClearableTextView(page);
    notes->setObjectName(QStringLiteral("notesView"));
    layout->addWidget(notes);
}

// ---- Loading and storing the fields ----

namespace {

// Gives null both when no widget has the name and when it is of another type, so one test at the
// call covers the two cases.
template<class T>
T* find(const CBEditItemWithOutlets* sheet, const char* name)
{
    return dynamic_cast<T*>(sheet->outlet(latin(name)));
}

// The edit control is an interface beside QWidget in a control's class, so the cast goes sideways
// at run time and is null for widgets without it.
CBEditControl* control(const CBEditItemWithOutlets* sheet, const char* name)
{
    return dynamic_cast<CBEditControl*>(sheet->outlet(latin(name)));
}

// A button group is not a widget, so outlet() cannot return it and it needs a search of its own.
QButtonGroup* group(const CBEditItemWithOutlets* sheet, const char* name)
{
    return sheet->tabView() ? sheet->tabView()->window()->findChild<QButtonGroup*>(latin(name)) : nullptr;
}

// Checks the button with the given id and unchecks the rest. The callers pass -1 for "none", which
// works because the groups here use ids from 0 up.
void checkGroup(QButtonGroup* group, int id)
{
    if (!group)
        return;
    // An exclusive group cannot show "none" otherwise.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(group->id(button) == id);
    // Exclusive again, so the person's next click leaves a single button checked.
    group->setExclusive(true);
}

void setCheck(QCheckBox* box, bool tristate, Qt::CheckState state)
{
    if (!box)
        return;
    // The third state is allowed only where "leave unchanged" has a meaning; in single edit a
    // click then moves between checked and unchecked only.
    box->setTristate(tristate);
    box->setCheckState(state);
}

// The clearable controls' mode, for every one of the sheet (the other tabs' too).
void setEditingMultiple(QWidget* root, bool multiple)
{
    // The search goes through all levels below the root, so controls nested in rows and groups are
    // reached too.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* mark = dynamic_cast<CBClearableMark*>(widget)) {
            mark->setIsEditingMultipleValues(multiple);
            // Reset after the mode is set, so a clear mark from the previous edit does not carry
            // over into the new one.
            mark->resetClearableObject();
        }
    }
}

// What a number control shows, for telling an untouched control at OK.
QString shownNumber(QWidget* widget)
{
    // The result is only compared with another result of this function. A missing widget gives an
    // empty text both times and thus counts as untouched; a check box gives its state as a number,
    // 2 for checked.
    if (auto* field = dynamic_cast<QLineEdit*>(widget))
        return field->text();
    if (auto* spin = dynamic_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (auto* box = dynamic_cast<QCheckBox*>(widget))
        return QString::number(box->checkState());
    return {};
}

} // namespace

// Fills the sheet from the last edited album and then records what the number controls and the
// notes show. storeFields relies on that record, so a new number control must be added to the list
// at the end as well.
void CBEditItemWithOutlets::loadFields()
{
    CBCollectible* album = lastEditedItem();
    if (!album)
        return;
    // Set before the text rows below are loaded into the controls, the title among them.
    if (auto* title = find<CBClearableTextField>(this, "titleField"))
        title->setIsAutoCapitalisating(true);
    if (auto* tavid = find<QLineEdit>(this, "tavidField"))
        tavid->setText(album->TAVID());
    if (auto* modified = find<QLabel>(this, "lastModifiedField"))
        modified->setText(album->valueForKey(QStringLiteral("lastEditDateString")).toString());
    // A key without a value becomes an empty text, so a control does not keep the text of the
    // album shown before.
    for (const ItemFieldRow& row : kItemFieldRows)
        if (CBEditControl* field = control(this, row.outlet))
            setStringValueForControl(album->valueForKey(latin(row.key)).toString(), *field);
    for (const auto& row : kIntRows) {
        if (auto* field = find<CBClearableTextIntField>(this, row.outlet)) {
            const QVariant value = album->valueForKey(latin(row.key));
            // Setting 0 resets the number and clear() then empties the text, so a missing value
            // does not look like a stored 0. storeFields turns the empty text back into a missing
            // value.
            if (CBIsNil(value)) {
                field->setCurrentNumber(0);
                field->clear();
            } else {
                // The value is read as a double and cut to a whole number, so a stored 2.0 shows
                // as 2.
                field->setCurrentValue(static_cast<qint32>(value.toDouble()));
            }
        }
    }
    for (const auto& row : kDecimalRows)
        if (auto* field = find<QLineEdit>(this, row.outlet))
            field->setText(decimalText(album->valueForKey(latin(row.key))));
    // A missing rating becomes 0 and shows as "Not Rated". It is not written back as 0 unless the
    // person changes it, because storeFields compares first.
    if (auto* rating = find<QSpinBox>(this, "ratingIndicator"))
        rating->setValue(album->valueForKey(QStringLiteral("MyRating")).toInt());
    const QVariant status = album->valueForKey(QStringLiteral("CollectionStatus"));
    // Missing and 0 are kept apart: without a status no button is checked, while 0 checks "Not In
    // Collection".
    checkGroup(group(this, "collectionStatusGroup"), CBIsNil(status) ? -1 : status.toInt());
    const QVariant rpm = album->valueForKey(QStringLiteral("RPM"));
    checkGroup(group(this, "rpmGroup"), CBIsNil(rpm) ? -1 : rpm.toInt());
    for (const auto& [outletName, key] : {std::pair{"rareButton", "Rare"}, std::pair{"liveButton", "Live"}})
        setCheck(find<QCheckBox>(this, outletName), false,
                 album->valueForKey(latin(key)).toInt() ? Qt::Checked : Qt::Unchecked);
    loadBackdrop(album->valueForKey(QStringLiteral("Backdrop")).toString());

    // Reset first, so that without a notes view the flag stays false and storeFields writes no
    // note.
    m_shownNotes.clear();
    m_notesLoaded = false;
    if (auto* notes = find<CBClearableTextView>(this, "notesView")) {
        const QVariant stored = album->valueForKey(QStringLiteral("Notes"));
        // Kept in the form the person sees, because that is what storeFields compares with the
        // view.
        m_shownNotes = CBIsNil(stored) ? QString() : notesForDisplay(stored.toString());
        notes->setPlainText(m_shownNotes);
        m_notesLoaded = true;
    }

    // Taken after all these controls are filled. It keeps rounding out of the album: a price of
    // 12.344 shows as 12.34, and without the comparison an OK with no change would store 12.34.
    m_loadedNumbers.clear();
    for (const char* name : {"indexField", "quantityField", "vinylWeightField", "purchasePriceTextField",
                             "currentValueTextField", "ratingIndicator", "rareButton", "liveButton"})
        m_loadedNumbers.insert(latin(name), shownNumber(outlet(latin(name))));
}

// Puts the controls it handles into the state that storeFieldsIntoAll takes for "no change":
// number 0, rating -1, no radio button and half-checked boxes. It also drops the records
// loadFields made for a single album.
void CBEditItemWithOutlets::clearFields()
{
    if (auto* title = find<CBClearableTextField>(this, "titleField"))
        title->setIsAutoCapitalisating(true);
    if (auto* tavid = find<QLineEdit>(this, "tavidField"))
        tavid->setText(QString());
    if (auto* modified = find<QLabel>(this, "lastModifiedField"))
        modified->setText(QString());
    for (const auto& row : kIntRows)
        if (auto* field = find<CBClearableTextIntField>(this, row.outlet))
            field->setCurrentNumber(0);
    // Only takes effect while the minimum is -1, so setMultipleEditLook(true) has to come first;
    // with a minimum of 0 the spin box would hold 0, which counts as a rating.
    if (auto* rating = find<QSpinBox>(this, "ratingIndicator"))
        rating->setValue(-1);
    checkGroup(group(this, "collectionStatusGroup"), -1);
    checkGroup(group(this, "rpmGroup"), -1);
    // The half-checked state stands for "leave each album's own value".
    setCheck(find<QCheckBox>(this, "rareButton"), true, Qt::PartiallyChecked);
    setCheck(find<QCheckBox>(this, "liveButton"), true, Qt::PartiallyChecked);
    setBackdrop(QStringLiteral(""));
    m_shownNotes.clear();
    m_notesLoaded = false;
    m_loadedNumbers.clear();
}

void CBEditItemWithOutlets::setMultipleEditLook(bool multiple)
{
    if (!m_tabView)
        return;
    // Starts at the window, so clearable controls outside the tabs change their mode too.
    setEditingMultiple(m_tabView->window(), multiple);
    if (auto* rating = find<QSpinBox>(this, "ratingIndicator")) {
        // -1 is "leave the ratings alone"; single edit never shows it.
        rating->setMinimum(multiple ? -1 : 0);
        // The text belongs to the minimum. In multiple edit it therefore marks -1, and a rating of
        // 0 is shown as a plain number.
        rating->setSpecialValueText(multiple ? QStringLiteral("Unchanged") : QStringLiteral("Not Rated"));
    }
    // Clearing the online id is offered only while a single album is edited.
    if (QWidget* clearId = outlet(QStringLiteral("clearIdButton")))
        clearId->setEnabled(!multiple);
    for (int line = 1; line <= 3; ++line)
        if (QWidget* hint = outlet(QStringLiteral("multipleEditMessageLine%1").arg(line)))
            hint->setVisible(multiple);
}

// Writes the sheet back to the one edited album. Numbers, rating and flags are written only if
// their control shows something other than after loading, so a value that was missing or rounded
// on screen stays as stored.
void CBEditItemWithOutlets::storeFields()
{
    CBCollectible* album = lastEditedItem();
    if (!album)
        return;
    // Compares shown texts, so a value changed and then changed back counts as untouched.
    const auto touched = [this](const char* name) {
        return shownNumber(outlet(latin(name))) != m_loadedNumbers.value(latin(name));
    };
    // checkedId is -1 while nothing is checked; an album without a status then stays without one.
    if (QButtonGroup* status = group(this, "collectionStatusGroup"); status && status->checkedId() >= 0)
        album->setValueForKey(status->checkedId(), QStringLiteral("CollectionStatus"));
    for (const auto& row : kIntRows) {
        auto* field = find<CBClearableTextIntField>(this, row.outlet);
        // An emptied field removes the value, whereas a typed 0 is stored as 0.
        if (field && touched(row.outlet))
            album->setValueForKey(field->text().trimmed().isEmpty() ? QVariant() : QVariant(field->currentNumber()),
                                  latin(row.key));
    }
    // Without the comparison, opening an unrated album and pressing OK would store a rating of 0.
    if (auto* rating = find<QSpinBox>(this, "ratingIndicator"); rating && touched("ratingIndicator"))
        album->setValueForKey(rating->value(), QStringLiteral("MyRating"));
    if (QButtonGroup* rpm = group(this, "rpmGroup"); rpm && rpm->checkedId() >= 0)
        album->setValueForKey(rpm->checkedId(), QStringLiteral("RPM"));
    // These controls have no record from loading, so each one found is passed on, changed or not.
    for (const ItemFieldRow& row : kItemFieldRows)
        if (CBEditControl* field = control(this, row.outlet))
            setStringValueFromControl(*field, album, latin(row.key), true, row.kind != FieldKind::Date);
    // An album without the value shows an unchecked box; comparing first keeps that from being
    // stored as 0.
    for (const auto& [outletName, key] : {std::pair{"rareButton", "Rare"}, std::pair{"liveButton", "Live"}})
        if (auto* box = find<QCheckBox>(this, outletName); box && touched(outletName))
            album->setValueForKey(box->checkState() == Qt::Checked ? 1 : 0, latin(key));
    // An emptied price is stored as missing and not as 0.
    for (const auto& row : kDecimalRows) {
        auto* field = find<QLineEdit>(this, row.outlet);
        if (field && touched(row.outlet))
            album->setValueForKey(field->text().trimmed().isEmpty() ? QVariant() : QVariant(field->text().toDouble()),
                                  latin(row.key));
    }
    setCoverForItems({album}, QStringLiteral("Backdrop"), 5);
    // An untouched note is not written: writing would turn what it shows back into the stored form.
    if (auto* notes = find<CBClearableTextView>(this, "notesView")) {
        // The flag guards the case where no note was loaded: the remembered text is empty then,
        // and the comparison alone would take whatever the view holds for an edit.
        if (m_notesLoaded && notes->toPlainText() != m_shownNotes)
            setStringValueFromControl(*notes, album, QStringLiteral("Notes"), true);
        // Done whether or not the note was written.
        notes->reset();
    }
}

// Writes to every selected album, but only what the person set. There is no earlier value to
// compare with, so each control has a neutral state that means "leave alone", and removing a value
// needs the clear mark.
void CBEditItemWithOutlets::storeFieldsIntoAll()
{
    const QList<CBCollectible*> albums = selectedCollectibles();
    const QList<CBObject*> items = asObjects(albums);
    // Gives each album the same value, without looking at what it had before.
    const auto writeAll = [&items](const QVariant& value, const char* key) {
        for (CBObject* item : items)
            item->setValueForKey(value, latin(key));
    };
    if (QButtonGroup* status = group(this, "collectionStatusGroup"); status && status->checkedId() >= 0)
        writeAll(status->checkedId(), "CollectionStatus");
    for (const auto& row : kIntRows) {
        auto* field = find<CBClearableTextIntField>(this, row.outlet);
        // 0 is the neutral number left by clearFields, so a field counts only when it is above 0
        // or marked for clearing.
        if (field && (field->currentNumber() > 0 || field->isClearMultipleValuesSet()))
            setValueFromClearableIntValueField(*field, field->currentNumber(), items, latin(row.key));
    }
    // -1 is "Unchanged"; 0 is a real choice here and is written to all the albums.
    if (auto* rating = find<QSpinBox>(this, "ratingIndicator"); rating && rating->value() >= 0)
        writeAll(rating->value(), "MyRating");
    if (QButtonGroup* rpm = group(this, "rpmGroup"); rpm && rpm->checkedId() >= 0)
        writeAll(rpm->checkedId(), "RPM");
    // A half-checked box leaves the albums as they are; the other two states overwrite all of them
    // with 1 or 0.
    for (const auto& [outletName, key] : {std::pair{"rareButton", "Rare"}, std::pair{"liveButton", "Live"}})
        if (auto* box = find<QCheckBox>(this, outletName); box && box->checkState() != Qt::PartiallyChecked)
            writeAll(box->checkState() == Qt::Checked ? 1 : 0, key);
    removeClearedPersonLists(albums);
    for (const ItemFieldRow& row : kItemFieldRows) {
        CBEditControl* field = control(this, row.outlet);
        if (!field)
            continue;
        // Both helpers get the control itself and not only its text, since an empty control may
        // mean either no change or, when marked, clearing the value.
        if (row.kind == FieldKind::Text)
            setStringValueFromClearableTextField(*field, items, latin(row.key));
        else
            setStringValueFromClearableComboBox(*field, items, latin(row.key), row.kind != FieldKind::Date);
    }
    for (const auto& row : kDecimalRows)
        if (auto* field = find<CBClearableTextValueField>(this, row.outlet)) {
            // An empty text converts to 0, so the number alone cannot tell "nothing entered" from
            // a price of 0; the field is passed along with it.
            setValueFromClearableTextValueField(*field, field->text().toDouble(), items, latin(row.key));
            field->reset();
        }
    if (!backdropPath().trimmed().isEmpty())
        setCoverForItems(albums, QStringLiteral("Backdrop"), 5);
    // No comparison with m_shownNotes here, because clearFields has emptied that record and the
    // albums may have different notes.
    if (auto* notes = find<CBClearableTextView>(this, "notesView"))
        setStringValueFromClearableTextView(*notes, items, QStringLiteral("Notes"));
}

// Lists what the sheet shows in a fixed order, so two lists taken at different times can be
// compared to find out whether anything changed. Nothing is written and no control is altered.
QStringList CBEditItemWithOutlets::shownFieldValues() const
{
    QStringList shown;
    if (!m_tabView)
        return shown;
    for (const ItemFieldRow& row : kItemFieldRows)
        if (CBEditControl* field = control(this, row.outlet))
            shown << field->stringValue();
    // A missing control still adds an empty entry here, so the positions of these entries stay the
    // same.
    for (const char* name : {"indexField", "quantityField", "vinylWeightField", "purchasePriceTextField",
                             "currentValueTextField", "ratingIndicator", "rareButton", "liveButton"})
        shown << shownNumber(outlet(latin(name)));
    // With no button checked the entry is -1, which differs from a choice of 0.
    for (const char* name : {"collectionStatusGroup", "rpmGroup"})
        if (QButtonGroup* choice = group(this, name))
            shown << QString::number(choice->checkedId());
    if (auto* notes = find<CBClearableTextView>(this, "notesView"))
        shown << notes->toPlainText();
    // Multiple edit: Delete in an empty control marks its value to be cleared on every album. Only
    // the marked ones count: the sheet's panels come and go with controls of their own.
    QStringList marked;
    for (QWidget* widget : m_tabView->findChildren<QWidget*>())
        if (auto* mark = dynamic_cast<CBClearableMark*>(widget); mark && mark->clearAll())
            marked << widget->objectName();
    // The marked names are joined into one entry, so the length of the list does not depend on how
    // many controls are marked.
    shown << marked.join(QLatin1Char(',')) << frontCoverPath() << backCoverPath() << backdropPath();
    return shown;
}

// Empties a relation on all the given albums for each person table marked for clearing. Tables
// without the mark are left alone, even when they show no entries.
void CBEditItemWithOutlets::removeClearedPersonLists(const QList<CBCollectible*>& albums)
{
    for (const auto& entry : kClearablePersonTables) {
        auto* table = find<CBClearableTableView>(this, entry.table);
        if (!table || !table->isClearMultipleValuesSet())
            continue;
        for (CBCollectible* album : albums) {
            // The role objects go with the entries; their persons stay for other albums.
            const QList<CBManagedObject*> roles = album->objectsForKey(latin(entry.relation));
            // Goes through a separate list, because the loop removes entries from the relation
            // itself.
            for (CBManagedObject* role : roles) {
                // The role is taken out of the album before it is deleted, so the relation does
                // not go on holding a deleted object.
                album->removeObject(latin(entry.relation), role);
                if (CBManagedObjectContext* context = album->managedObjectContext())
                    context->deleteObject(role);
            }
        }
        // The mark is used up here; left set, the next store would remove entries added since.
        table->resetClearableObject();
    }
}
