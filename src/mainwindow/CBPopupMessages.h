#pragma once

// Two small modal windows several places open: the image popup, which shows one picture at the
// largest size the screen allows, and the message with a check box (typically "do not warn me
// again"), which tells its caller which button closed it and how the box was left. Both are made
// by class name (CBWindowController::modalWindowWithSubClass) and run with showModal.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QSize>

class QCheckBox;
class QImage;
class QLabel;
class QWidget;

class CBImagePopupController : public CBWindowController
{
    CB_OBJECT(CBImagePopupController)

public:
    // Shows the picture of a file path, a "file://" address (with "%20" for blanks) or a web
    // address, and fits the window around it. A web address is read with a time-out while the
    // event loop keeps running; nothing is shown when it fails.
    void showImage(const QString& location);
    // The size a picture of `picture` pixels is shown at on a screen of `screen`: its own size
    // when it fits, else scaled by the smaller of the two ratios, so it fits both ways.
    static QSize fittedSize(const QSize& picture, const QSize& screen);
    // Reads a picture from a file path or "file://" address (blanks as "%20" allowed).
    static QImage readLocalImage(const QString& location);

    // How long a web address may take, in milliseconds (20 s by default).
    void setNetworkTimeout(int milliseconds) { m_networkTimeout = milliseconds; }
    int networkTimeout() const { return m_networkTimeout; }

    QLabel* imageView() const { return m_imageView; }
    QWidget* contentView() const { return m_contentView; }

protected:
    void windowDidLoad() override;

private:
    QImage readRemoteImage(const QString& address) const;

    QPointer<QWidget> m_contentView;
    QPointer<QLabel> m_imageView;
    int m_networkTimeout = 20000;
};

class CBCheckboxMessageController : public CBWindowController
{
    CB_OBJECT(CBCheckboxMessageController)

public:
    // Texts left empty keep the window's own.
    void initWithTitle(const QString& title, const QString& message, const QString& checkboxTitle, bool checkboxState);

    // 1 when OK closed the window; 0 for Cancel and the close button.
    int returnCode() const { return m_returnCode; }
    // Whether the box was ticked when the window closed.
    bool checkboxState() const;

    QLabel* messageTextField() const { return m_messageTextField; }
    QCheckBox* checkboxButton() const { return m_checkboxButton; }

    void commitWindowAction();
    void cancelWindowAction();

protected:
    void windowDidLoad() override;

private:
    void applyTexts();

    QPointer<QLabel> m_messageTextField;
    QPointer<QCheckBox> m_checkboxButton;
    int m_returnCode = 0;
    QString m_cbMessage;
    QString m_cbTitle;
    QString m_cbCheckboxTitle;
    bool m_cbState = false;
};
