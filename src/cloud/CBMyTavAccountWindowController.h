#pragma once

// The TAV Cloud account sheet: the user name and password the account manager keeps, a status
// line, the sign-in button (commit), Cancel, the Internet connection test and the link to the
// account's web page. The application delegate opens it by class name as a sheet on the main
// window and refreshes the cloud sync status when it ends. Each opening shows the manager's
// current values; only a commit hands the typed ones back. Main thread only.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QString>

class CBLinkLabel;
class QLabel;
class QLineEdit;
class QPushButton;

class CBMyTavAccountWindowController : public CBWindowController
{
    CB_OBJECT(CBMyTavAccountWindowController)

public:
    static QString windowNibName() { return QStringLiteral("MyTavAccount"); }

    // The texts the fields show and the typing changes.
    QString userName() const { return m_userName; }
    void setUserName(const QString& userName);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);

    // Sign in: the manager takes the two texts and stores them, then the window ends with 1. When
    // the keychain does not take the password the user is told first: the account stays signed in
    // for this session only.
    void commitWindow() override;

    // Actions.
    // The Internet connection test: a sheet for "Connection OK", else the connection alert, whose
    // first button opens the troubleshooting page.
    void testConnection(CBObject* sender = nullptr);
    // The account's web page in the browser, for the signed-in user when a name is known.
    void openMyTAV(CBObject* sender = nullptr);

    // The account page of `userName` on the account site `site`: the site alone for an empty
    // name, else "?identity=" and the name encoded as a query value.
    static QString accountPageAddress(const QString& site, const QString& userName);
    // The troubleshooting page's path for the connection alert.
    static QString connectionProblemsPath();

    // Outlets.
    QLineEdit* userNameField() const { return m_userNameField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QPushButton* loginButton() const { return m_loginButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* testConnectionButton() const { return m_testConnectionButton; }
    CBLinkLabel* accountLink() const { return m_accountLink; }

protected:
    void windowDidLoad() override;

private:
    // The controller answers the window's close; the status line is empty and the fields show
    // the manager's texts.
    void awakeFromNib();

    QString m_userName;
    QString m_password;
    QString m_statusText;

    QPointer<QLineEdit> m_userNameField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QLabel> m_statusLabel;
    QPointer<QPushButton> m_loginButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_testConnectionButton;
    QPointer<CBLinkLabel> m_accountLink;
};
