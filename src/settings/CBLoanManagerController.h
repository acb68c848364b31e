#pragma once

// The loan manager: lends albums to people and takes them back by a typed or scanned barcode,
// and lists the open collection's outstanding loans and returned ones (the history), each table
// searchable, sortable by a header click and editable one loan at a time in the loan window.
// The document runs it modally (showLoanManager:) and, while it runs, hands it each batch of
// scanned codes (processBarcodeList:). An unknown code's message is a sheet that does not hold
// up the rest of the batch. Main thread only.

#include "shell/CBWindowController.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CBCollectible;
class CBDatePopupButton;
class CBLoan;
class CBLoanHistoryModel;
class CBLoaner;
class CBOneShotTimer;
class CBOutstandingLoansModel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

class CBLoanManagerController : public CBWindowController
{
    CB_OBJECT(CBLoanManagerController)

public:
    CBLoanManagerController();
    ~CBLoanManagerController() override;

    static QString windowNibName() { return QStringLiteral("LoanManager"); }

    // The manager's clock (loan, due and return dates, overdue rows); tests put one of their own
    // in, an empty one restores the system's.
    static void setClockForTesting(std::function<QDateTime()> now);
    static QDateTime now();

    // ---- Barcodes ----

    // Each code in order; the loans lent or returned, in that order. Does not save.
    QList<CBLoan*> processBarcodeList(const QStringList& barcodes);
    // Lends (loan mode) or returns (return mode) by one code, adds what it touched to `touched`
    // when given, then reloads both tables, empties the barcode and sets the buttons.
    void processBarcode(const QString& barcode, QList<CBLoan*>* touched);
    // The typed barcode (Loan and Return buttons, Return in the field), then the collection saved.
    void processItem();

    // ---- Mode, loaner, due date ----

    int screenMode() const { return m_screenMode; }
    bool inLoanMode() const { return m_screenMode == 0; }
    bool inReturnMode() const { return m_screenMode == 1; }
    // The mode the mode buttons show now.
    void screenModeChanged();
    // The due date through the calendar popup.
    void runDatePanel();
    int nrDays() const { return m_nrDays; }
    // The loan period; kept in the collection's preferences; due date = now + that many days.
    void setNrDays(int days);
    const QDateTime& dueDate() const { return m_dueDate; }
    void setDueDate(const QDateTime& date);
    CBLoaner* currentLoaner() const { return m_currentLoaner; }
    // The loaner list closed: the loaner of the chosen name (made when none has it), none for
    // an empty choice.
    void comboBoxWillDismiss();
    // The barcode field's text changed.
    void controlTextDidChange();
    const QString& barcode() const { return m_barcode; }
    void setBarcode(const QString& barcode);

    // ---- Tables ----

    const QList<CBLoan*>& outstandingLoans() const { return m_outstandingLoans; }
    void setOutstandingLoans(const QList<CBLoan*>& loans);
    const QList<CBLoan*>& loanHistory() const { return m_loanHistory; }
    void setLoanHistory(const QList<CBLoan*>& loans);
    void loadOutstandingLoanTable();
    void loadLoanHistoryTable();
    void reloadTables();

    CBLoan* outstandingSelectedLoan() const { return m_outstandingSelectedLoan; }
    CBLoan* loanHistorySelectedLoan() const { return m_loanHistorySelectedLoan; }
    // The loan window on one loan, in an undo group that its Cancel undoes; saved afterwards.
    void editLoan(CBLoan* loan);
    void editSelectedOutstandingLoan();
    void editSelectedHistoryLoan();
    void onTableViewDoubleClick(QTableView* table, int row);
    void removeSelectedOutstandingLoan();
    void removeSelectedHistoryLoan();
    void removeLoans(QTableView* table, const QList<CBLoan*>& loans);
    void returnSelectedOutstandingLoan();
    void selectAllOutstandingLoans();
    void selectAllHistoryLoans();
    // The loans of those UniqueIDs that are still outstanding are returned (a drop on the
    // history); answers whether any was.
    bool returnLoansWithUniqueIDs(const QList<qint64>& uniqueIDs);
    // A header click: ascending the first time for that column, then the other way each time.
    void sortTable(QTableView* table, int column);
    // A column resized: the other table's column at that position follows, without echo.
    void columnResized(QTableView* table, int column, int width);

    // ---- Quick search ----

    const QString& currentSearchString() const { return m_currentSearchString; }
    // A new text restarts the 0.4 s wait; when it is over both tables load.
    void setCurrentSearchString(const QString& text);
    void performQuickSearch(const CBOneShotTimer* timer);
    bool hasPendingSearch() const { return bool(m_searchTimer); }

