/*
 * Drives the import window from preview to finished albums. The file name and the delimiter and
 * qualifier settings feed the preview table, whose cells are cut from the stored lines on demand,
 * with the same splitting call that the import uses. importButtonClicked() opens a reader, shows
 * the progress sheet and queues the first importSlice(). A slice either queues the next one or
 * ends in finishImport(), which drops the reader, saves, ends the sheet and closes the window. All
 * of this shares the members of one controller, so one import can run at a time, and queued work
 * checks m_alive before it touches them.
 */
#include "formatwindows/CBTxtImportWindowController.h"

#include "formats/CBTxtFormat.h"
#include "formats/CBTxtLineReader.h"
#include "formatwindows/CBFormatWindowParts.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "shell/CBExportTarget.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBTxtImportWindowController, CBWindowController)
{
    using T = CBTxtImportWindowController;
    // A key given without a setter, like this one or shouldCancel, is registered with its getter
    // alone.
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("textImportDelimiter"), &T::textImportDelimiter, &T::setTextImportDelimiter);
    cls.addKey(QStringLiteral("textImportQualifier"), &T::textImportQualifier, &T::setTextImportQualifier);
    cls.addKey(QStringLiteral("textImportLineBreakReplacement"), &T::textImportLineBreakReplacement,
               &T::setTextImportLineBreakReplacement);
    cls.addKey(QStringLiteral("importFileName"), &T::importFileName, &T::setImportFileName);
    cls.addKey(QStringLiteral("dataFormatString"), &T::dataFormatString);
    cls.addKey(QStringLiteral("shouldCancel"), &T::shouldCancel);
    // Wraps a method without arguments as a named operation: the arguments passed in are ignored
    // and the result is an empty QVariant. The cast is unchecked, so the operation must be called
    // on an object of this class or a subclass.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("browseButtonClicked:", &T::browseButtonClicked);
    action("importButtonClicked:", &T::importButtonClicked);
    action("cancelButtonClicked:", &T::cancelButtonClicked);
    action("progressCancelButtonClicked:", &T::progressCancelButtonClicked);
}

namespace {

constexpr int kTxtImportPreviewLines = 25;
// A progress line at the first line and every 150th after it: redrawing the sheet for every line
// would cost more than the import itself.
constexpr int kTxtImportProgressEvery = 150;
// One slice of the import: at most this many lines or this long, then the event loop has a turn.
constexpr int kTxtImportSliceLines = 150;
constexpr qint64 kTxtImportSliceMilliseconds = 50;
constexpr int kTxtImportColumnWidth = 140;
constexpr qsizetype kTxtImportCellLength = 1000;

// The defaults key of the preview header's saved state. Under another key the column widths
// already stored would no longer be found.
const QString kTxtImportTableAutosave = QStringLiteral("CBTableColumns importTable");

} // namespace

// The preview table's rows, answered by the controller.
class CBTxtImportPreviewModel : public QAbstractTableModel
{
public:
    // The controller is held as a plain pointer and asked on each call. The model keeps no rows of
    // its own, so it must not be queried after the controller is gone.
    CBTxtImportPreviewModel(CBTxtImportWindowController* controller, QObject* parent)
        : QAbstractTableModel(parent), m_controller(controller)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The table is flat: Qt asks for the children of a cell with a valid parent, and the
        // answer there has to be 0.
        return parent.isValid() ? 0 : m_controller->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_controller->columns().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // A cell shows the start of a very long piece: laying out all of it would stall the table.
        const QVariant value = m_controller->objectValueForTableColumn(index.column(), index.row());
        // The limit itself still fits: 1000 characters are shown whole, while 1001 become the
        // first 1000 and an ellipsis.
        const QString text = value.toString();
        return text.size() > kTxtImportCellLength ? QVariant(text.first(kTxtImportCellLength) + u'…') : value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_controller->columns().value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void reload()
    {
        // Nothing changes between the two calls because the controller has already changed its
        // lines, columns or settings. The reset only makes the views ask for everything again.
        beginResetModel();
        endResetModel();
    }

private:
    CBTxtImportWindowController* m_controller;
};

// m_alive shares a pointer to this controller. Callbacks that run later keep a weak reference to
// it instead of capturing the controller itself.
CBTxtImportWindowController::CBTxtImportWindowController()
    : m_alive(std::make_shared<CBTxtImportWindowController*>(this))
{
}

