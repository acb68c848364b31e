#pragma once

// The phone scanner window: the user enters the ID the phone application shows, stores or clears
// it (Apply / Clear), connects or disconnects the phone scanner link and sees its status. Opened
// by class name from the toolbar, the add window, the loan manager and the preferences.

#include "shell/CBWindowController.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

class CBSettingsManager;
class CBXMPP;
class QTimer;

class CBPelloWindowController : public CBWindowController
{
    CB_OBJECT(CBPelloWindowController)

public:
    CBPelloWindowController();
    ~CBPelloWindowController() override;

    static QString windowNibName() { return QStringLiteral("PelloScanner"); }
    // The status's picture ("icon_status_active", "_half", "_inactive"); empty for a status
    // outside 0 to 5.
    static QString statusImageNameFor(int status);
    // The link and settings new windows use; null restores the process's own (tests).
    static void setServicesForTesting(CBXMPP* link, CBSettingsManager* settings);

    // Shows the status of the link (CBScannerServices::currentStatus numbers); any other value
    // changes nothing.
    void updateUIWithStatus(int status);

    // Actions.
    void saveIDClicked(CBObject* sender = nullptr);
    void connect(CBObject* sender = nullptr);
    void disconnect(CBObject* sender = nullptr);
    void settingsClicked(CBObject* sender = nullptr);
    void close(CBObject* sender = nullptr);
    void visitWebsite(CBObject* sender = nullptr);
    void openPelloLink(CBObject* = nullptr) {}
    void pelloScannerMessage(const QVariant&) {}
    void pelloScannerChangeStatus(const QVariant& status);
    void applicationDidFinishLaunching();

    // Observable values, shown by the window.
    QString pelloID() const { return m_pelloID; }
    void setPelloID(const QString& pelloID);
    QString applyButtonText() const { return m_applyButtonText; }
    void setApplyButtonText(const QString& text);
    QString connectionStatus() const { return m_connectionStatus; }
    void setConnectionStatus(const QString& status);
    // The line under the status: why the link is not connected (or what is still missing), from
    // the status, the link's last problem and the stored ID; empty when there is nothing to add.
    QString statusDetail() const { return m_statusDetail; }
    bool scanEnabled() const { return m_scanEnabled; }
    void setScanEnabled(bool enabled);
    bool hasPelloID() const { return m_hasPelloID; }
    void setHasPelloID(bool has) { m_hasPelloID = has; }
    QString statusImageName() const { return m_statusImageName; }
    QTimer* refreshTimer() const { return m_refreshTimer; }
    QTimer* stopScanTimer() const { return m_stopScanTimer; }

    // Outlets.
    QLabel* statusImage() const { return m_statusImage; }
    QLabel* statusText() const { return m_statusText; }
    QLabel* statusDetailText() const { return m_statusDetailText; }
    QLineEdit* pelloIDTextField() const { return m_pelloIDTextField; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* urlButton() const { return m_urlButton; }
    QGroupBox* settingsWindow() const { return m_settingsWindow; }

protected:
    void windowDidLoad() override;
    // The window's values from the settings and the link, once its widgets exist.
    void awakeFromNib();

private:
    CBXMPP* link() const;
    CBSettingsManager* settings() const;
    QString storedID() const;
    void setStatusDetail(const QString& detail);
    void refreshStatusDetail();

    QPointer<QLabel> m_statusImage;
    QPointer<QLabel> m_statusText;
    QPointer<QLabel> m_statusDetailText;
    QPointer<QLineEdit> m_pelloIDTextField;
    QPointer<QPushButton> m_applyButton;
    QPointer<QPushButton> m_urlButton;
    QPointer<QGroupBox> m_settingsWindow;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_stopScanTimer = nullptr;
    bool m_scanEnabled = false;
    bool m_hasPelloID = false;
    QString m_connectionStatus;
    QString m_statusDetail;
    int m_status = 0;
    QString m_pelloID;
    QString m_applyButtonText;
    QString m_statusImageName;
};
