/*
 * Runs the panel that edits one or several rows (disc, header, track or subtrack) of the album
 * sheet's outline. Controls are found by object name, and one table of outlet and key pairs drives
 * both loading and storing. prepareItemForBeginEdit opens an undo group and fills the controls
 * from the wrappers, commitEdits carries the values back to the wrappers and on to the stored
 * objects, and endEdit closes the group, or undoes it when the edit is given up.
 * m_currentWrappers, m_itemPrepared and m_undoGroupLevel tie these steps together, so begin,
 * commit and end must run in that order.
 */
#include "edit/CBEditSubItemPanelWithOutlets.h"
#include "edit/CBEditComboBoxes.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBString.h"
#include "mainwindow/CBClearableControls.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBFieldNames.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>
#include <utility>

CB_REGISTER_CLASS(CBEditSubItemPanelWithOutlets, CBWindowController)
{
    using T = CBEditSubItemPanelWithOutlets;
    // The operations and keys are spread over three registrars, one for the panel itself, one for
    // the lists and one for the files tab; a selector has to be registered in one of them before
    // it can be performed by name.
    T::registerPanelKeys(cls);
    T::registerListKeys(cls);
    T::registerFileKeys(cls);
}

namespace {

const QString kUdfTabClass = QStringLiteral("CBMusicUserDefinedTabViewItem");
// The user-fields tab lays out the fields of this table view type.
constexpr int kSubItemTableViewType = 8;

QString latinText(const char* text)
{
    return QString::fromLatin1(text);
}

// Only Combo changes the way a value is stored: it is written to the stored object as well as to
// the wrapper. View goes the same way as Text.
enum class Kind { Text, Combo, View };

// Ties a widget's object name to the wrapper key it edits. A disc-only row is shown blank for
// other levels and skipped when storing, so a track is not asked for a disc's key.
struct FieldRow
{
    const char* outlet;
    const char* key;
    Kind kind;
    bool discOnly;
};

// The text controls and the wrapper keys they show, in the order they load and store.
const FieldRow kFieldRows[] = {
    {"titleField", "Title", Kind::Text, false},
    {"titleSortField", "TitleSort", Kind::Text, false},
    {"subTitleField", "SubTitle", Kind::Text, false},
    {"lengthMinsField", "LengthMins", Kind::Text, false},
    {"lengthSecsField", "LengthSecs", Kind::Text, false},
    {"labelBox", "labelString", Kind::Combo, false},
    {"formatBox", "formatString", Kind::Combo, true},
    {"catNumberField", "CatNr", Kind::Text, false},
    {"releaseYearBox", "ReleaseYear", Kind::Combo, false},
    {"releaseMonthBox", "ReleaseMonth", Kind::Combo, false},
    {"releaseDayBox", "ReleaseDay", Kind::Combo, false},
    {"recordingYearBox", "RecordingYear", Kind::Combo, false},
    {"recordingMonthBox", "RecordingMonth", Kind::Combo, false},
    {"recordingDayBox", "RecordingDay", Kind::Combo, false},
    {"storageDeviceBox", "storageDeviceString", Kind::Combo, false},
    {"slotBox", "slotString", Kind::Combo, false},
    {"trackText1", "TrackText1", Kind::Text, false},
    {"trackLookup1Box", "trackLookup1String", Kind::Combo, false},
    {"notesView", "Notes", Kind::View, false},
    {"musicFileField", "MusicFile", Kind::Text, false},
    {"bitrateField", "Bitrate", Kind::Text, false},
    {"fileSizeField", "FileSize", Kind::Text, false},
    {"lyricsFileField", "LyricsFile", Kind::Text, false},
    {"lyricsView", "Lyrics", Kind::View, false},
    {"freedbIDField", "HexCddbID", Kind::Text, true},
};

// Any entry widget of the panel as an edit control: the clearable controls answer for
// themselves; plain fields and text views (the files tab's, the disc ids) are wrapped.
class WidgetControl : public CBEditControl
{
public:
    // The cast gives null both for a missing widget and for a plain Qt one, so a control may be
    // built straight from an outlet lookup as long as isValid is asked before it is used.
    explicit WidgetControl(QWidget* widget) : m_widget(widget), m_control(dynamic_cast<CBEditControl*>(widget)) {}

