/*
 * Edits the stored list of file-name formats and shows a readable description beside each. A
 * button action reads the list from the preferences, changes that copy, writes it back and has the
 * table model take a new snapshot; a row is selected last, because the model reset drops the
 * selection. A cell edit goes another way: the model stores the text and patches its own snapshot,
 * and a queued call after the editor has closed removes empty entries. Table rows and list
 * positions are the same numbers, so actions check a row against the list they have just read.
 */
#include "settings/CBParsingFormatsList.h"

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAbstractItemDelegate>
#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace {

// One token of a format: the characters to look for, percent sign included, and the words that
// replace them in the description.
struct Token
{
    const char* text;
    const char* description;
};

// Tried in this order at each place, so "%ix" is never read as a shorter token.
constexpr std::array<Token, 8> kTokens = {{
    {"%ix", "Track Index"},
    {"%g", "Genre"},
    {"%aa", "Album Artist"},
    {"%ar", "Track Artist"},
    {"%y", "Year"},
    {"%al", "Album"},
    {"%t", "Title"},
    {"%ig", "[Ignore]"},
}};

// The view keeps its size: the preferences page places it as it stands.
constexpr int kFormatsViewWidth = 600;
constexpr int kViewHeight = 360;

} // namespace

// The formats as the table shows them, taken afresh at every reload.
class CBParsingFormatsModel : public QAbstractTableModel
{
public:
    // Runs inside the list's own constructor. Calling getFormats there works because it goes
    // through the application's document and touches no member of the list.
    explicit CBParsingFormatsModel(CBParsingFormatsList* list)
        : QAbstractTableModel(list)
        , m_list(list)
        , m_formats(list->getFormats())
    {
    }

    void reload()
    {
        // The reset makes attached views drop their indexes, selection and open editor along with
        // the old rows. A caller that wants a row selected has to select it again afterwards.
        beginResetModel();
        m_formats = m_list->getFormats();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_formats.size());
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }

    static QString identifier(int column)
    {
        return column == 0 ? CBParsingFormatsList::formatColumn() : CBParsingFormatsList::descriptionColumn();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_formats.size())
            return {};
        // The edit role answers the same text as the display role, so an editor opens on the
        // current format and not on an empty field.
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const QString& format = m_formats.at(index.row());
        return index.column() == 0 ? format : CBParsingFormatsList::descriptionFromFormat(format);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section == 0 ? QStringLiteral("Format") : QStringLiteral("Description");
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Only the format can be edited; the description is computed from it and has no stored
        // value of its own.
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == 0)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || index.column() != 0)
            return false;
        // Starts from the stored list and not from the snapshot, so changes stored since the last
        // reload survive. A row the stored list no longer has refuses the edit, as does a closed
        // collection, for which the list reads as empty.
        QStringList formats = m_list->getFormats();
        if (index.row() >= formats.size())
            return false;
        // Stored at once; the list is cleaned and reloaded once the editor has closed, since
        // replacing the rows while the view still commits would pull the editor from under it.
        formats[index.row()] = value.toString();
        m_list->setFormats(formats);
        m_formats[index.row()] = value.toString();
        // The signal covers both columns because the new text also changes the description in
        // column 1.
        Q_EMIT dataChanged(index, this->index(index.row(), 1));
        return true;
    }

private:
    CBParsingFormatsList* m_list;
    QStringList m_formats;
};

CBParsingFormatsList::CBParsingFormatsList(QObject* parent)
    : QObject(parent)
{
    m_model = new CBParsingFormatsModel(this);
}

// Runs before QObject deletes the child model, so the view can still be detached from it in time.
// Both view pointers are guarded and read as null when a window has already destroyed its widgets.
CBParsingFormatsList::~CBParsingFormatsList()
{
    // The view may outlive the list in its parent window: it must not ask a deleted model.
    if (m_formatsTableView)
        m_formatsTableView->setModel(nullptr);
    // A view no window holds any more is the list's own.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

// Looked up at every call and not kept, so the list follows whichever document the main window has
// at that moment.
CBDocument* CBParsingFormatsList::document() const
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->mainWindowDocument() : nullptr;
}

QStringList CBParsingFormatsList::getFormats() const
{
    const CBDocument* doc = document();
    if (!doc)
        return {};
    QStringList formats;
    // A value that cannot be turned into a list converts to an empty one, so the caller gets no
    // formats and no error.
    for (const QVariant& value : doc->applicationPreferenceForKey(kPreferencesFormatsParsing).toList())
        formats.append(value.toString());
    return formats;
}

void CBParsingFormatsList::setFormats(const QStringList& formats)
{
    CBDocument* doc = document();
    if (!doc)
        return;
    QVariantList values;
    values.reserve(formats.size());
    for (const QString& format : formats)
        values.append(format);
    doc->setApplicationPreference(values, kPreferencesFormatsParsing);
}