// Clears the shared pointer for a callback that holds a locked copy at this moment; for later ones
// the weak reference no longer locks.
CBTxtImportWindowController::~CBTxtImportWindowController()
{
    *m_alive = nullptr;
}

void CBTxtImportWindowController::setValuesForCollectible(const QStringList&, CBCollectible*) {}

QString CBTxtImportWindowController::getProgressString(CBCollectible*) const
{
    return {};
}

// ---- The format ----

QString CBTxtImportWindowController::delimiterString() const
{
    // The setting is a popup row, which CBTxtFormat turns into the text to split at. The order of
    // the rows built in windowDidLoad() therefore has to agree with it.
    return CBTxtFormat::delimiterString(m_textImportDelimiter);
}

QString CBTxtImportWindowController::qualifierString() const
{
    return CBTxtFormat::qualifierString(m_textImportQualifier);
}

QStringList CBTxtImportWindowController::splitWithDelimiter(const QString& line) const
{
    // The pieces come back with their qualifiers, so whoever shows or stores one passes it through
    // dequalifierString() first.
    return CBTxtFormat::splitWithDelimiter(line, delimiterString(), qualifierString());
}

QString CBTxtImportWindowController::dequalifierString(const QString& piece) const
{
    return CBTxtFormat::dequalifierString(piece, qualifierString());
}

// ---- Settings ----

