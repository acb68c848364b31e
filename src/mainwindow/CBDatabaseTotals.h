#pragma once

// The database totals window: the collection's totals as rows of a label and a value, shown
// modally by the document's showDatabaseTotals, one window at a time. When the window closes (OK,
// its close button, or Escape) the document lets it go (releaseDatabaseTotalsWindow), so the next
// request opens a fresh window with freshly computed rows.

#include "shell/CBKeyValuePair.h"
#include "shell/CBWindowController.h"

#include <QString>
#include <memory>
#include <vector>

class CBArrayController;
class QPushButton;
class QTableView;

class CBDatabaseTotals : public CBWindowController
{
    CB_OBJECT(CBDatabaseTotals)

public:
    CBDatabaseTotals();
    ~CBDatabaseTotals() override;

    // The rows (CBKeyValuePair objects, or anything answering keyString and valueString) are
    // copied: the window owns its rows, the caller keeps its own. Set before the window loads.
    void setKeyValuePairArray(const QVariantList& rows);
    QVariantList keyValuePairArray() const;
    // Does nothing.
    void loadTableFromStatistics(const QVariantList& statistics, const QVariantList& values);
    // Saves the collection and closes the window.
    void mainOKButtonClicked();
    void windowWillClose() override;
    static QString windowNibName() { return QStringLiteral("DatabaseTotals"); }

    QTableView* mainTableView() const { return m_mainTableView; }
    CBArrayController* keyValuePairArrayController() const { return m_keyValuePairArrayController.get(); }

protected:
    void windowDidLoad() override;

private:
    void awakeFromNib();

    QTableView* m_mainTableView = nullptr;
    QPushButton* m_okButton = nullptr;
    std::unique_ptr<CBArrayController> m_keyValuePairArrayController;
    std::vector<std::unique_ptr<CBKeyValuePair>> m_keyValuePairArray;
};
