/*
 * Builds the widgets of three modal popups and carries what a person enters back into members that
 * the caller reads once the window has closed. Values live in those members, so a setter works
 * before the window loads: it stores the value, and windowDidLoad copies it into the new widgets.
 * The buttons call commitWindow or cancelWindow, whose overrides record the return code before
 * handing over to the base class. The calendar and the table write each change to their member at
 * once, while the stepper reads its field only on commit. All three share one routine that places
 * the window against the mouse.
 */
#include "mainwindow/CBPopupWindows.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "store/CBSortDescriptor.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

CB_REGISTER_CLASS(CBCalendarPopupController, CBWindowController) {}
CB_REGISTER_CLASS(CBStepperPopupController, CBWindowController) {}
CB_REGISTER_CLASS(CBCheckboxTablePopupController, CBWindowController) {}

namespace {

// OK (the default button) and Cancel at the right of `layout`, wired to the controller's ends.
void addEndButtons(QBoxLayout* layout, QDialog* dialog, CBWindowController* controller)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    // Both calls are virtual, so each popup's own override runs and sets its return code before
    // the base class takes over.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [controller] { controller->cancelWindow(); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [controller] { controller->commitWindow(); });
    layout->addStretch(1);
    layout->addWidget(cancel);
    layout->addWidget(ok);
}

// The window's bottom left goes `left` points left of and `below` points below the mouse, kept
// on the mouse's screen; the title bar goes, as a popup has none.
void placeBelowMouse(QDialog* dialog, const QPoint& mouse, int left, int below)
{
    // Read before the flag changes below, since afterwards the window would count as hidden.
    const bool visible = dialog->isVisible();
    dialog->setWindowFlag(Qt::FramelessWindowHint, true);
    // The height has to be final here, because the top is worked out from the bottom edge. With
    // the mouse at (500, 400), left 60, below 184 and a window of 300 by 250, the top left is
    // (440, 334) and the bottom lies at 584.
    dialog->adjustSize();
    const QSize size = dialog->size();
    QPoint topLeft(mouse.x() - left, mouse.y() + below - size.height());
    if (QScreen* screen = QGuiApplication::screenAt(mouse)) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a
        // window 300 wide may start at 1620 at most. The std::max keeps the upper bound from
        // falling under the lower one, which std::clamp does not allow; a window wider than the
        // screen then starts at its left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    dialog->move(topLeft);
    if (visible)
        dialog->show(); // changing the window flags hides a shown window
}

// Writes "mouseDown" to the debug log for every click in the window, which then goes on as usual.
class MouseDownLogger final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            CBDebugLog(QStringLiteral("mouseDown"));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// ---- Calendar ----

void CBCalendarPopupController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("Date"));
    auto* layout = new QVBoxLayout(dialog);
    // The dialog follows the layout's size hint and cannot be resized by hand, so it also adapts
    // when the Clear button is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_calendar = new QCalendarWidget(dialog);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Runs before the signals are connected. A null date leaves the calendar on today while m_date
    // stays null, which commitWindow relies on to tell that nothing was picked.
    if (m_date.isValid())
        m_calendar->setSelectedDate(m_date);
    // Needed besides selectionChanged: a click on the day already selected changes no selection,
    // so today could not be picked by a click while m_date is null.
    QObject::connect(m_calendar, &QCalendarWidget::clicked, dialog, [this](QDate day) { m_date = day; });
    QObject::connect(m_calendar, &QCalendarWidget::activated, dialog, [this](QDate day) {
        m_date = day;
        commitWindow();
    });
    // Keyboard moves change the selection without a click.
    QObject::connect(m_calendar, &QCalendarWidget::selectionChanged, dialog,
                     [this] { m_date = m_calendar->selectedDate(); });
    layout->addWidget(m_calendar);

    auto* buttons = new QHBoxLayout;
    m_clearButton = new QPushButton(QStringLiteral("Clear"), dialog);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                            dialog->style()->standardIcon(QStyle::SP_LineEditClearButton)));
    // As an auto-default button, Clear would become the dialog's default while it has the focus,
    // and Enter would then clear the date instead of pressing OK.
    m_clearButton->setAutoDefault(false);
    m_clearButton->setVisible(!m_clearHidden);
    QObject::connect(m_clearButton, &QPushButton::clicked, dialog, [this] { clearDate(); });
    buttons->addWidget(m_clearButton);
    addEndButtons(buttons, dialog, this);
    layout->addLayout(buttons);

    // Installed once all widgets exist, because findChildren sees just those made so far. It
    // searches recursively, so the calendar's inner widgets are covered too. The dialog owns the
    // logger.
    auto* logger = new MouseDownLogger(dialog);
    dialog->installEventFilter(logger);
    for (QWidget* child : dialog->findChildren<QWidget*>())
        child->installEventFilter(logger);
}