void CBTxtImportWindowController::setTextImportDelimiter(int row)
{
    m_textImportDelimiter = row;
    // The popup is null until the window has loaded, yet the setting can already be changed by
    // key. A row at or past the popup's count is not selected: with four delimiters, row 4 leaves
    // the popup as it was.
    if (m_delimiterPopup && m_delimiterPopup->currentIndex() != row && row < m_delimiterPopup->count())
        m_delimiterPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtImportWindowController::setTextImportQualifier(int row)
{
    m_textImportQualifier = row;
    if (m_qualifierPopup && m_qualifierPopup->currentIndex() != row && row < m_qualifierPopup->count())
        m_qualifierPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtImportWindowController::setTextImportLineBreakReplacement(int row)
{
    m_textImportLineBreakReplacement = row;
    if (m_lineBreakPopup && m_lineBreakPopup->currentIndex() != row && row < m_lineBreakPopup->count())
        m_lineBreakPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtImportWindowController::setImportFileName(const QString& path)
{
    m_importFileName = path;
    // The path is stored as soon as it is chosen, whereas the delimiter and qualifier are stored
    // only when an import starts.
    CBUserDefaults::standardUserDefaults().setObject(path, kPreferencesTxtImportTxtFileDirectory);
    if (m_fileField)
        m_fileField->setText(path);
    buildDataSource();
    updatePreviewString();
}

// ---- Preview ----

void CBTxtImportWindowController::buildDataSource()
{
    // Clearing comes first, so an empty name or a file that does not open leaves an empty preview
    // and not the lines of the previous file.
    m_textDataSource.clear();
    if (!m_importFileName.isEmpty()) {
        CBTxtLineReader reader(m_importFileName);
        if (reader.open()) {
            QString text;
            // Counts the lines kept, not the lines read. A line that is not UTF-8 is passed over
            // without using up a row: with 2 such lines among the first 27, the preview shows the
            // other 25.
            while (m_textDataSource.size() < kTxtImportPreviewLines) {
                const CBTxtLineReader::Result result = reader.readLine(&text);
                // The preview ends at a line too long to import: passing over its rest would hold
                // the window for as long as the line is.
                if (result == CBTxtLineReader::Result::Line)
                    m_textDataSource.append(CBTxtFormat::withoutNewlines(text));
                else if (result != CBTxtLineReader::Result::NotUTF8)
                    break;
            }
        }
    }
    if (m_previewModel)
        m_previewModel->reload();
}

void CBTxtImportWindowController::updatePreviewString()
{
    // With a double quote as qualifier and a semicolon as delimiter, the columns Artist and Title
    // give "Artist";"Title". Without columns the text is empty.
    const QString qualifier = qualifierString();
    QStringList names;
    for (const QString& name : std::as_const(m_columns))
        names.append(qualifier + name + qualifier);
    m_dataFormatString = names.join(delimiterString());
    if (m_formatLabel)
        m_formatLabel->setText(m_dataFormatString);
    // The lines are unchanged, but the cells are split with the current settings, so the table has
    // to ask for them again.
    if (m_previewModel)
        m_previewModel->reload();
}

QVariant CBTxtImportWindowController::objectValueForTableColumn(int column, int row) const
{
    // Both indexes are checked before at(), which requires a valid position. A short line is
    // normal input and simply leaves its last cells empty.
    if (row < 0 || row >= m_textDataSource.size())
        return {};
    // The whole line is split again for each cell, so a changed setting needs no stored cells to
    // be renewed.
    const QStringList pieces = splitWithDelimiter(m_textDataSource.at(row));
    if (column < 0 || column >= pieces.size())
        return {};
    return dequalifierString(pieces.at(column));
}

// A value of the stored columns past the bound refuses its line: no title or artist is that long,
// and one of megabytes would stall every list and page that shows it.
bool CBTxtImportWindowController::holdsTooLongValue(const QStringList& pieces) const
{
    // Pieces past the last column are not stored and may be of any length: with four columns and
    // six pieces, only the first four are measured.
    const qsizetype stored = std::min(pieces.size(), m_columns.size());
    // The raw length is tested first, so qualifiers are removed only from the rare piece that is
    // already over the bound. A raw piece of 65538 characters whose value is 65536 without them is
    // still accepted.
    for (qsizetype i = 0; i < stored; ++i)
        if (pieces.at(i).size() > kLongestValue && dequalifierString(pieces.at(i)).size() > kLongestValue)
            return true;
    return false;
}

// ---- The window ----

void CBTxtImportWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("TxtImport"));
    dialog->setWindowTitle(QStringLiteral("Import Text File"));
    dialog->resize(640, 520);

    // The widgets made here get the dialog or one of its children as parent, which deletes them;
    // the members are only references to them.
    auto* layout = new QVBoxLayout(dialog);
    m_fileField = CBFormatWindowParts::addFileRow(dialog, layout, QStringLiteral("importFileName"),
                                                  [this] { browseButtonClicked(); });

    auto* settings = new QGridLayout;
    auto popup = [dialog](const char* name, const QStringList& items) {
        auto* box = new QComboBox(dialog);
        box->setObjectName(QLatin1String(name));
        box->addItems(items);
        return box;
    };
    // Rows in table order: the popup's index is the setting.
    m_delimiterPopup = popup("delimiterPopup", {QStringLiteral("Semicolon (;)"), QStringLiteral("Comma (,)"),
                                                QStringLiteral("Tab"), QStringLiteral("Space")});
    m_qualifierPopup = popup("qualifierPopup", {QStringLiteral("Double Quote (\")"), QStringLiteral("Single Quote (')"),
                                                QStringLiteral("None")});
    m_lineBreakPopup = popup("lineBreakPopup", {QStringLiteral("Space"), QStringLiteral("Line Feed")});
    settings->addWidget(new QLabel(QStringLiteral("Delimiter:"), dialog), 0, 0);
    settings->addWidget(m_delimiterPopup, 0, 1);
    settings->addWidget(new QLabel(QStringLiteral("Qualifier:"), dialog), 1, 0);
    settings->addWidget(m_qualifierPopup, 1, 1);
    settings->addWidget(new QLabel(QStringLiteral("Replace line breaks with:"), dialog), 2, 0);
    settings->addWidget(m_lineBreakPopup, 2, 1);
    settings->setColumnStretch(2, 1);
    layout->addLayout(settings);
    // activated is sent only for a choice by the user. The setters and awakeFromNib() can
    // therefore call setCurrentIndex() without being called back.
    QObject::connect(m_delimiterPopup, &QComboBox::activated, dialog, [this](int row) { setTextImportDelimiter(row); });
    QObject::connect(m_qualifierPopup, &QComboBox::activated, dialog, [this](int row) { setTextImportQualifier(row); });
    QObject::connect(m_lineBreakPopup, &QComboBox::activated, dialog,
                     [this](int row) { setTextImportLineBreakReplacement(row); });

    // What is read, said plainly: the text export writes the list's columns, which this import
    // does not read by name.
    auto* columnsNote = new QLabel(
        QStringLiteral("Every line of the file becomes one album. Only the first %1 columns are read, by their "
                       "place in the line, in this order (further columns are ignored, and a line of column names "
                       "becomes an album too):")
            .arg(getColumns().size()),
        dialog);
    // The note takes its number from getColumns() because m_columns is still empty here;
    // awakeFromNib() fills it.
    columnsNote->setObjectName(QStringLiteral("columnsNote"));
    columnsNote->setWordWrap(true);
    layout->addWidget(columnsNote);
    m_formatLabel = new QLabel(dialog);
    m_formatLabel->setObjectName(QStringLiteral("dataFormatString"));
    m_formatLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_formatLabel);
    auto* exportNote = new QLabel(
        QStringLiteral("A file from File > Export > Text File holds the main list's columns instead: it reads back "
                       "correctly only when those are these, in this order, with \"Include field names\" off."),
        dialog);
    exportNote->setObjectName(QStringLiteral("exportNote"));
    exportNote->setWordWrap(true);
    layout->addWidget(exportNote);

    m_previewTable = new QTableView(dialog);
    m_previewTable->setObjectName(QStringLiteral("previewTable"));
    m_previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_previewTable->verticalHeader()->hide();
    // The table owns the model. It shows no columns until awakeFromNib() has filled m_columns and
    // reset it.
    m_previewModel = new CBTxtImportPreviewModel(this, m_previewTable);
    m_previewTable->setModel(m_previewModel);
    layout->addWidget(m_previewTable, 1);

    CBFormatWindowParts::addCancelAndDefaultButtons(
        dialog, layout, QStringLiteral("Import"), QStringLiteral("importButton"), [this] { cancelButtonClicked(); },
        [this] { importButtonClicked(); });

    // The progress sheet.
    auto* sheet = new CBXMLImportProgressSheet(dialog);
    // Escape, the close box and its Cancel stop the import; the sheet ends with it.
    sheet->setCancelAction([this] { progressCancelButtonClicked(); });
    sheet->setObjectName(QStringLiteral("progressWindow"));
    sheet->setWindowTitle(QStringLiteral("Importing"));
    sheet->cancelButton()->setObjectName(QStringLiteral("progressCancelButton"));
    // Kept as a plain QDialog, but setProgress() casts it back without a check, so it has to
    // remain a CBXMLImportProgressSheet.
    m_progressWindow = sheet;
    m_progressIndicator = sheet->progressIndicator();
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressMessage = sheet->progressMessage();
    m_progressMessage->setObjectName(QStringLiteral("progressMessage"));

    // Has to come last: it uses the file field, the popups, the table and the model without null
    // checks.
    awakeFromNib();
}

