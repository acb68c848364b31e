#pragma once

// The one scanner manager of the process and the program's scanner services: it starts the serial
// scanner at launch, decides which hardware scanner is the active one (the keyboard wedge wins
// over the serial scanner), runs the small "Scanners" dialog and answers the scanner's type, name
// and dialog text, which the add window and the loan manager read by selector. The phone link's
// calls of the services go on to the link. Main thread only.

#include "platform/CBObject.h"
#include "shell/CBScannerServices.h"

#include <QPointer>
#include <QString>

#include <functional>

struct CBNotification;
class CBScanner;
class CBXMPP;
class QDialog;
class QLabel;
class QWidget;

class CBScannerManager : public CBObject, public CBScannerServices
{
    CB_OBJECT(CBScannerManager)

public:
    // The process's manager, made on first use; it is the installed scanner services.
    static CBScannerManager* sharedManager();

    // Listens for the scanners' connect and disconnect notices from any sender.
    CBScannerManager();
    ~CBScannerManager() override;

    // Where the manager finds the two scanners: their shared instances unless a test gives its
    // own. The serial scanner is started by initializeScanners when it is a CBOpticonScanner.
    using ScannerLookup = std::function<CBScanner*()>;
    void setScanners(ScannerLookup wedge, ScannerLookup serial);
    // The phone link the services' link calls go to: the shared link, made on the first such call,
    // unless a test gives its own.
    void setLink(CBXMPP* link) { m_link = link; }

    // ---- CBScannerServices ----
    // Starts the serial scanner. The wedge starts with the first key the application offers it.
    void initializeScanners() override;
    void setClientConfiguration(const QString& configuration) override;
    // Makes the link its own delegate and connects it.
    void connectXMPP() override;
    // The link's status; 0 while no link has been made.
    int currentStatus() const override;

    // ---- Detection and the dialog ----
    // Detects the active scanner; with a sender, shows the result in the dialog until it is closed.
    void findScanner(CBObject* sender = nullptr);
    // The dialog's modal run, through the modal runner; nothing when `show` is false.
    void showScannerDialog(bool show, QWidget* sheetForWindow = nullptr);
    void closeScannerDialog(CBObject* sender = nullptr);
    void scannerDidConnect(const CBNotification& notification);
    void scannerDidDisconnect(const CBNotification& notification);

    // 0 none, 1 keyboard wedge, 2 serial.
    int scannerType() const { return m_scannerType; }
    void setScannerType(int type);
    bool searching() const { return m_searching; }
    void setSearching(bool searching);
    bool runModal() const { return m_runModal; }
    // "CueCat Scanner", "Opticon Scanner" or "No Scanner".
    QString scannerName() const;
    // "Finding scanner...", "Found: <name>" or "No Scanner Found".
    QString scannerDialogText() const;
    // The dialog, made by the first detection; null before.
    QDialog* scannerDialog() const;

private:
    void loadScannerDialog();
    void awakeFromNib();
    void centerDialog();
    CBXMPP* link();
    // Announces a change of `key` and of the keys that follow it.
    void announce(const QString& key, const std::function<void()>& change);

    ScannerLookup m_wedge;
    ScannerLookup m_serial;
    CBXMPP* m_link = nullptr;
    QPointer<QDialog> m_scannerDialog;
    QPointer<QLabel> m_dialogText;
    int m_scannerType = 0;
    bool m_searching = false;
    bool m_runModal = false;
};