void CBCalendarPopupController::setDate(const QDate& date)
{
    // A calendar cannot show no date: it stays where it is (today at first) until a day is picked.
    if (m_calendar && date.isValid())
        m_calendar->setSelectedDate(date);
    // Set last: for a valid date selectionChanged may already have written m_date, but a null date
    // never reaches the calendar and is stored only here.
    m_date = date;
}

void CBCalendarPopupController::setClearHidden(bool hidden)
{
    m_clearHidden = hidden;
    if (m_clearButton)
        m_clearButton->setVisible(!hidden);
}

// Puts the code back to 0, so that a 1 from an earlier use of the same window is not taken for the
// answer of this one. The result is whatever the base class decides.
bool CBCalendarPopupController::prepareItemForBeginEdit()
{
    m_returnCode = 0;
    return CBWindowController::prepareItemForBeginEdit();
}

void CBCalendarPopupController::commitWindow()
{
    // With no date the calendar still shows one (today): OK takes what the person sees.
    if (!m_date.isValid() && m_calendar)
        m_date = m_calendar->selectedDate();
    m_returnCode = 1;
    CBWindowController::commitWindow();
}

// m_date has followed the calendar all along and is not put back, so after a 0 date() may hold a
// day that was never confirmed. Callers have to check returnCode first.
void CBCalendarPopupController::cancelWindow()
{
    m_returnCode = 0;
    CBWindowController::cancelWindow();
}

void CBCalendarPopupController::clearDate()
{
    m_date = QDate();
    m_returnCode = 1;
    // Goes to the base class directly: this class's own commitWindow would see the null date and
    // replace it with the day the calendar shows.
    CBWindowController::commitWindow();
}

void CBCalendarPopupController::placeNearMouse(const QPoint& mouse)
{
    placeBelowMouse(window(), mouse, kLeftOfMouse, kBelowMouse);
}

// ---- Stepper ----