void CBTxtImportWindowController::awakeFromNib()
{
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // Assigned directly and not through setImportFileName(), which would write the same path back
    // and build the preview before the columns are known.
    m_importFileName = defaults.stringForKey(kPreferencesTxtImportTxtFileDirectory);
    m_fileField->setText(m_importFileName);
    m_textImportDelimiter = int(defaults.integerForKey(kPreferencesTxtImportDelimiter));
    m_textImportQualifier = int(defaults.integerForKey(kPreferencesTxtImportQualifier));
    m_textImportLineBreakReplacement = 0;
    // A stored row that the popup does not have selects nothing: 7 among four delimiters gives
    // index -1, a blank popup. The setting itself keeps its value.
    for (auto [box, row] : {std::pair{m_delimiterPopup, m_textImportDelimiter}, std::pair{m_qualifierPopup, m_textImportQualifier},
                            std::pair{m_lineBreakPopup, m_textImportLineBreakReplacement}})
        box->setCurrentIndex(row >= 0 && row < box->count() ? row : -1);
    m_dataFormatString.clear();
    // The columns come before addPreviewColumns(), since the model's column count, and with it the
    // header's sections, is taken from them.
    m_columns = getColumns();
    addPreviewColumns();
    buildDataSource();
    updatePreviewString();
}

void CBTxtImportWindowController::addPreviewColumns()
{
    // The reset gives the header its sections; setting the resize mode of a section that does not
    // exist is not allowed.
    m_previewModel->reload();
    QHeaderView* header = m_previewTable->horizontalHeader();
    header->setStretchLastSection(false);
    for (int column = 0; column < m_columns.size(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, kTxtImportColumnWidth);
    }
    // Restored after the default widths, so a saved layout replaces them. On first use nothing is
    // saved and each column stays 140 wide.
    const QByteArray saved = CBUserDefaults::standardUserDefaults().objectForKey(kTxtImportTableAutosave).toByteArray();
    if (!saved.isEmpty())
        header->restoreState(saved);
    // Connected only after the widths are set and restored, so that those steps do not write to
    // the defaults. A second call of this method would add a second connection.
    QObject::connect(header, &QHeaderView::sectionResized, header, [header] {
        CBUserDefaults::standardUserDefaults().setObject(header->saveState(), kTxtImportTableAutosave);
    });
}

// ---- Actions ----