void CBParsingFormatsList::cleanFormats()
{
    QStringList formats = getFormats();
    // A null QString compares equal to an empty one, so entries of both kinds go. An entry made
    // only of blanks is not empty and stays.
    formats.removeAll(QString());
    setFormats(formats);
}

// The three steps depend on their order: the reload reads what was just stored, and its reset
// clears the selection, so the row can only be selected at the end.
void CBParsingFormatsList::storeAndSelect(const QStringList& formats, int row)
{
    setFormats(formats);
    reloadData();
    selectRow(row);
}

// The new entry goes to the end even when it is a duplicate of a row further up. An empty entry is
// stored before the user types anything, and editingDidEnd takes it out again if it is left empty.
void CBParsingFormatsList::addFormatAsDuplicate(bool duplicate)
{
    QStringList formats = getFormats();
    QString entry;
    if (duplicate) {
        const int row = selectedRow();
        if (row < 0 || row >= formats.size())
            return;
        entry = formats.at(row);
    }
    formats.append(entry);
    setFormats(formats);
    reloadData();
    // Counted from the store again, since the append may not have been kept. With no collection
    // open the count is 0 and last is -1, which clears the selection and opens no editor.
    const int last = numberOfRows() - 1;
    selectRow(last);
    if (m_formatsTableView && last >= 0) {
        const QModelIndex index = m_model->index(last, 0);
        m_formatsTableView->scrollTo(index);
        // The view's line editor starts with its whole text selected.
        m_formatsTableView->edit(index);
    }
}

void CBParsingFormatsList::addFormat()
{
    addFormatAsDuplicate(false);
}

void CBParsingFormatsList::duplicateFormat()
{
    if (selectedRow() >= 0)
        addFormatAsDuplicate(true);
}

// No row is selected after the reload, so a second click on the button does nothing until the user
// picks another entry.
void CBParsingFormatsList::removeFormat()
{
    QStringList formats = getFormats();
    const int row = selectedRow();
    if (row < 0 || row >= formats.size())
        return;
    formats.removeAt(row);
    setFormats(formats);
    reloadData();
}

void CBParsingFormatsList::moveUp()
{
    QStringList formats = getFormats();
    const int row = selectedRow();
    // Row 0 has no place above it and -1 means no selection. With entries A, B, C and row 2
    // selected, the move gives A, C, B and row 1 becomes the selected one.
    if (row <= 0 || row >= formats.size())
        return;
    formats.move(row, row - 1);
    storeAndSelect(formats, row - 1);
}

void CBParsingFormatsList::moveDown()
{
    QStringList formats = getFormats();
    const int row = selectedRow();
    // With three entries row 1 can still move, while row 2 stops here because 2 >= 3 - 1.
    if (row < 0 || row >= formats.size() - 1)
        return;
    formats.move(row, row + 1);
    storeAndSelect(formats, row + 1);
}

// An emptied entry disappears and the rows below it move up by one, so a row number kept from
// before this call may point to another entry.
void CBParsingFormatsList::controlTextDidEndEditing(int row, const QString& text)
{
    QStringList formats = getFormats();
    if (row < 0 || row >= formats.size())
        return;
    formats[row] = text;
    setFormats(formats);
    cleanFormats();
    reloadData();
}

// Called through the event queue, when the editor's commit has already passed through the model's
// setData. The early return spares an ordinary edit the model reset, which would cost the user the
// selection.
void CBParsingFormatsList::editingDidEnd()
{
    if (!getFormats().contains(QString()))
        return;
    cleanFormats();
    reloadData();
}

// Counts the stored list, which can differ from the rows on screen until reloadData has run.
int CBParsingFormatsList::numberOfRows() const
{
    return int(getFormats().size());
}

QVariant CBParsingFormatsList::objectValue(const QString& columnIdentifier, int row) const
{
    const QStringList formats = getFormats();
    if (row < 0 || row >= formats.size())
        return {};
    if (columnIdentifier == formatColumn())
        return formats.at(row);
    if (columnIdentifier == descriptionColumn())
        return descriptionFromFormat(formats.at(row));
    return {};
}

// Each pass replaces at most one token and then copies the plain text up to the next percent sign.
// For "%al - %t" the first pass gives "Album" and " - ", the second "Title", so the result is
// "Album - Title".
QString CBParsingFormatsList::descriptionFromFormat(const QString& format)
{
    QString description;
    qsizetype position = 0;
    const qsizetype length = format.size();
    while (position < length) {
        const qsizetype start = position;
        for (const Token& token : kTokens) {
            const QLatin1String text(token.text);
            // The slice is cut off at the end of the format, so an unfinished "%a" there is
            // shorter than any token starting with it and does not match.
            if (QStringView(format).mid(position, text.size()).compare(text, Qt::CaseInsensitive) == 0) {
                description += QLatin1String(token.description);
                position += text.size();
                break;
            }
        }
        // After a match the search starts behind the token, so "%al%t" copies nothing between the
        // two. Without a match on a percent sign it finds that same sign, and the position does
        // not advance: "%al %q %t" therefore ends as "Album " with its trailing blank.
        qsizetype next = format.indexOf(QLatin1Char('%'), position);
        if (next < 0)
            next = length;
        description += QStringView(format).mid(position, next - position);
        position = next;
        // A "%" that starts no token: the rest cannot be read.
        if (position == start)
            break;
    }
    return description;
}