void CBStepperPopupController::windowDidLoad()
{
    QDialog* dialog = window();
    auto* layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    m_textField = new QLineEdit(QString::number(m_value), dialog);
    m_textField->setObjectName(QStringLiteral("textField"));
    m_textField->setAlignment(Qt::AlignRight);
    m_textField->setMinimumWidth(m_textField->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    row->addWidget(m_textField, 1);

    // The stepper: two small arrow buttons stacked beside the field, as tall as the field.
    auto* stepper = new QWidget(dialog);
    stepper->setObjectName(QStringLiteral("stepper"));
    auto* arrows = new QVBoxLayout(stepper);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    // Each arrow gets half the field's height: a field 22 high gives two buttons of 15 by 11.
    const int half = m_textField->sizeHint().height() / 2;
    // The first entry spells out the tuple type for both. The handler copies steps with an
    // initialiser, as a structured binding cannot be captured by plain name before C++20.
    for (const auto& [name, arrow, steps] : {std::tuple{"stepperUp", Qt::UpArrow, 1}, {"stepperDown", Qt::DownArrow, -1}}) {
        auto* button = new QToolButton(stepper);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(arrow);
        // Holding an arrow down emits clicked again and again, and each click makes one step.
        button->setAutoRepeat(true);
        button->setFixedSize(half + 4, half);
        QObject::connect(button, &QToolButton::clicked, dialog, [this, steps = steps] { stepBy(steps); });
        arrows->addWidget(button);
    }
    row->addWidget(stepper);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    addEndButtons(buttons, dialog, this);
    layout->addLayout(buttons);
    // With the whole number selected, typing replaces it.
    m_textField->selectAll();
}

void CBStepperPopupController::setValue(int value)
{
    m_value = value;
    if (m_textField)
        m_textField->setText(QString::number(value));
}

// Counts from the text as it stands, including what was just typed, so "12abc" stepped up becomes
// 13. m_value stays as it was until commitWindow. The sum is made in 64 bits, so a step past
// 2147483647 does not wrap.
void CBStepperPopupController::stepBy(int steps)
{
    if (!m_textField)
        return;
    m_textField->setText(QString::number(qint64(CBItem::integerValue(m_textField->text())) + steps));
}

bool CBStepperPopupController::prepareItemForBeginEdit()
{
    m_returnCode = 0;
    return CBWindowController::prepareItemForBeginEdit();
}

void CBStepperPopupController::commitWindow()
{
    // "12abc" gives 12, nothing or letters 0.
    if (m_textField)
        m_value = CBItem::integerValue(m_textField->text());
    m_returnCode = 1;
    CBWindowController::commitWindow();
}

// The field is read only on commit, so value() still gives the number from before the edit. The
// text in the field is not put back.
void CBStepperPopupController::cancelWindow()
{
    m_returnCode = 0;
    CBWindowController::cancelWindow();
}

void CBStepperPopupController::placeNearMouse(const QPoint& mouse)
{
    placeBelowMouse(window(), mouse, kLeftOfMouse, kBelowMouse);
}

// ---- Check-box table ----

void CBCheckboxTablePopupController::windowDidLoad()
{
    QDialog* dialog = window();
    auto* layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_tableView = new QTableWidget(0, 1, dialog);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The item's text is the key into the map, so a row must show its name unchanged. Changes that
    // come while reloadTable fills the rows are passed over, so that filling the table does not
    // write to the map it is reading.
    QObject::connect(m_tableView, &QTableWidget::itemChanged, dialog, [this](QTableWidgetItem* item) {
        if (!m_reloading)
            m_dataSource.insert(item->text(), item->checkState() == Qt::Checked);
    });
    layout->addWidget(m_tableView);
    auto* buttons = new QHBoxLayout;
    addEndButtons(buttons, dialog, this);
    layout->addLayout(buttons);
    reloadTable();
}

// With the right edge at 1000, a mouse at 800 is 200 away and gives 756, while one at 700 gives
// 640. Exactly 240 away, at 760, still counts as far and gives 700. A mouse beyond the edge has a
// negative distance and takes the near case.
int CBCheckboxTablePopupController::originX(int mouseX, int rightEdge)
{
    return rightEdge - mouseX < kNearRightEdge ? rightEdge - kFromRightEdge : mouseX - kLeftOfMouse;
}

void CBCheckboxTablePopupController::placeNearMouse(const QPoint& mouse, int mainWindowRightEdge)
{
    // placeBelowMouse wants a distance left of the mouse, so the origin is turned back into one:
    // for a mouse at 800 and an origin of 756 it is 44. The screen limits are applied after that.
    placeBelowMouse(window(), mouse, mouse.x() - originX(mouse.x(), mainWindowRightEdge), kBelowMouse);
}

QStringList CBCheckboxTablePopupController::sortedNames() const
{
    QStringList names = m_dataSource.keys();
    const CBSortDescriptor::Comparator compare =
        CBSortDescriptor::comparatorForSelector(QStringLiteral("localizedCaseInsensitiveCompare:"));
    // The keys come out of the map in code order, and the stable sort keeps that order for names
    // the comparison holds equal, so "ALPHA" stays ahead of "alpha" on each reload.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return compare(a, b) < 0; });
    return names;
}

// Does nothing before the window is loaded; windowDidLoad calls it again once the table exists.
void CBCheckboxTablePopupController::reloadTable()
{
    if (!m_tableView)
        return;
    m_reloading = true;
    const QStringList names = sortedNames();
    m_tableView->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        auto* item = new QTableWidgetItem(names[row]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_dataSource.value(names[row]) ? Qt::Checked : Qt::Unchecked);
        // The table takes ownership of the new item and deletes the one it replaces.
        m_tableView->setItem(row, 0, item);
    }
    m_tableView->resizeColumnToContents(0);
    // No row stands out as current until the keyboard picks one.
    m_tableView->setCurrentIndex(QModelIndex());
    m_reloading = false;

    // Sized to the rows: up to twelve without scrolling, wide enough for the longest name.
    const int shownRows = std::clamp(int(names.size()), 3, 12);
    const int rowHeight = m_tableView->verticalHeader()->defaultSectionSize();
    const int frame = 2 * m_tableView->frameWidth();
    // A column of 150 gives the minimum of 180, one of 300 gives 324. The scroll bar's width is
    // added only above twelve names, and the total is capped at 420 before the frame is added.
    int width = std::max(180, m_tableView->columnWidth(0) + 24);
    if (names.size() > shownRows)
        width += m_tableView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_tableView->setFixedSize(std::min(width, 420) + frame, shownRows * rowHeight + frame);
}

void CBCheckboxTablePopupController::setDataSource(const QMap<QString, bool>& dataSource)
{
    m_dataSource = dataSource;
    reloadTable();
}

// Reads the map and not the table, so it also works without a loaded window. With "b" and "A"
// checked and "c" not, it returns "A", "b".
QStringList CBCheckboxTablePopupController::checkedNames() const
{
    QStringList checked;
    for (const QString& name : sortedNames())
        if (m_dataSource.value(name))
            checked.append(name);
    return checked;
}

bool CBCheckboxTablePopupController::prepareItemForBeginEdit()
{
    m_returnCode = 0;
    return CBWindowController::prepareItemForBeginEdit();
}

void CBCheckboxTablePopupController::commitWindow()
{
    m_returnCode = 1;
    CBWindowController::commitWindow();
}

// Ticks went into the map as they were made and are not undone here, so after a 0 dataSource() may
// differ from what setDataSource was given.
void CBCheckboxTablePopupController::cancelWindow()
{
    m_returnCode = 0;
    CBWindowController::cancelWindow();
}

// ---- Outlets ----

QCalendarWidget* CBCalendarPopupController::calendar() const
{
    // Null until windowDidLoad has made the calendar, and null again once the dialog that owns it
    // is destroyed. The outlets below behave alike.
    return m_calendar;
}

QPushButton* CBCalendarPopupController::clearButton() const
{
    return m_clearButton;
}

QLineEdit* CBStepperPopupController::textField() const
{
    return m_textField;
}

QTableWidget* CBCheckboxTablePopupController::tableView() const
{
    return m_tableView;
}
