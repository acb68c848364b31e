/*
 * Shows label and value rows in a dialog with one OK button. The rows pass through three stages:
 * setKeyValuePairArray copies them into objects owned here, awakeFromNib lends those to the array
 * controller, and the table's item model reads the controller. The rows may be set before the
 * window loads, as windowDidLoad ends by filling the controller. OK saves the document and closes
 * the window, and the closing makes the document release this controller.
 */
#include "mainwindow/CBDatabaseTotals.h"

#include "foundation/CBDebugger.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "shell/CBDocument.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBDatabaseTotals, CBWindowController)
{
    cls.addKey(QStringLiteral("keyValuePairArray"), &CBDatabaseTotals::keyValuePairArray,
               &CBDatabaseTotals::setKeyValuePairArray);
    cls.addOperation(QStringLiteral("setKeyValuePairArray:"), &CBDatabaseTotals::setKeyValuePairArray);
    cls.addOperation(QStringLiteral("loadTableFromStatistics:withValues:"), &CBDatabaseTotals::loadTableFromStatistics);
    cls.addOperation(QStringLiteral("mainOKButtonClicked:"), &CBDatabaseTotals::mainOKButtonClicked);
}

// The array controller exists from the start, since windowDidLoad builds the table's model on it.
CBDatabaseTotals::CBDatabaseTotals() : m_keyValuePairArrayController(std::make_unique<CBArrayController>()) {}

CBDatabaseTotals::~CBDatabaseTotals()
{
    // The table's model reads the controller: the window goes first.
    if (isWindowLoaded())
        delete window();
}

void CBDatabaseTotals::setKeyValuePairArray(const QVariantList& rows)
{
    m_keyValuePairArray.clear();
    for (const QVariant& row : rows) {
        // Each entry is read through its two keys and stored as a pair of strings, so the source
        // can be an object of another class. An entry that holds no object is logged and skipped;
        // the others are kept.
        const CBObject* object = CBObjectFromVariant(row);
        if (!object) {
            CBDebugLog(QStringLiteral("A totals row that is no object was left out"));
            continue;
        }
        m_keyValuePairArray.push_back(CBKeyValuePair::keyValuePairWithKey(
            object->valueForKey(QStringLiteral("keyString")).toString(),
            object->valueForKey(QStringLiteral("valueString")).toString()));
    }
    if (isWindowLoaded())
        awakeFromNib();
}

QVariantList CBDatabaseTotals::keyValuePairArray() const
{
    // The row objects stay owned by m_keyValuePairArray, and the next setKeyValuePairArray
    // destroys them.
    QVariantList rows;
    for (const std::unique_ptr<CBKeyValuePair>& row : m_keyValuePairArray)
        rows.append(CBVariant(row.get()));
    return rows;
}

void CBDatabaseTotals::loadTableFromStatistics(const QVariantList&, const QVariantList&)
{
}

void CBDatabaseTotals::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("Database Totals"));

    m_mainTableView = new QTableView(dialog);
    m_mainTableView->setModel(new CBArrayItemModel(m_keyValuePairArrayController.get(),
                                                   {{QStringLiteral("keyString"), {}, {}, false},
                                                    {QStringLiteral("valueString"), {}, {}, false}},
                                                   m_mainTableView));
    m_mainTableView->horizontalHeader()->hide();
    m_mainTableView->verticalHeader()->hide();
    // Per-column modes need existing sections, so the model has to be set before. Values take the
    // width they need, labels the rest.
    m_mainTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_mainTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_mainTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_mainTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_mainTableView->setShowGrid(false);
    m_mainTableView->setAlternatingRowColors(true);

    m_okButton = new QPushButton(QStringLiteral("OK"), dialog);
    m_okButton->setDefault(true);
    // The dialog is the context object, so the connection ends with it.
    QObject::connect(m_okButton, &QPushButton::clicked, dialog, [this] { mainOKButtonClicked(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_mainTableView);
    layout->addLayout(buttons);
    dialog->resize(380, 420);
    awakeFromNib();
}

// Hands the controller plain pointers to rows owned here, so it has to run again whenever
// m_keyValuePairArray is rebuilt; the setter does this once the window is loaded.
void CBDatabaseTotals::awakeFromNib()
{
    QList<CBObject*> rows;
    for (const std::unique_ptr<CBKeyValuePair>& row : m_keyValuePairArray)
        rows.append(row.get());
    m_keyValuePairArrayController->setContent(rows);
}

void CBDatabaseTotals::mainOKButtonClicked()
{
    // Saving comes before closing, because the close leads to this controller's release. Without a
    // document the window just closes.
    if (CBDocument* document = rootDocument())
        document->saveDocument();
    window()->close();
}

void CBDatabaseTotals::windowWillClose()
{
    CBWindowController::windowWillClose();
    // The document lets the controller go once the close is over.
    if (CBDocument* document = rootDocument())
        document->releaseDatabaseTotalsWindow();
}