    // ---- Scanner and phone link ----

    // "TAV Pello active" while the phone link is neither 0 nor 2, else "<scanner name> active"
    // for a scanner type other than 0, else "No scanner active".
    static QString scannerStatusText(int linkStatus, int scannerType, const QString& scannerName);
    void refreshScannerStatus();
    void updatePelloScannerIcons(int status);
    void pelloScannerChangeStatus(const QVariant& status);
    QString pelloIcon() const { return m_pelloIconName; }
    void findScanner();
    void visitWebsite();
    void openTAVPello();

    // ---- Texts and states the window shows ----

    QString barcodeTextFieldTitle() const;
    QString barcodeColumnTitle() const;
    QString itemColumnTitle() const;
    QString loanItemTitle() const;
    QString returnItemTitle() const;
    QString getDueDateString() const;
    bool loanButtonEnabled() const;
    bool returnButtonEnabled() const;

    // ---- Outlets ----

    QTableView* outstandingLoansTableView() const;
    QTableView* loanHistoryTableView() const;
    QButtonGroup* objectController() const;
    QPushButton* loanModeButton() const;
    QPushButton* returnModeButton() const;
    QPushButton* scannerStatus() const;
    QPushButton* loanButton() const;
    QPushButton* returnButton() const;
    CBDatePopupButton* dueDatePicker() const;
    QPushButton* pelloButton() const;
    QLineEdit* barcodeField() const;
    QComboBox* loanComboBox() const;
    QSpinBox* nrDaysField() const;
    QLineEdit* searchField() const;
    CBOutstandingLoansModel* outstandingModel() const;
    CBLoanHistoryModel* historyModel() const;

    // The collection's loan period and the due date it gives; both tables when the window is up.
    void setRootDocument(CBDocument* document) override;
    bool prepareItemForBeginEdit() override;
    void windowWillClose() override;

protected:
    void windowDidLoad() override;

private:
    void lend(const QString& barcode, QList<CBLoan*>* touched);
    void giveBack(const QString& barcode, QList<CBLoan*>* touched);
    // The collectibles carrying the barcode exactly, in the order the main list arranges them;
    // false when the collection has no such list.
    bool collectiblesWithBarcode(const QString& barcode, QList<CBCollectible*>* found) const;
    enum class LoanState { Outstanding, Returned, Any };
    // The loans in that state the quick search lists, in the store's order.
    QList<CBLoan*> fetchLoans(LoanState state) const;
    void showMessage(const QString& titleForm, const QString& textForm, const QString& barcode);
    void setButtonsEnabled();
    void showMode();
    void reloadLoanerList();
    void debugLoan(const CBLoan* loan) const;
    QTableView* otherTable(const QTableView* table) const;

    QPointer<QTableView> m_outstandingLoansTableView;
    QPointer<QTableView> m_loanHistoryTableView;
    QPointer<QButtonGroup> m_objectController;
    QPointer<QPushButton> m_loanModeButton;
    QPointer<QPushButton> m_returnModeButton;
    QPointer<QPushButton> m_scannerStatus;
    QPointer<QPushButton> m_loanButton;
    QPointer<QPushButton> m_returnButton;
    QPointer<CBDatePopupButton> m_dueDatePicker;
    QPointer<QPushButton> m_pelloButton;
    QPointer<QPushButton> m_findScannerButton;
    QPointer<QLineEdit> m_barcodeField;
    QPointer<QComboBox> m_loanComboBox;
    QPointer<QSpinBox> m_nrDaysField;
    QPointer<QLineEdit> m_searchField;
    QPointer<QLabel> m_barcodeLabel;
    QList<QWidget*> m_loanModeOnly;
    CBOutstandingLoansModel* m_outstandingModel = nullptr;
    CBLoanHistoryModel* m_historyModel = nullptr;

    QList<CBLoan*> m_outstandingLoans;
    QList<CBLoan*> m_loanHistory;
    int m_screenMode = 0;
    CBLoan* m_outstandingSelectedLoan = nullptr;
    CBLoan* m_loanHistorySelectedLoan = nullptr;
    QString m_barcode;
    QDateTime m_dueDate;
    int m_nrDays = 0;
    CBLoaner* m_currentLoaner = nullptr;
    QHash<QString, bool> m_lastOutstandingLoansSorts;
    QHash<QString, bool> m_lastLoanHistorySorts;
    std::unique_ptr<CBOneShotTimer> m_searchTimer;
    QString m_currentSearchString;
    bool m_ignoreResize = false;
    QString m_pelloIconName;
    bool m_observingPello = false;
};
