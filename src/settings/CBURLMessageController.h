#pragma once

// A small modal message with a link that opens in the user's browser and one of three button sets:
// OK alone, OK and Cancel, or Yes and No. The caller reads returnCode after the run: 0 OK (and a
// window closed without a button), 1 Cancel, 2 Yes, 3 No. These are the dialog's own codes, not
// the window base's.

#include "shell/CBWindowController.h"

#include <QPointer>

class CBLinkLabel;
class QLabel;
class QPushButton;

class CBURLMessageController : public CBWindowController
{
    CB_OBJECT(CBURLMessageController)

public:
    enum ReturnCode { OK = 0, Cancel = 1, Yes = 2, No = 3 };

    static QString windowNibName() { return QStringLiteral("URLMessage"); }

    // Configures the loaded window (asking for window() loads it); not an initialiser.
    void initWithMessage(const QString& message, const QString& urlTitle, const QString& url,
                         bool onlyOK, bool OKCancel, bool YesNo);

    // Actions.
    void OKClicked();
    void cancelClicked();
    void YesClicked();
    void NoClicked();
    // Opens webLink, when there is one; the dialog stays.
    void linkClicked();
    // Escape: Cancel or No when shown, else the window just closes (0).
    void cancelWindow() override;

    QLabel* messageTextField() const;
    CBLinkLabel* linkLabel() const;
    QPushButton* OKButton() const;
    QPushButton* CancelButton() const;
    QPushButton* YesButton() const;
    QPushButton* NoButton() const;
    int returnCode() const { return m_returnCode; }
    void setReturnCode(int code) { m_returnCode = code; }
    const QString& webLink() const { return m_webLink; }

protected:
    void windowDidLoad() override;

private:
    void endWithCode(int code);
    void placeButtons();

    QPointer<QLabel> m_messageTextField;
    QPointer<CBLinkLabel> m_linkLabel;
    QPointer<QPushButton> m_OKButton;
    QPointer<QPushButton> m_CancelButton;
    QPointer<QPushButton> m_YesButton;
    QPointer<QPushButton> m_NoButton;
    int m_returnCode = OK;
    QString m_webLink;
};