void CBTxtImportWindowController::browseButtonClicked()
{
    CBPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("txt")};
    // The Desktop, or a folder that exists where there is none.
    options.directory = CBExportTarget::proposedFolder();
    options.canCreateDirectories = false;
    std::weak_ptr<CBTxtImportWindowController*> alive = m_alive;
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [alive](const QStringList& paths) {
        // The panel may answer after the controller is gone, so both the lock and the pointer are
        // tested. An empty list keeps the current file.
        const auto self = alive.lock();
        if (!self || !*self || paths.isEmpty())
            return;
        (*self)->setImportFileName(paths.constFirst());
    });
}

void CBTxtImportWindowController::cancelButtonClicked()
{
    window()->close();
}

// Does not end the sheet itself: finishImport() does so, after it has saved.
void CBTxtImportWindowController::progressCancelButtonClicked()
{
    // The next slice reads the flag: the albums made so far stay and are saved.
    m_shouldCancel = true;
}

void CBTxtImportWindowController::setProgress(double value, const QString& message)
{
    if (!m_progressIndicator)
        return;
    // The sheet cuts a long title to its width.
    static_cast<CBXMLImportProgressSheet*>(m_progressWindow)
        ->setProgress({{QStringLiteral("progress"), value}, {QStringLiteral("message"), message}});
    // The import runs on the main thread, where an ordinary update would wait until the slice
    // returns. repaint() draws the new message at once.
    m_progressWindow->repaint();
}

void CBTxtImportWindowController::importButtonClicked()
{
    // A second start would replace the reader and reset the counters under the slices already
    // queued.
    if (m_importing)
        return;
    CBDocument* document = rootDocument();
    if (!document) {
        CBDebugLog(QStringLiteral("Text import: no open collection"));
        return;
    }
    // Kept local until it has opened, so a failure leaves the state and counts of the last import
    // untouched. With an empty name open() is not called at all.
    auto reader = std::make_unique<CBTxtLineReader>(m_importFileName);
    if (m_importFileName.isEmpty() || !reader->open()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("The file cannot be read");
        alert.informativeText = m_importFileName.isEmpty()
                                    ? QStringLiteral("Choose a text file to import.")
                                    : QStringLiteral("%1: %2").arg(QFileInfo(m_importFileName).fileName(), reader->errorString());
        CBModalRunner::shared().runAlert(alert, window());
        return;
    }
    // The state of an earlier import in the same window is reset before the first slice is queued,
    // because finishImport() builds its alerts from it.
    m_shouldCancel = false;
    m_importing = true;
    m_importedCount = 0;
    m_skippedLines = 0;
    m_refusedLines = 0;
    m_readFailure.clear();
    m_reader = std::move(reader);
    // Clears the last title of an earlier import before the sheet appears.
    setProgress(0, QString());
    CBModalRunner::shared().beginSheet(m_progressWindow, window(), {});

    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(m_textImportDelimiter, kPreferencesTxtImportDelimiter);
    defaults.setObject(m_textImportQualifier, kPreferencesTxtImportQualifier);
    defaults.setObject(m_textImportLineBreakReplacement, kPreferencesTxtImportLineBreakReplacement);
    // The first slice is queued as well, so this click handler returns and the event loop gets a
    // turn before any line is read.
    scheduleImportSlice();
}

void CBTxtImportWindowController::scheduleImportSlice()
{
    std::weak_ptr<CBTxtImportWindowController*> alive = m_alive;
    // The connection must be queued: a direct call would run the next slice inside the current one
    // and never give the event loop a turn. With the window as context, Qt drops the call if the
    // window is destroyed first.
    QMetaObject::invokeMethod(
        window(),
        [alive] {
            if (const auto self = alive.lock(); self && *self)
                (*self)->importSlice();
        },
        Qt::QueuedConnection);
}

