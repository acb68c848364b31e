#pragma once

// The database totals window: the collection's totals as rows of a label and a value, shown
// modally by the document's showDatabaseTotals, one window at a time. When the window closes (OK,
// its close button, or Escape) the document lets it go (releaseDatabaseTotalsWindow), so the next
// request opens a fresh window with freshly computed rows.

#include "shell/CBWindowController.h"

#include <QString>
#include <memory>
#include <vector>

class CBArrayController;
class QPushButton;
class QTableView;

// One row of the totals.
class CBKeyValuePair : public CBObject
{
    CB_OBJECT(CBKeyValuePair)

public:
    static std::unique_ptr<CBKeyValuePair> keyValuePairWithKey(const QString& key, const QString& value);

    QString keyString() const { return m_keyString; }
    void setKeyString(const QString& key) { m_keyString = key; }
    QString valueString() const { return m_valueString; }
    void setValueString(const QString& value) { m_valueString = value; }

private:
    QString m_keyString;
    QString m_valueString;
};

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