    // False for a null widget and for types that the getters and setters below have no branch for;
    // such a control would read as an empty text and drop what is set.
    bool isValid() const
    {
        return m_control || qobject_cast<QLineEdit*>(m_widget) || qobject_cast<QPlainTextEdit*>(m_widget) ||
               qobject_cast<QComboBox*>(m_widget);
    }
    CBEditControlKind controlKind() const override
    {
        if (m_control)
            return m_control->controlKind();
        // The combo box is asked about first and the plain field is the fallback, so a widget that
        // is neither a combo box nor a text view is reported as a field.
        if (qobject_cast<QComboBox*>(m_widget))
            return CBEditControlKind::ComboBox;
        return qobject_cast<QPlainTextEdit*>(m_widget) ? CBEditControlKind::TextView : CBEditControlKind::Field;
    }
    QString stringValue() const override
    {
        if (m_control)
            return m_control->stringValue();
        if (auto* field = qobject_cast<QLineEdit*>(m_widget))
            return field->text();
        if (auto* view = qobject_cast<QPlainTextEdit*>(m_widget))
            return view->toPlainText();
        if (auto* box = qobject_cast<QComboBox*>(m_widget))
            return box->currentText();
        return {};
    }
    void setStringValue(const QString& text) override
    {
        if (m_control)
            m_control->setStringValue(text);
        else if (auto* field = qobject_cast<QLineEdit*>(m_widget))
            field->setText(text);
        else if (auto* view = qobject_cast<QPlainTextEdit*>(m_widget))
            view->setPlainText(text);
        else if (auto* box = qobject_cast<QComboBox*>(m_widget))
            box->setEditText(text);
    }
    // A plain widget has no clear mark and answers false, so a multiple edit cannot use it to wipe
    // a value from the selected rows.
    bool isClearMultipleValuesSet() const override { return m_control && m_control->isClearMultipleValuesSet(); }
    void reset() override
    {
        if (m_control)
            m_control->reset();
        else
            setStringValue(QString());
    }

private:
    QWidget* m_widget;
    CBEditControl* m_control;
};

// A control whose value is taken several times before it is emptied once; `text` stands in for
// what it shows.
class HeldControl : public CBEditControl
{
public:
    // Keeps only a reference, so the wrapped control has to outlive this object; the callers
    // create both on the stack or take the control as an argument.
    explicit HeldControl(CBEditControl& control, std::optional<QString> text = {})
        : m_control(control), m_text(std::move(text))
    {
    }
    CBEditControlKind controlKind() const override { return m_control.controlKind(); }
    QString stringValue() const override { return m_text ? *m_text : m_control.stringValue(); }
    void setStringValue(const QString& text) override { m_control.setStringValue(text); }
    bool isClearMultipleValuesSet() const override { return m_control.isClearMultipleValuesSet(); }
    // Deliberately does nothing, so a helper that resets the control after reading it cannot empty
    // it before the next wrapper has taken the value. The caller resets the real control itself.
    void reset() override {}

private:
    CBEditControl& m_control;
    std::optional<QString> m_text;
};

// Runs a function on every resize of the watched widget.
class ResizeWatcher : public QObject
{
public:
    // The parent owns the watcher, so it goes away with the dialog it watches and the callback
    // cannot run after that.
    ResizeWatcher(QObject* parent, std::function<void()> onResize) : QObject(parent), m_onResize(std::move(onResize))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // The base class answers false, which lets the resize go on to the watched widget;
        // answering true here would swallow it and the layout would not follow.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

bool isDisc(const CBMusicCollectibleWrapper* wrapper)
{
    return dynamic_cast<const CBDiscWrapper*>(wrapper) != nullptr;
}

// Discs and headers answer false, as does null, since a dynamic cast of a null pointer stays null.
bool hasLength(const CBMusicCollectibleWrapper* wrapper)
{
    return dynamic_cast<const CBTrackWrapper*>(wrapper) || dynamic_cast<const CBSubTrackWrapper*>(wrapper);
}

QVariantList variants(const QList<CBMusicCollectibleWrapper*>& wrappers)
{
    QVariantList list;
    for (CBMusicCollectibleWrapper* wrapper : wrappers)
        list.append(CBVariant(wrapper));
    return list;
}

// "%i" of the leading whole number of a text shown as "%i kbps"; an empty text stays empty.
QString bareBitrate(const QString& shown)
{
    // Takes off the unit that loadFields adds: "320 kbps" becomes "320". Without the test for
    // empty text, a blank field would turn into a number.
    return shown.isEmpty() ? shown : QString::number(CBString::integerValue(shown));
}

QPushButton* plainButton(const QString& outlet, const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // The object name is what outlet() searches for, so it has to match the name used by the
    // methods that enable, hide or set defaults on the button.
    button->setObjectName(outlet);
    // Return belongs to the OK or add-next button alone.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Makes the panel's methods callable by selector. Simple methods come from two tables, one for
// actions and one for yes/no answers; operations that take arguments are written out one by one.
void CBEditSubItemPanelWithOutlets::registerPanelKeys(CBClass& cls)
{
    using T = CBEditSubItemPanelWithOutlets;
    // These actions ignore the argument list, so a selector ending in a colon may be sent with a
    // sender or without one.
    const QList<std::pair<QString, void (T::*)()>> actions{
        {QStringLiteral("submitItem:"), &T::submitItem},
        {QStringLiteral("addNext:"), &T::addNext},
        {QStringLiteral("editNextItem:"), &T::editNextItem},
        {QStringLiteral("editPreviousItem:"), &T::editPreviousItem},
        {QStringLiteral("resetPanel"), &T::resetPanel},
        {QStringLiteral("saveFrame"), &T::saveFrame},
        {QStringLiteral("updateButtons"), &T::updateButtons},
        {QStringLiteral("resolveFieldNames"), &T::resolveFieldNames},
        {QStringLiteral("capitalizeTitle:"), &T::capitalizeTitle},
        {QStringLiteral("makeSortTitle:"), &T::makeSortTitle},
        {QStringLiteral("clearDiscID:"), &T::clearDiscID},
        {QStringLiteral("commitEdits"), &T::commitEdits},
        {QStringLiteral("abandonEdit"), &T::abandonEdit},
    };
    for (const auto& [selector, action] : actions)
        cls.addOperation(selector, [action = action](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*action)();
            return QVariant();
        });
    const QList<std::pair<QString, bool (T::*)()>> answers{
        {QStringLiteral("prepareItemForBeginEdit"), &T::prepareItemForBeginEdit},
        {QStringLiteral("prepareItemForEndEdit"), &T::prepareItemForEndEdit},
        {QStringLiteral("loadViewFromItem"), &T::loadViewFromItem},
        {QStringLiteral("loadItemFromView"), &T::loadItemFromView},
        {QStringLiteral("restoreFrame"), &T::restoreFrame},
    };
    for (const auto& [selector, answer] : answers)
        cls.addOperation(selector, [answer = answer](CBObject* o, const QVariantList&) {
            return QVariant((static_cast<T*>(o)->*answer)());
        });
    cls.addOperation(QStringLiteral("changeSubItem:"), [](CBObject* o, const QVariantList& a) {
        // A missing argument reads as an invalid variant, which converts to false and so means the
        // previous row.
        static_cast<T*>(o)->changeSubItem(a.value(0).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setCurrentWrappers:"), [](CBObject* o, const QVariantList& a) {
        QList<CBMusicCollectibleWrapper*> wrappers;
        // Entries that are not wrappers are left out, so the list the panel works on holds no null
        // from a failed cast.
        for (const QVariant& item : a.value(0).toList())
            if (auto* wrapper = CBCast<CBMusicCollectibleWrapper>(item))
                wrappers.append(wrapper);
        static_cast<T*>(o)->setCurrentWrappers(wrappers);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setEditItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setEditItem(CBCast<CBEditItemWithOutlets>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setOperation:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setOperation(a.value(0).toString());
        return QVariant();
    });
    // The sheet's person tables move the focus to these.
    for (const auto& [selector, outletName] : {std::pair{"getTitleSortField", "titleSortField"},
                                               std::pair{"getOkButton", "okButton"},
                                               std::pair{"freedbIDField", "freedbIDField"}})
        cls.addOperation(QString::fromLatin1(selector), [name = QString::fromLatin1(outletName)](CBObject* o, const QVariantList&) {
            // Before the window is loaded this carries a null object pointer, because outlet()
            // finds nothing then.
            return QVariant::fromValue(static_cast<QObject*>(static_cast<T*>(o)->outlet(name)));
        });
    cls.addKey(QStringLiteral("currentWrappers"),
               [](const CBObject* o) { return QVariant(variants(static_cast<const T*>(o)->currentWrappers())); });
    cls.addKey(QStringLiteral("operation"), &T::operation);
    cls.addKey(QStringLiteral("itemPrepared"), &T::itemPrepared);
    cls.addKey(QStringLiteral("isGoingToEnd"), &T::isGoingToEnd);
    cls.addKey(QStringLiteral("isEditingMultiple"), &T::isEditingMultiple);
}

CBEditSubItemPanelWithOutlets::CBEditSubItemPanelWithOutlets() = default;

CBEditSubItemPanelWithOutlets::~CBEditSubItemPanelWithOutlets() = default;

// Answers null until the window is loaded, and also when no child has that name or type, which is
// why the callers test the result. The const_cast is there only to reach window() from a const
// method.
QWidget* CBEditSubItemPanelWithOutlets::outlet(const QString& name) const
{
    return isWindowLoaded() ? const_cast<CBEditSubItemPanelWithOutlets*>(this)->window()->findChild<QWidget*>(name)
                            : nullptr;
}

// The row that represents the selection: the one shown in a single edit, and the one whose level
// decides which controls a multiple edit offers. Null when nothing is being edited.
CBMusicCollectibleWrapper* CBEditSubItemPanelWithOutlets::lastWrapper() const
{
    return m_currentWrappers.isEmpty() ? nullptr : m_currentWrappers.constLast();
}

// ---- The window ----

void CBEditSubItemPanelWithOutlets::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("editSubItemPanel"));
    dialog->setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(dialog);
    // A sheet shows no title bar: the title heads the panel.
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("panelTitleLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // The heading has no text of its own until the window title is set, after which each change
    // made by the load methods shows up in it.
    QObject::connect(dialog, &QWidget::windowTitleChanged, heading, &QLabel::setText);
    auto* tabs = new QTabWidget(dialog);
    m_tabs = tabs;
    tabs->setObjectName(QStringLiteral("mainTabView"));
    layout->addWidget(tabs);
    // Makes the page, names it for lookup and adds it as a tab. The pages' order matters:
    // resetPanel and applyLevel address the first tab by index 0.
    const auto addPage = [tabs](const QString& name, const QString& label) {
        auto* page = new QWidget(tabs);
        page->setObjectName(name);
        tabs->addTab(page, label);
        return page;
    };
    buildMainPage(addPage(QStringLiteral("tabMain"), QStringLiteral("Track")));
    // Eight lists are taller than a screen: the persons tab scrolls.
    auto* personsScroll = new QScrollArea(tabs);
    personsScroll->setObjectName(QStringLiteral("tabPersonsScroll"));
    personsScroll->setWidgetResizable(true);
    personsScroll->setFrameShape(QFrame::NoFrame);
    // A click on something that takes no focus (the "+" beside a person box) hands the focus to
    // the nearest parent that takes it by click; the scroll area would, emptying the box first.
    personsScroll->setFocusPolicy(Qt::NoFocus);
    auto* persons = new QWidget(personsScroll);
    persons->setObjectName(QStringLiteral("tabPersons"));
    buildPersonPage(persons);
    personsScroll->setWidget(persons);
    tabs->addTab(personsScroll, QStringLiteral("Persons"));
    buildListPage(addPage(QStringLiteral("tabGenres"), QStringLiteral("Genres")));
    buildFilesPage(addPage(QStringLiteral("tabFiles"), QStringLiteral("Files")));
    QWidget* udf = addPage(QStringLiteral("tabUserDefined"), QStringLiteral("User Defined"));
    auto* udfLayout = new QVBoxLayout(udf);
    // Left without content here; prepareItemForBeginEdit puts a fresh document widget into it at
    // each opening.
    auto* scroll = new QScrollArea(udf);
    scroll->setObjectName(QStringLiteral("udfScrollView"));
    udfLayout->addWidget(scroll);
    auto* bar = new QWidget(dialog);
    buildButtons(bar);
    layout->addWidget(bar);
    // Its size from the start, so the frame the sheet centres is the one shown.
    dialog->resize(dialog->minimumSizeHint().expandedTo(QSize(700, 660)));

    // Connected only after the pages are added, because adding the first tab already changes the
    // current index and would call tabChanged on a half-built window.
    QObject::connect(tabs, &QTabWidget::currentChanged, dialog, [this] { tabChanged(); });
    dialog->installEventFilter(new ResizeWatcher(dialog, [this] { windowDidResize(); }));

    // Created by class name, so this panel depends only on the selectors the tab answers. The
    // pointer may end up null, and sendToUdfTab allows for that.
    m_udfTab.reset(CBClass::instantiate(kUdfTabClass));
}

void CBEditSubItemPanelWithOutlets::buildMainPage(QWidget* page)
{
    auto* form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Puts widgets side by side in one form line. They are created without a parent and the line
    // takes them over here; line edits get the spare width while the buttons and boxes beside them
    // keep their own size.
    const auto row = [page](QList<QWidget*> widgets) {
        auto* line = new QWidget(page);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* widget : widgets) {
            widget->setParent(line);
            lineLayout->addWidget(widget, qobject_cast<QLineEdit*>(widget) ? 1 : 0);
        }
        return line;
    };
    const auto field = [](const char* outlet) {
        auto* made = new CBClearableTextField;
        made->setObjectName(latinText(outlet));
        return made;
    };
    // Pick lists fill from the store when first opened; date parts offer their ranges.
    const auto combo = [this](const char* outlet, int width = 180) {
        const QString name = latinText(outlet);
        static const QHash<QString, QString> pickLists{{QStringLiteral("labelBox"), QStringLiteral("labelString")},
                                                       {QStringLiteral("formatBox"), QStringLiteral("formatString")},
                                                       {QStringLiteral("storageDeviceBox"), QStringLiteral("storageDeviceString")},
                                                       {QStringLiteral("slotBox"), QStringLiteral("slotString")}};
        CBClearableComboBox* made = nullptr;
        if (pickLists.contains(name))
            made = new CBPickListComboBox(QStringLiteral("CBDisc"), pickLists.value(name),
                                          [this] { return rootDocument(); }, nullptr);
        else if (name.endsWith(QLatin1String("YearBox")) || name.endsWith(QLatin1String("MonthBox")) ||
                 name.endsWith(QLatin1String("DayBox")))
            made = CBMakeDateBox(name, nullptr);
        else
            made = new CBClearableComboBox;
        made->setObjectName(name);
        made->setMinimumWidth(width);
        return made;
    };
    // With a null action the button stays unconnected. Otherwise the button is also the context of
    // the connection, so the connection ends when the button is destroyed.
    const auto tool = [this](const char* outlet, const QString& text, void (CBEditSubItemPanelWithOutlets::*action)()) {
        auto* button = new QToolButton;
        button->setObjectName(latinText(outlet));
        button->setText(text);
        if (action)
            QObject::connect(button, &QToolButton::clicked, button, [this, action] { (this->*action)(); });
        return button;
    };
    const auto dates = [&combo](const char* prefix) {
        QList<QWidget*> parts;
        // Builds the three outlet names from the prefix, so "release" gives releaseYearBox,
        // releaseMonthBox and releaseDayBox. The year box is 72 wide, the other two 52. The
        // temporary byte array lives until the call returns, and combo has copied the name by
        // then.
        for (const char* part : {"YearBox", "MonthBox", "DayBox"})
            parts.append(combo((latinText(prefix) + latinText(part)).toLatin1().constData(), part[0] == 'Y' ? 72 : 52));
        return parts;
    };

    // The labels carry their fields' tags, so they show the user's field names (resolveFieldNames).
    const auto label = [page](const char* text, int tag) { return CBFieldLabel(latinText(text), tag, page); };
    form->addRow(label("Title", 101),
                 row({field("titleField"), tool("capitalizeButton", QStringLiteral("Aa"),
                                                &CBEditSubItemPanelWithOutlets::capitalizeTitle)}));
    form->addRow(label("Title Sort", 102),
                 row({field("titleSortField"), tool("makeSortTitleButton", QStringLiteral("Make"),
                                                    &CBEditSubItemPanelWithOutlets::makeSortTitle)}));
    form->addRow(label("SubTitle", 103), field("subTitleField"));
    QWidget* mins = field("lengthMinsField");
    QWidget* secs = field("lengthSecsField");
    mins->setMaximumWidth(60);
    secs->setMaximumWidth(60);
    auto* colon = new QLabel(QStringLiteral(":"));
    QWidget* length = row({mins, colon, secs});
    // The stretch takes up the spare width, keeping minutes and seconds together on the left. The
    // cast holds because the row helper gives each line a horizontal layout.
    static_cast<QHBoxLayout*>(length->layout())->addStretch();
    form->addRow(label("Length", 148), length);
    form->addRow(label("Label", 104), combo("labelBox"));
    QLabel* formatLabel = label("Format", 107);
    // Named, unlike most of the labels, because applyLevel hides it together with the format box.
    formatLabel->setObjectName(QStringLiteral("formatLabel"));
    // The lists part opens the pick list from this button; off until it is wired.
    QToolButton* formatList = tool("formatListButton", QStringLiteral("…"), nullptr);
    formatList->setEnabled(false);
    form->addRow(formatLabel, row({combo("formatBox"), formatList}));
    form->addRow(label("Cat. Number", 105), field("catNumberField"));
    form->addRow(label("Release Date", 111), row(dates("release")));
    form->addRow(label("Rec. Date", 119), row(dates("recording")));

    auto* bpm = new CBClearableTextIntField;
    bpm->setObjectName(QStringLiteral("BPMField"));
    bpm->setMaximumWidth(80);
    auto* stepper = new QWidget;
    stepper->setObjectName(QStringLiteral("BPMStepper"));
    auto* stepperLayout = new QVBoxLayout(stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(0);
    // Two small arrows act directly on the number field. They keep no value of their own, so the
    // field remains the only place the tempo is read from.
    for (const bool up : {true, false}) {
        auto* arrow = new QToolButton(stepper);
        arrow->setObjectName(up ? QStringLiteral("BPMStepperUp") : QStringLiteral("BPMStepperDown"));
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(18, 12);
        QObject::connect(arrow, &QToolButton::clicked, bpm, [bpm, up] { up ? bpm->increment() : bpm->decrement(); });
        stepperLayout->addWidget(arrow);
    }
    auto* live = new QCheckBox(QStringLiteral("Live"));
    live->setObjectName(QStringLiteral("liveButton"));
    // The check box is its own label, so it carries the field tag itself.
    live->setProperty(kCBViewTagProperty, 162);
    auto* rating = new QSpinBox;
    rating->setObjectName(QStringLiteral("ratingIndicator"));
    // Zero is the lowest value, and a spin box shows its special text there. A multiple edit
    // relies on this: zero counts as "not touched", not as a rating to write.
    rating->setRange(0, 10);
    rating->setSpecialValueText(QStringLiteral("Not Rated"));
    QWidget* numbers = row({bpm, stepper, label("My Rating", 910), rating, live});
    static_cast<QHBoxLayout*>(numbers->layout())->addStretch();
    form->addRow(label("BPM", 149), numbers);
    form->addRow(label("Track Text1", 150), field("trackText1"));
    form->addRow(QStringLiteral("Lookup 1"), combo("trackLookup1Box"));

    auto* storage = new QGroupBox(QStringLiteral("Storage"), page);
    storage->setObjectName(QStringLiteral("storageBox"));
    auto* storageLayout = new QHBoxLayout(storage);
    auto* storageLabel = new QLabel(QStringLiteral("Device / Slot"), storage);
    storageLabel->setObjectName(QStringLiteral("storageLabel"));
    storageLayout->addWidget(storageLabel);
    storageLayout->addWidget(row({combo("storageDeviceBox", 160), combo("slotBox", 100)}), 1);
    form->addRow(storage);

    // A plain line edit without a clear mark; loading and storing reach it through the fallback
    // branches of WidgetControl.
    auto* discId = new QLineEdit;
    discId->setObjectName(QStringLiteral("freedbIDField"));
    auto* clearId = plainButton(QStringLiteral("clearDiscIDButton"), QStringLiteral("Clear"), nullptr);
    QObject::connect(clearId, &QPushButton::clicked, clearId, [this] { clearDiscID(); });
    auto* tavLabel = new QLabel(QStringLiteral("Online ID"));
    tavLabel->setObjectName(QStringLiteral("TAVDiscIDLabel"));
    auto* tavId = new QLineEdit;
    tavId->setObjectName(QStringLiteral("TAVDiscIDField"));
    // For display only: loadFields fills it on its own, and it has no row in the field table, so
    // storing does not read it.
    tavId->setReadOnly(true);
    form->addRow(QStringLiteral("Disc ID"), row({discId, clearId, tavLabel, tavId}));

    auto* notes = new CBClearableTextView(page);
    notes->setObjectName(QStringLiteral("notesView"));
    notes->setMinimumHeight(80);
    form->addRow(label("Notes", 140), notes);
}

// Lays out the row of buttons and connects them. Which of them are visible, enabled or the default
// depends on the edit, so that is settled later by prepareItemForBeginEdit, loadViewFromItem and
// updateButtons.
void CBEditSubItemPanelWithOutlets::buildButtons(QWidget* bar)
{
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* previous = plainButton(QStringLiteral("previousButton"), QStringLiteral("Previous"), bar);
    auto* next = plainButton(QStringLiteral("nextButton"), QStringLiteral("Next"), bar);
    auto* adding = plainButton(QStringLiteral("addNextButton"), QStringLiteral("Add Next"), bar);
    auto* ok = plainButton(QStringLiteral("okButton"), QStringLiteral("OK"), bar);
    QObject::connect(previous, &QPushButton::clicked, bar, [this] { editPreviousItem(); });
    QObject::connect(next, &QPushButton::clicked, bar, [this] { editNextItem(); });
    QObject::connect(adding, &QPushButton::clicked, bar, [this] { addNext(); });
    QObject::connect(ok, &QPushButton::clicked, bar, [this] { submitItem(); });
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addStretch();
    layout->addWidget(adding);
    layout->addWidget(ok);
}

// The single way to the user-fields tab; without a tab the message is dropped, so callers need no
// test of their own.
void CBEditSubItemPanelWithOutlets::sendToUdfTab(const QString& selector, const QVariantList& arguments)
{
    if (m_udfTab)
        m_udfTab->performSelector(selector, arguments);
}

// ---- The edit ----

void CBEditSubItemPanelWithOutlets::setMultipleValueMode()
{
    // Goes through the children of the whole window instead of the field table, so marked controls
    // outside the table are reached as well. It has to run again once new fields have been made,
    // which is why tabChanged calls it too.
    const bool multiple = isEditingMultiple();
    for (QWidget* widget : window()->findChildren<QWidget*>())
        if (auto* mark = dynamic_cast<CBClearableMark*>(widget))
            mark->setIsEditingMultipleValues(multiple);
}

// Opens an edit on the current wrappers. It answers true only when the edit was really started;
// without a wrapper, or with an edit already open, it answers false and the undo group and
// wrappers are left alone.
bool CBEditSubItemPanelWithOutlets::prepareItemForBeginEdit()
{
    CBMusicCollectibleWrapper* last = lastWrapper();
    if (!last)
        return false;
    QDialog* dialog = window();
    // The tab gets the sheet, this panel, the document and the table type before it is asked to
    // show its fields, so the fields are laid out with the right context.
    sendToUdfTab(QStringLiteral("setEditScreen:"), {CBVariant(m_editItem)});
    sendToUdfTab(QStringLiteral("setSubEditScreen:"), {CBVariant(this)});
    sendToUdfTab(QStringLiteral("setRootDocument:"), {CBVariant(rootDocument())});
    sendToUdfTab(QStringLiteral("setTableViewType:"), {kSubItemTableViewType});
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("udfScrollView"));
    if (scroll) {
        sendToUdfTab(QStringLiteral("setUdfScrollView:"), {QVariant::fromValue(static_cast<QObject*>(scroll))});
        // The fields are laid out top down, as Qt's coordinates run.
        auto* document = new QWidget;
        document->setObjectName(QStringLiteral("udfDocumentView"));
        const QSize size = scroll->viewport()->size();
        // Twenty less than the viewport each way, and never negative: 660 by 500 gives 640 by 480,
        // while a viewport 10 wide gives a width of 0.
        document->resize(std::max(0, size.width() - 20), std::max(0, size.height() - 20));
        // The scroll area takes ownership and deletes the widget it held before, so the fields of
        // the last opening go with it. Pointers to them must not be kept across openings.
        scroll->setWidget(document);
    }
    sendToUdfTab(QStringLiteral("showUserDefinedFields"));
    if (auto* lyrics = qobject_cast<QPlainTextEdit*>(outlet(QStringLiteral("lyricsView"))))
        lyrics->clear();
    // Comes after the user fields have been shown, so both steps here cover those widgets too.
    resolveFieldNames();
    setMultipleValueMode();
    dialog->setWindowTitle(QStringLiteral("%1 %2").arg(m_operation, last->levelName()));
    // An edit that is already open stops here: a second undo group or a second preparation of the
    // same wrappers would break the pairing with endEdit.
    if (m_itemPrepared || m_isGoingToEnd)
        return false;
    // Opened before the wrappers are prepared, so undoable changes made from here on fall inside
    // the group that endEdit keeps or takes back.
    beginUndoGroup();
    for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers) {
        // A row opened again in the same album edit: Cancel still puts back the user fields it
        // had when the album edit began, not those of the last opening.
        CBMusicCollectible* level = wrapper->MusicCollectible();
        const bool kept = level && level->allowRollback();
        // Read before the wrapper is prepared, because that step replaces the remembered fields,
        // and put back right after it. A row opened for the first time has nothing to keep and
        // takes the new value.
        const QString blob = kept ? level->prevUDFXML() : QString();
        wrapper->prepareItemForBeginEdit();
        if (kept)
            level->setPrevUDFXML(blob);
    }
    if (QWidget* addNextButton = outlet(QStringLiteral("addNextButton")))
        addNextButton->setVisible(m_operation == QLatin1String("Add"));
    updateButtons();
    sendToUdfTab(QStringLiteral("prepareItemForBeginEdit"));
    loadViewFromItem();
    beginLists();
    // Set last, once everything is loaded. endEdit tests this flag, so ending has an effect only
    // after a complete beginning.
    m_itemPrepared = true;
    return true;
}

// Fits the fixed set of controls to the level of the row. Disc controls are hidden for other
// levels, whereas the length fields stay visible and are only disabled.
void CBEditSubItemPanelWithOutlets::applyLevel(CBMusicCollectibleWrapper* wrapper, bool multiple)
{
    const bool disc = isDisc(wrapper);
    for (const char* name : {"formatLabel", "formatBox", "formatListButton", "storageBox", "TAVDiscIDLabel",
                             "TAVDiscIDField"})
        if (QWidget* widget = outlet(latinText(name)))
            widget->setVisible(disc);
    for (const char* name : {"lengthMinsField", "lengthSecsField"})
        if (QWidget* widget = outlet(latinText(name)))
            widget->setEnabled(hasLength(wrapper));
    // Clearing the id needs exactly one disc, so the button is off for other levels and for a
    // multiple edit.
    if (QWidget* clearId = outlet(QStringLiteral("clearDiscIDButton")))
        clearId->setEnabled(disc && !multiple);
    if (m_tabs)
        m_tabs->setTabText(0, wrapper->levelName());
}

// Fills the panel from the wrappers: one row shows its values, several rows start from emptied
// controls. The answer is true in either case, and also when there is nothing to load.
bool CBEditSubItemPanelWithOutlets::loadViewFromItem()
{
    CBMusicCollectibleWrapper* last = lastWrapper();
    if (!last)
        return true;
    restoreFrame();
    if (auto* title = dynamic_cast<CBClearableTextField*>(outlet(QStringLiteral("titleField"))))
        title->setIsAutoCapitalisating(true);
    const bool multiple = isEditingMultiple();
    applyLevel(last, multiple);
    if (multiple) {
        window()->setWindowTitle(QStringLiteral("Edit Multiple Tracks"));
        for (const char* name : {"nextButton", "previousButton"})
            if (QWidget* button = outlet(latinText(name)))
                button->setEnabled(false);
        // Nothing of an earlier single edit may stay to be written into every row.
        emptyFields();
        // No single row stands for a multiple edit, so the tab is given an empty value in place of
        // the wrapper it may still hold.
        sendToUdfTab(QStringLiteral("setCurrentWrapper:"), {QVariant()});
    } else {
        window()->setWindowTitle(QStringLiteral("%1 %2: %3").arg(m_operation, last->levelName(), last->Title()));
        // Both start as true, so without a sheet or an outline to step through, Previous and Next
        // are both disabled.
        bool first = true;
        bool lastRow = true;
        if (m_editItem && m_editItem->discsTable()) {
            QAbstractItemModel* model = m_editItem->discsTable()->model();
            const QModelIndex selected = m_editItem->discsTable()->selectionModel()->currentIndex();
            // Finds the last row of the outline by going to the last top row and then to its last
            // child until a row has none. With two discs, the second holding three tracks and the
            // third track two subtracks, it ends at the second subtrack.
            QModelIndex end = model->index(model->rowCount() - 1, 0);
            while (model->rowCount(end) > 0)
                end = model->index(model->rowCount(end) - 1, 0, end);
            first = selected == model->index(0, 0);
            lastRow = selected == end;
        }
        if (QWidget* next = outlet(QStringLiteral("nextButton")))
            next->setEnabled(!lastRow);
        if (QWidget* previous = outlet(QStringLiteral("previousButton")))
            previous->setEnabled(!first);
        loadFields(last);
        prepareFileFields();
        sendToUdfTab(QStringLiteral("setCurrentWrapper:"), {CBVariant(last)});
    }
    // Sent after the current wrapper has been set in either branch, as the tab loads from that
    // wrapper.
    sendToUdfTab(QStringLiteral("loadUserDefinedFieldsFromWrapper"));
    return true;
}

// Shows one wrapper in the controls. The field table covers the text values; the online id, tempo,
// live mark and rating follow separately because they have their own types or an unset state.
void CBEditSubItemPanelWithOutlets::loadFields(CBMusicCollectibleWrapper* wrapper)
{
    const bool disc = isDisc(wrapper);
    for (const FieldRow& row : kFieldRows) {
        WidgetControl control(outlet(latinText(row.outlet)));
        if (!control.isValid())
            continue;
        QString text = (!row.discOnly || disc) ? wrapper->valueForKey(latinText(row.key)).toString() : QString();
        // Adds the unit for display only, so a stored 320 is shown as "320 kbps". loadItemFromView
        // takes it off again before the text is stored.
        if (row.outlet == QLatin1String("bitrateField") && !text.isEmpty())
            text = QStringLiteral("%1 kbps").arg(CBString::integerValue(text));
        control.setStringValue(text.isNull() ? QString(QLatin1String("")) : text);
    }
    if (auto* tavId = qobject_cast<QLineEdit*>(outlet(QStringLiteral("TAVDiscIDField"))))
        tavId->setText(disc ? static_cast<CBDiscWrapper*>(wrapper)->TAVDiscID() : QString());
    if (auto* bpm = dynamic_cast<CBClearableTextIntField*>(outlet(QStringLiteral("BPMField")))) {
        if (const std::optional<int> value = wrapper->BPM()) {
            bpm->setCurrentValue(*value);
        } else {
            // Sets the number to zero first and clears the text after, so the field ends up blank.
            // storeFields looks at the text and takes blank as "no tempo", not as 0.
            bpm->setCurrentNumber(0);
            bpm->clear();
        }
    }
    if (auto* live = qobject_cast<QCheckBox*>(outlet(QStringLiteral("liveButton")))) {
        // An earlier multiple edit may have left the third state switched on; a single row is
        // either live or not.
        live->setTristate(false);
        // An unset value looks the same as "not live". storeFields keeps the two apart by looking
        // at the wrapper again.
        live->setChecked(wrapper->Live().value_or(0) != 0);
    }
    if (auto* rating = qobject_cast<QSpinBox*>(outlet(QStringLiteral("ratingIndicator"))))
        rating->setValue(wrapper->MyRating().value_or(0));
}

// Brings each control to the state that storeFieldsIntoAll reads as "leave the rows as they are":
// blank text, tempo 0, a partly checked live box and rating 0. The two methods have to agree on
// these states.
void CBEditSubItemPanelWithOutlets::emptyFields()
{
    for (const FieldRow& row : kFieldRows) {
        WidgetControl control(outlet(latinText(row.outlet)));
        if (control.isValid())
            control.setStringValue(QString());
    }
    if (auto* tavId = qobject_cast<QLineEdit*>(outlet(QStringLiteral("TAVDiscIDField"))))
        tavId->clear();
    if (auto* bpm = dynamic_cast<CBClearableTextIntField*>(outlet(QStringLiteral("BPMField")))) {
        bpm->setCurrentNumber(0);
        bpm->clear();
    }
    if (auto* live = qobject_cast<QCheckBox*>(outlet(QStringLiteral("liveButton")))) {
        live->setTristate(true);
        live->setCheckState(Qt::PartiallyChecked);
    }
    if (auto* rating = qobject_cast<QSpinBox*>(outlet(QStringLiteral("ratingIndicator"))))
        rating->setValue(0);
}

// ---- Store ----

void CBEditSubItemPanelWithOutlets::setStringValueFromControl(CBEditControl& control,
                                                              CBMusicCollectibleWrapper* wrapper, const QString& key,
                                                              bool allowBlank)
{
    // Holding the control makes sure the base helper only reads it; the one real reset follows,
    // after the value has been taken.
    HeldControl held(control);
    CBEditItemWithOutletsBase::setStringValueFromControl(held, wrapper, key, allowBlank);
    control.reset();
}

void CBEditSubItemPanelWithOutlets::setWrapperStringValueFromComboBox(CBEditControl& control,
                                                                      CBMusicCollectibleWrapper* wrapper,
                                                                      const QString& key, bool allowBlank, bool reset)
{
    // The value is read twice here, once for the stored object and once for the wrapper. Unheld, a
    // reset after the first reading would give the wrapper an empty text.
    HeldControl held(control);
    // The stored object first: it records the key as changed against its own old value.
    if (wrapper && wrapper->MusicCollectible())
        CBEditItemWithOutletsBase::setStringValueFromControl(held, wrapper->MusicCollectible(), key, allowBlank);
    CBEditItemWithOutletsBase::setStringValueFromControl(held, wrapper, key, allowBlank);
    // The version for several wrappers passes false and resets once at the end, so the later rows
    // get the same value as the first.
    if (reset)
        control.reset();
}

void CBEditSubItemPanelWithOutlets::setWrapperStringValueFromComboBox(CBEditControl& control,
                                                                      const QList<CBMusicCollectibleWrapper*>& wrappers,
                                                                      const QString& key, bool allowBlank)
{
    for (CBMusicCollectibleWrapper* wrapper : wrappers)
        setWrapperStringValueFromComboBox(control, wrapper, key, allowBlank, false);
    // A set clear mark wins over the text: the key is removed from each row after the ordinary
    // store. The mark has to be read before the reset below, which returns the control to its
    // initial state.
    if (control.isClearMultipleValuesSet()) {
        // The stored object records the change too, so its pick-list relation goes at commit.
        HeldControl cleared(control, QString());
        for (CBMusicCollectibleWrapper* wrapper : wrappers) {
            wrapper->setValueForKey(QVariant(), key);
            // Blank is allowed here whatever the caller asked for, because the blank text is the
            // very change to be recorded.
            if (wrapper->MusicCollectible())
                CBEditItemWithOutletsBase::setStringValueFromControl(cleared, wrapper->MusicCollectible(), key, true);
        }
    }
    control.reset();
}

void CBEditSubItemPanelWithOutlets::setStringValueFromClearableTextField(
    CBEditControl& control, const QList<CBMusicCollectibleWrapper*>& wrappers, const QString& key, bool allowBlank)
{
    // The text counterpart of the combo version for several wrappers. It writes to the wrappers
    // only; the stored objects get these values when commitEdits pushes the changes.
    HeldControl held(control);
    for (CBMusicCollectibleWrapper* wrapper : wrappers)
        CBEditItemWithOutletsBase::setStringValueFromControl(held, wrapper, key, allowBlank);
    if (control.isClearMultipleValuesSet())
        for (CBMusicCollectibleWrapper* wrapper : wrappers)
            wrapper->setValueForKey(QVariant(), key);
    control.reset();
}

// Moves what the controls show into the wrappers, not yet into the stored objects. The text
// controls are reset as they are stored, so the panel has to be loaded again before this can run a
// second time.
bool CBEditSubItemPanelWithOutlets::loadItemFromView()
{
    stopObservingMusicians();
    // Must come before the fields are stored, or the unit would be saved as part of the value.
    if (auto* bitrate = qobject_cast<QLineEdit*>(outlet(QStringLiteral("bitrateField"))))
        bitrate->setText(bareBitrate(bitrate->text()));
    if (isEditingMultiple())
        storeFieldsIntoAll();
    else if (CBMusicCollectibleWrapper* last = lastWrapper())
        storeFields(last);
    sendToUdfTab(QStringLiteral("saveUserDefinedFieldsToWrapper"));
    return true;
}

// Stores a single edit. Blank texts are passed on as allowed values, so emptying a field empties
// the row's value, unlike in a multiple edit, where blank means untouched.
void CBEditSubItemPanelWithOutlets::storeFields(CBMusicCollectibleWrapper* wrapper)
{
    const bool disc = isDisc(wrapper);
    for (const FieldRow& row : kFieldRows) {
        WidgetControl control(outlet(latinText(row.outlet)));
        if (!control.isValid() || (row.discOnly && !disc))
            continue;
        if (row.kind == Kind::Combo)
            setWrapperStringValueFromComboBox(control, wrapper, latinText(row.key), true);
        else
            setStringValueFromControl(control, wrapper, latinText(row.key), true);
    }
    if (auto* bpm = dynamic_cast<CBClearableTextIntField*>(outlet(QStringLiteral("BPMField"))))
        wrapper->setBPM(bpm->text().trimmed().isEmpty() ? std::nullopt : std::optional<int>(bpm->currentNumber()));
    // An unset value stays unset while the control shows its empty state.
    if (auto* rating = qobject_cast<QSpinBox*>(outlet(QStringLiteral("ratingIndicator"))))
        if (rating->value() > 0 || wrapper->MyRating())
            wrapper->setMyRating(rating->value());
    if (auto* live = qobject_cast<QCheckBox*>(outlet(QStringLiteral("liveButton"))))
        if (live->isChecked() || wrapper->Live())
            wrapper->setLive(live->isChecked() ? 1 : 0);
}

// Stores a multiple edit into each selected wrapper. Controls still in the state set by
// emptyFields are passed over, so only what the user entered or marked for clearing reaches the
// rows.
void CBEditSubItemPanelWithOutlets::storeFieldsIntoAll()
{
    QList<CBObject*> items;
    for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
        items.append(wrapper);
    if (auto* bpm = dynamic_cast<CBClearableTextIntField*>(outlet(QStringLiteral("BPMField"))))
        if (bpm->currentNumber() > 0 || bpm->isClearMultipleValuesSet())
            CBEditItemWithOutletsBase::setValueFromClearableIntValueField(*bpm, bpm->currentNumber(), items,
                                                                          QStringLiteral("BPM"));
    // The last row speaks for the whole selection, just as applyLevel used it to decide which disc
    // controls to show.
    const bool disc = isDisc(lastWrapper());
    for (const FieldRow& row : kFieldRows) {
        WidgetControl control(outlet(latinText(row.outlet)));
        if (!control.isValid() || (row.discOnly && !disc))
            continue;
        if (row.kind == Kind::Combo)
            setWrapperStringValueFromComboBox(control, m_currentWrappers, latinText(row.key), false);
        else
            setStringValueFromClearableTextField(control, m_currentWrappers, latinText(row.key), false);
    }
    // Zero means untouched here, so this path can set a rating on the rows but does not remove
    // one.
    if (auto* rating = qobject_cast<QSpinBox*>(outlet(QStringLiteral("ratingIndicator"))); rating && rating->value() > 0)
        for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
            wrapper->setMyRating(rating->value());
    if (auto* live = qobject_cast<QCheckBox*>(outlet(QStringLiteral("liveButton")));
        live && live->checkState() != Qt::PartiallyChecked)
        for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
            wrapper->setLive(live->isChecked() ? 1 : 0);
    storeListClears();
}

// Carries the edit from the controls to the stored objects. The order matters: the wrappers need
// the new values before they can push them, and the list rows are committed between the push and
// the wrappers' transient changes. It does not end the edit; prepareItemForEndEdit has to follow.
void CBEditSubItemPanelWithOutlets::commitEdits()
{
    loadItemFromView();
    for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
        wrapper->pushChangesToMusicCollectible();
    commitListRows();
    // A loop of its own, so it starts only when each wrapper has been pushed and the list rows
    // have been committed.
    for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
        wrapper->processTransientChanges();
    if (isWindowLoaded())
        window()->setFocus();
}

bool CBEditSubItemPanelWithOutlets::prepareItemForEndEdit()
{
    return endEdit(true);
}

// Ends an open edit, keeping its changes or taking them back. It answers false when none is open,
// so a close that follows a finished edit has no further effect and callers can tell whether there
// was anything to end.
bool CBEditSubItemPanelWithOutlets::endEdit(bool keep)
{
    if (!m_itemPrepared)
        return false;
    sendToUdfTab(QStringLiteral("prepareItemForEndEdit"));
    for (CBMusicCollectibleWrapper* wrapper : m_currentWrappers)
        wrapper->prepareItemForEndEdit();
    // Inside the group, so a given-up multiple edit takes back what its rows applied here too.
    endLists();
    m_itemPrepared = false;
    // Last of all, so what the tab, the wrappers and the lists changed while ending is kept or
    // undone together with the rest.
    endUndoGroup(keep);
    return true;
}

// ---- The row edit's undo group ----

void CBEditSubItemPanelWithOutlets::beginUndoGroup()
{
    // Does nothing without a document or while the panel's group is still open, so there is at
    // most one group to a row edit.
    CBUndoManager* undo = rootDocument() ? rootDocument()->undoManager() : nullptr;
    if (!undo || m_undoGroupLevel > 0)
        return;
    undo->beginUndoGrouping();
    // The level is read after opening and so names this very group: inside one outer group it is
    // 2. endUndoGroup compares against it.
    m_undoGroupLevel = undo->groupingLevel();
}

void CBEditSubItemPanelWithOutlets::endUndoGroup(bool keep)
{
    CBUndoManager* undo = rootDocument() ? rootDocument()->undoManager() : nullptr;
    // Forgets the level before anything else, so a second call finds 0 and cannot close a group
    // that belongs to someone else.
    const int level = std::exchange(m_undoGroupLevel, 0);
    // Only while the group is still the innermost one: an undo around the panel has closed it.
    if (!undo || level == 0 || undo->groupingLevel() != level)
        return;
    // Closing leaves the row edit as one step inside whatever group surrounds it; undoing the
    // innermost group takes back this edit alone.
    if (keep)
        undo->endUndoGrouping();
    else
        undo->undoInnermostGroup();
}

// ---- OK, add next, next and previous ----

void CBEditSubItemPanelWithOutlets::submitItem()
{
    // The field being typed in hands its text over first.
    CBWindowController::commitEdits();
    // Taken while the panel is still on screen; loadViewFromItem puts the same frame back at the
    // next opening.
    saveFrame();
    commitEdits();
    prepareItemForEndEdit();
    // Emptied after the edit has ended, since committing and ending both go through this list.
    // addNext therefore has to fetch its row before calling this method.
    m_currentWrappers.clear();
    closePanel();
}

// With a sheet, closing is the sheet's task. A panel that stands alone hides its own window and
// ends its own modal loop with the same code.
void CBEditSubItemPanelWithOutlets::closePanel()
{
    if (m_editItem) {
        m_editItem->endSubItemPanel(CBModalResponseCommitted);
        return;
    }
    window()->hide();
    stopModalWithCode(CBModalResponseCommitted);
}

// Finishes the current row and has the sheet add another of the same level, under the same parent.
void CBEditSubItemPanelWithOutlets::addNext()
{
    // Both are fetched first because submitItem empties the wrapper list.
    CBMusicCollectibleWrapper* last = lastWrapper();
    CBEditItemWithOutlets* sheet = m_editItem;
    submitItem();
    if (!last || !sheet)
        return;
    const auto selectRow = [sheet](CBMusicCollectibleWrapper* row) {
        if (!row || !sheet->outlineModel())
            return;
        const QModelIndex index = sheet->outlineModel()->indexOf(row);
        QItemSelectionModel* selection = sheet->discsTable()->selectionModel();
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Moves the current row as well, without touching the selection just made; the buttons and
        // changeSubItem go by the current row, not by the selected one.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    };
    // For levels below a disc the finished row's parent is selected before the sheet adds, so the
    // new row has the same place to go: a header goes back to its disc, a subtrack to its track.
    if (isDisc(last)) {
        sheet->addDisc();
    } else if (auto* header = dynamic_cast<CBHeaderWrapper*>(last)) {
        selectRow(header->discWrapper());
        sheet->addHeader();
    } else if (auto* track = dynamic_cast<CBTrackWrapper*>(last)) {
        // A track may stand under a header or directly under a disc, so the disc is used when
        // there is no header. The cast gives both branches of the choice one type.
        selectRow(track->headerWrapper() ? static_cast<CBMusicCollectibleWrapper*>(track->headerWrapper())
                                         : track->discWrapper());
        sheet->addTrack();
    } else if (auto* subTrack = dynamic_cast<CBSubTrackWrapper*>(last)) {
        selectRow(subTrack->trackWrapper());
        sheet->addSubTrack();
    }
}

// Keeps the current row's edits and moves the open panel to the row above or below. It does
// nothing for a multiple edit, which has no single neighbour, or without a sheet.
void CBEditSubItemPanelWithOutlets::changeSubItem(bool next)
{
    if (!m_editItem || !m_editItem->discsTable() || isEditingMultiple())
        return;
    // The whole outline is open, so the row below may be of any level.
    QTreeView* outline = m_editItem->discsTable();
    // Needed because indexBelow and indexAbove step through visible rows only and would pass over
    // the children of a closed row.
    outline->expandAll();
    const QModelIndex current = outline->selectionModel()->currentIndex();
    const QModelIndex target = next ? outline->indexBelow(current) : outline->indexAbove(current);
    // Leaves before anything is committed, so at either end of the outline the current edit simply
    // stays open.
    if (!target.isValid())
        return;
    // The neighbour already exists, so the panel is no longer adding. Left at "Add", a later
    // cancel would have abandonEdit drop the neighbour as if it were new.
    m_operation = QStringLiteral("Edit");
    // Commit and end work on m_currentWrappers, so both have to finish before the selection moves
    // and the list is replaced.
    commitEdits();
    prepareItemForEndEdit();
    outline->selectionModel()->select(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    outline->selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    // Reads the selection just made, so it cannot be moved above the two selection calls.
    m_currentWrappers = m_editItem->selectedOutlineItems();
    prepareItemForBeginEdit();
    updateButtons();
}

// ---- Small operations ----

void CBEditSubItemPanelWithOutlets::resetPanel()
{
    if (m_tabs)
        m_tabs->setCurrentIndex(0);
}

bool CBEditSubItemPanelWithOutlets::restoreFrame()
{
    // A width of 0 means no frame has been saved yet; the window then keeps the size it has and
    // the answer is false.
    if (m_myFrame.width() == 0)
        return false;
    window()->setGeometry(m_myFrame);
    return true;
}

void CBEditSubItemPanelWithOutlets::saveFrame()
{
    // geometry() leaves out the window decoration, and so does setGeometry() in restoreFrame, so
    // saving and restoring repeatedly does not shift the panel.
    m_myFrame = window()->geometry();
}

// Gives Return to just one button: Add Next while adding, so rows can be entered one after
// another, and OK otherwise.
void CBEditSubItemPanelWithOutlets::updateButtons()
{
    const bool adding = m_operation == QLatin1String("Add");
    if (auto* addNextButton = qobject_cast<QPushButton*>(outlet(QStringLiteral("addNextButton"))))
        addNextButton->setDefault(adding);
    if (auto* ok = qobject_cast<QPushButton*>(outlet(QStringLiteral("okButton"))))
        ok->setDefault(!adding);
}

// Hands the window to the application delegate, which puts the user's field names on the tagged
// labels. Without a delegate that knows the selector, the built-in texts stay.
void CBEditSubItemPanelWithOutlets::resolveFieldNames()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (delegate && delegate->respondsToSelector(QStringLiteral("setFieldNames:")))
        delegate->performSelector(QStringLiteral("setFieldNames:"),
                                  {QVariant::fromValue(static_cast<QObject*>(window()))});
}

void CBEditSubItemPanelWithOutlets::capitalizeTitle()
{
    auto* title = qobject_cast<QLineEdit*>(outlet(QStringLiteral("titleField")));
    if (!title || title->text().isEmpty())
        return;
    const QString capitalized = CBString::capitalizedTitle(title->text());
    // An empty result leaves the title as it was, so the button cannot wipe it.
    if (!capitalized.isEmpty())
        title->setText(capitalized);
}

void CBEditSubItemPanelWithOutlets::makeSortTitle()
{
    auto* title = qobject_cast<QLineEdit*>(outlet(QStringLiteral("titleField")));
    auto* sort = qobject_cast<QLineEdit*>(outlet(QStringLiteral("titleSortField")));
    if (!title || !sort || title->text().isEmpty())
        return;
    // Replaces whatever sort title was there. If "The" is among the articles, "The Wall" gives
    // "Wall".
    sort->setText(CBString::stringByRemovingFirstWordInArray(title->text(), CBString::titleSortArticles()));
}

// Empties only the control; the disc itself changes when the fields are next stored, so cancelling
// keeps the old id.
void CBEditSubItemPanelWithOutlets::clearDiscID()
{
    if (auto* discId = qobject_cast<QLineEdit*>(outlet(QStringLiteral("freedbIDField"))))
        discId->clear();
}

// Names and marks are applied again because widgets may have been added to a page since the last
// time; the tab also learns where the pages now lie.
void CBEditSubItemPanelWithOutlets::tabChanged()
{
    resolveFieldNames();
    setMultipleValueMode();
    if (m_tabs)
        sendToUdfTab(QStringLiteral("updatePosition:"), {m_tabs->geometry()});
}

void CBEditSubItemPanelWithOutlets::windowDidResize()
{
    if (m_tabs)
        sendToUdfTab(QStringLiteral("updatePosition:"), {m_tabs->geometry()});
}

// ---- Closing without OK ----

void CBEditSubItemPanelWithOutlets::abandonEdit()
{
    // Copied because the member list is cleared before the sheet is told which rows to drop.
    const QList<CBMusicCollectibleWrapper*> wrappers = m_currentWrappers;
    const bool ended = endEdit(false);
    m_currentWrappers.clear();
    // Only rows that were being added are dropped, and only if an edit was really open. After a
    // submit, endEdit answers false and the new rows stay.
    if (ended && m_operation == QLatin1String("Add") && m_editItem)
        m_editItem->dropAddedRows(wrappers);
}

// Closing the window counts as cancelling: the edit is taken back and the close itself is always
// allowed.
bool CBEditSubItemPanelWithOutlets::windowShouldClose()
{
    abandonEdit();
    return true;
}

void CBEditSubItemPanelWithOutlets::commitWindow()
{
    submitItem();
}

// The counterpart of submitItem: it takes the edit back, does not save the frame, and reports the
// cancelled code to the sheet, or to its own modal loop when there is none.
void CBEditSubItemPanelWithOutlets::cancelWindow()
{
    abandonEdit();
    if (m_editItem) {
        m_editItem->endSubItemPanel(CBModalResponseCancelled);
        return;
    }
    window()->hide();
    stopModalWithCode(CBModalResponseCancelled);
}