void CBTxtImportWindowController::importSlice()
{
    CBDocument* document = rootDocument();
    // The collection may have gone between two slices. finishImport() copes with that by looking
    // for the document again.
    if (!m_importing || !m_reader || !document)
        return finishImport();
    QElapsedTimer clock;
    clock.start();
    QString text;
    // Skipped and refused lines use up the slice too, so a long run of them cannot hold the
    // window. The time is tested before a line is read, so a single slow line can still overrun
    // it.
    for (int lines = 0; lines < kTxtImportSliceLines && clock.elapsed() < kTxtImportSliceMilliseconds; ++lines) {
        if (m_shouldCancel)
            return finishImport();
        const CBTxtLineReader::Result result = m_reader->readLine(&text);
        if (result == CBTxtLineReader::Result::NotUTF8) {
            ++m_skippedLines;
            continue;
        }
        if (result == CBTxtLineReader::Result::TooLong) {
            ++m_refusedLines;
            continue;
        }
        // Nothing is counted or stored for this result. Going round the loop again keeps the
        // slice's limits in force while the reader moves on.
        if (result == CBTxtLineReader::Result::Passing)
            continue;
        if (result != CBTxtLineReader::Result::Line) {
            // The reason is copied now because finishImport() destroys the reader before it shows
            // the alert.
            if (result == CBTxtLineReader::Result::Failed)
                m_readFailure = m_reader->errorString();
            return finishImport();
        }
        // There is no header line: the first line is an album too.
        const QStringList pieces = splitWithDelimiter(CBTxtFormat::withoutNewlines(text));
        // Tested before addCollectible(), so a refused line leaves no empty album behind.
        if (holdsTooLongValue(pieces)) {
            ++m_refusedLines;
            continue;
        }
        CBCollectible* album = document->addCollectible();
        if (!album) {
            CBDebugLog(QStringLiteral("Text import: no album made"));
            return finishImport();
        }
        setValuesForCollectible(pieces, album);
        // Both calls follow the storing of the values, so that what they work out can take the new
        // values into account.
        album->loadTransients();
        album->updateSearchField();
        // The count is tested before it is raised, so the message changes at counts 0, 150 and
        // 300, that is at albums 1, 151 and 301. Lines that were skipped do not move it.
        if (m_importedCount % kTxtImportProgressEvery == 0)
            setProgress(0, QStringLiteral("Importing: %1").arg(getProgressString(album)));
        ++m_importedCount;
    }
    // Catches a cancel set during the last line of the slice without waiting for another one.
    if (m_shouldCancel)
        return finishImport();
    scheduleImportSlice();
}

void CBTxtImportWindowController::finishImport()
{
    // The flag and the reader are settled first, so whatever runs during the save or the alerts
    // below finds no import in progress.
    m_importing = false;
    m_reader.reset();
    // Without a document there is nothing to save or reload, but the sheet still has to end and
    // the alerts still appear.
    if (CBDocument* document = rootDocument()) {
        QString error;
        if (!document->managedObjectContext()->save(&error))
            CBDebugLog(QStringLiteral("Text import: save error: %1").arg(error));
        document->saveDocument();
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
    }
    // The sheet ends before the alerts, which are shown on the same window.
    CBModalRunner::shared().endSheet(m_progressWindow, m_shouldCancel ? CBModalResponseCancelled : CBModalResponseCommitted);
    if (!m_readFailure.isEmpty()) {
        // The albums of the lines read so far stay, as after a cancel.
        CBAlert alert;
        alert.messageText = QStringLiteral("The file cannot be read");
        alert.informativeText = QStringLiteral("The import stopped after %1 albums: %2").arg(m_importedCount).arg(m_readFailure);
        CBModalRunner::shared().runAlert(alert, window());
    }
    // Both kinds of lost line share one alert: 1 skipped and 3 refused lines give two sentences
    // joined by a space. With neither, no alert appears.
    if (m_skippedLines > 0 || m_refusedLines > 0) {
        QStringList why;
        if (m_skippedLines > 0)
            why.append(m_skippedLines == 1
                           ? QStringLiteral("1 line of the file is not UTF-8 text and was skipped.")
                           : QStringLiteral("%1 lines of the file are not UTF-8 text and were skipped.").arg(m_skippedLines));
        if (m_refusedLines > 0)
            why.append((m_refusedLines == 1 ? QStringLiteral("1 line of the file is too long and was skipped")
                                            : QStringLiteral("%1 lines of the file are too long and were skipped").arg(m_refusedLines))
                       + QStringLiteral(": a line may hold up to %1, a value up to %2 characters.")
                             .arg(QLocale().formattedDataSize(CBTxtLineReader::kLongestLine, 0, QLocale::DataSizeTraditionalFormat),
                                  QLocale().toString(kLongestValue)));
        CBAlert alert;
        alert.style = CBAlertStyle::Informational;
        alert.messageText = QStringLiteral("Some lines were not imported");
        alert.informativeText = why.join(u' ');
        CBModalRunner::shared().runAlert(alert, window());
    }
    // Closed last because the alerts above use this window as their parent.
    window()->close();
}