QWidget* CBParsingFormatsList::filenameParsingView(QWidget* parent)
{
    // The guarded pointer turns null when a window destroys the view, and the next call then
    // builds a new one. While the view exists, the parent argument has no effect.
    if (m_view)
        return m_view;

    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("filenameParsingView"));
    view->setFixedSize(kFormatsViewWidth, kViewHeight);
    m_view = view;

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* intro = new QLabel(
        QStringLiteral("When adding audio files, album, artist, track and title are read from the file's path "
                       "with the first of these formats that fits. \"/\" separates folder levels."),
        view);
    intro->setObjectName(QStringLiteral("formatsIntroLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_formatsTableView = new QTableView(view);
    m_formatsTableView->setObjectName(QStringLiteral("formatsTableView"));
    m_formatsTableView->setModel(m_model);
    m_formatsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_formatsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers govern the user's own gestures only; addFormatAsDuplicate opens its editor by
    // calling edit directly.
    m_formatsTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_formatsTableView->verticalHeader()->hide();
    m_formatsTableView->verticalHeader()->setDefaultSectionSize(22);
    m_formatsTableView->horizontalHeader()->resizeSection(0, 220);
    m_formatsTableView->horizontalHeader()->setStretchLastSection(true);
    m_formatsTableView->setAlternatingRowColors(true);
    // The end of every edit, with a new text or without (Escape on a new, empty entry): an
    // emptied entry goes.
    connect(m_formatsTableView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { editingDidEnd(); }, Qt::QueuedConnection);
    layout->addWidget(m_formatsTableView, 1);

    auto* legend = new QLabel(QStringLiteral("%al Album    %aa Album Artist    %ar Track Artist    %ix Track Index\n"
                                             "%t Title    %g Genre    %y Year    %ig [Ignore]"),
                              view);
    legend->setObjectName(QStringLiteral("formatsLegendLabel"));
    legend->setWordWrap(true);
    layout->addWidget(legend);

    auto* buttons = new QHBoxLayout;
    // The list is the context of the connection, so a button that outlives it in some window no
    // longer calls anything.
    auto makeButton = [this, view, buttons](const char* name, const QString& title, void (CBParsingFormatsList::*action)()) {
        auto* button = new QPushButton(title, view);
        button->setObjectName(QLatin1String(name));
        // In a dialog, an auto-default button could be pressed by the Return key while the user is
        // working in the table.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        buttons->addWidget(button);
        return button;
    };
    m_addFormatButton = makeButton("addFormatButton", QStringLiteral("Add"), &CBParsingFormatsList::addFormat);
    m_duplicateFormatButton =
        makeButton("duplicateFormatButton", QStringLiteral("Duplicate"), &CBParsingFormatsList::duplicateFormat);
    m_removeFormatButton = makeButton("removeFormatButton", QStringLiteral("Remove"), &CBParsingFormatsList::removeFormat);
    buttons->addStretch(1);
    m_moveUpButton = makeButton("moveUpButton", QStringLiteral("Move Up"), &CBParsingFormatsList::moveUp);
    m_moveDownButton = makeButton("moveDownButton", QStringLiteral("Move Down"), &CBParsingFormatsList::moveDown);
    layout->addLayout(buttons);

    // The model took its first snapshot when the list was constructed, and the preferences may
    // have changed before the view was asked for.
    reloadData();
    return view;
}

QTableView* CBParsingFormatsList::formatsTableView() const
{
    return m_formatsTableView;
}

QAbstractItemModel* CBParsingFormatsList::model() const
{
    return m_model;
}

// Answers -1 also when no view has been built, which turns the remove, move and duplicate actions
// into no-ops. Adding an empty entry needs no selection and still works then.
int CBParsingFormatsList::selectedRow() const
{
    if (!m_formatsTableView || !m_formatsTableView->selectionModel())
        return -1;
    const QModelIndexList rows = m_formatsTableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CBParsingFormatsList::selectRow(int row)
{
    if (!m_formatsTableView || !m_formatsTableView->selectionModel())
        return;
    // The limit is the model's snapshot and not the store, so a newly stored entry can be selected
    // only after reloadData.
    if (row < 0 || row >= m_model->rowCount()) {
        m_formatsTableView->clearSelection();
        return;
    }
    // Making the cell current as well lets the keyboard and the edit key carry on from the
    // selected row.
    m_formatsTableView->setCurrentIndex(m_model->index(row, 0));
    m_formatsTableView->selectRow(row);
}

void CBParsingFormatsList::reloadData()
{
    m_model->reload();
}
