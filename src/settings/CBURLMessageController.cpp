/*
 * Shows a message, a link and a group of buttons, and leaves a number telling which button ended
 * the run. windowDidLoad builds the widgets, with four buttons sharing two places; initWithMessage
 * then fills in the texts, shows the wanted buttons and centres them. A button click stores its
 * code in m_returnCode and closes the window, while the link opens its address and leaves the
 * window up.
 */
#include "settings/CBURLMessageController.h"

#include "edit/CBUrlOpener.h"
#include "shell/CBLinkLabel.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <cmath>

CB_REGISTER_CLASS(CBURLMessageController, CBWindowController)
{
    cls.addKey(QStringLiteral("returnCode"), &CBURLMessageController::returnCode,
               &CBURLMessageController::setReturnCode);
    cls.addOperation(QStringLiteral("OKClicked:"), &CBURLMessageController::OKClicked);
    cls.addOperation(QStringLiteral("cancelClicked:"), &CBURLMessageController::cancelClicked);
    cls.addOperation(QStringLiteral("YesClicked:"), &CBURLMessageController::YesClicked);
    cls.addOperation(QStringLiteral("NoClicked:"), &CBURLMessageController::NoClicked);
    cls.addOperation(QStringLiteral("linkClicked:"), &CBURLMessageController::linkClicked);
    // Callers above the settings folder configure it by selector.
    cls.addOperation(QStringLiteral("initWithMessage:urlTitle:url:onlyOK:OKCancel:YesNo:"),
                     &CBURLMessageController::initWithMessage);
}

namespace {

// The window is laid out by hand: the buttons and the link are placed by x alone, so their
// rows, sizes and the window's width stay fixed.
constexpr int kWidth = 440;
constexpr int kHeight = 190;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 32;
constexpr int kButtonY = kHeight - kButtonHeight - 16;
constexpr int kGap = 10;

// The x that centres something of the given width. A half rounds up: 161 in 440 leaves 279, half
// of that is 139.5, and the answer is 140.
int centred(int windowWidth, int width)
{
    return int(std::lround((windowWidth - width) * 0.5));
}

} // namespace

// Null until windowDidLoad has run, like the other widget getters, and null again once the dialog
// has deleted its children, because the members are QPointers.
QLabel* CBURLMessageController::messageTextField() const
{
    return m_messageTextField;
}

CBLinkLabel* CBURLMessageController::linkLabel() const
{
    return m_linkLabel;
}

QPushButton* CBURLMessageController::OKButton() const
{
    return m_OKButton;
}

QPushButton* CBURLMessageController::CancelButton() const
{
    return m_CancelButton;
}

QPushButton* CBURLMessageController::YesButton() const
{
    return m_YesButton;
}

QPushButton* CBURLMessageController::NoButton() const
{
    return m_NoButton;
}

void CBURLMessageController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("window"));
    dialog->setFixedSize(kWidth, kHeight);

    m_messageTextField = new QLabel(dialog);
    m_messageTextField->setObjectName(QStringLiteral("messageTextField"));
    m_messageTextField->setWordWrap(true);
    m_messageTextField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageTextField->setGeometry(20, 16, kWidth - 40, 96);

    m_linkLabel = new CBLinkLabel(dialog);
    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    // QLabel paints plain text in the WindowText colour, so the palette's Link colour is copied
    // into that role.
    QPalette linkPalette = m_linkLabel->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    m_linkLabel->setPalette(linkPalette);
    QFont linkFont = m_linkLabel->font();
    linkFont.setUnderline(true);
    m_linkLabel->setFont(linkFont);
    m_linkLabel->setAlignment(Qt::AlignCenter);
    m_linkLabel->setGeometry(centred(kWidth, 160), 116, 160, 20);
    m_linkLabel->setAction([this](CBLinkLabel*) { linkClicked(); });

    auto makeButton = [dialog](const char* name, const QString& title, void (CBURLMessageController::*action)(),
                               CBURLMessageController* self) {
        auto* button = new QPushButton(title, dialog);
        button->setObjectName(QLatin1String(name));
        // A push button in a QDialog is auto-default unless told otherwise and would take Return
        // when focused. With this off, Return stays with the button that initWithMessage makes the
        // default.
        button->setAutoDefault(false);
        button->setGeometry(0, kButtonY, kButtonWidth, kButtonHeight);
        QObject::connect(button, &QPushButton::clicked, dialog, [self, action] { (self->*action)(); });
        return button;
    };
    m_NoButton = makeButton("NoButton", QStringLiteral("No"), &CBURLMessageController::NoClicked, this);
    m_YesButton = makeButton("YesButton", QStringLiteral("Yes"), &CBURLMessageController::YesClicked, this);
    m_CancelButton = makeButton("CancelButton", QStringLiteral("Cancel"), &CBURLMessageController::cancelClicked, this);
    m_OKButton = makeButton("OKButton", QStringLiteral("OK"), &CBURLMessageController::OKClicked, this);
    // Until configured every button stands at its place of the OK and Cancel pair or of the
    // Yes and No pair.
    m_CancelButton->move(centred(kWidth, 2 * kButtonWidth + kGap), kButtonY);
    // The pair is 2 * 96 + 10 = 202 wide, so Cancel stands at (440 - 202) / 2 = 119 and OK at 119
    // + 96 + 10 = 225. No and Yes lie on the same two places, so the two pairs must not be shown
    // together.
    m_OKButton->move(m_CancelButton->x() + kButtonWidth + kGap, kButtonY);
    m_NoButton->move(m_CancelButton->pos());
    m_YesButton->move(m_OKButton->pos());
}

void CBURLMessageController::initWithMessage(const QString& message, const QString& urlTitle, const QString& url,
                                             bool onlyOK, bool OKCancel, bool YesNo)
{
    // Has to come first: the labels and buttons used below are created when window() loads the
    // dialog.
    QDialog* dialog = window();
    m_messageTextField->setText(message);
    m_messageTextField->show();
    m_linkLabel->setText(urlTitle);
    // Fits the label to its title, so the move below centres the real width and not the 160 it was
    // built with.
    m_linkLabel->adjustSize();
    m_linkLabel->show();
    m_webLink = url;

    m_OKButton->setVisible(onlyOK || OKCancel);
    m_CancelButton->setVisible(OKCancel);
    m_YesButton->setVisible(YesNo);
    m_NoButton->setVisible(YesNo);
    // Return presses the answer that goes ahead.
    if (!m_OKButton->isHidden())
        m_OKButton->setDefault(true);
    else if (!m_YesButton->isHidden())
        m_YesButton->setDefault(true);

    m_linkLabel->move(centred(dialog->width(), m_linkLabel->width()), m_linkLabel->y());
    placeButtons();
}

void CBURLMessageController::placeButtons()
{
    const int width = window()->width();
    // Taking the gap off the window width first centres the pair as a whole: (440 - 10 - 192) / 2
    // = 119 for two buttons of 96, the same x as in windowDidLoad.
    auto placePair = [width](QPushButton* left, QPushButton* right) {
        const int leftX = centred(width - kGap, right->width() + left->width());
        left->move(leftX, left->y());
        right->move(leftX + left->width() + kGap, right->y());
    };
    // isHidden tells what setVisible asked for even while the dialog is not on screen yet;
    // isVisible would answer false for each button then.
    const bool okShown = !m_OKButton->isHidden();
    const bool yesShown = !m_YesButton->isHidden();
    if (!okShown && !yesShown)
        return;
    // OK decides the group. Without it No and Yes are placed; with it and no Cancel, OK stands
    // alone at (440 - 96) / 2 = 172.
    if (!okShown)
        placePair(m_NoButton, m_YesButton);
    else if (m_CancelButton->isHidden())
        m_OKButton->move(centred(width, m_OKButton->width()), m_OKButton->y());
    else
        placePair(m_CancelButton, m_OKButton);
}

void CBURLMessageController::endWithCode(int code)
{
    // Stored before the close, so the code is in place when the run ends and the caller reads it.
    m_returnCode = code;
    // The close ends the modal run through the base.
    window()->close();
}

void CBURLMessageController::OKClicked()
{
    endWithCode(OK);
}

void CBURLMessageController::cancelClicked()
{
    endWithCode(Cancel);
}

void CBURLMessageController::YesClicked()
{
    endWithCode(Yes);
}

void CBURLMessageController::NoClicked()
{
    endWithCode(No);
}

// isWindowLoaded is tested before a button is touched, because the button pointers are null until
// the window has loaded. With OK alone the base takes over and no code is set here.
void CBURLMessageController::cancelWindow()
{
    // Escape answers the button that declines, so it never reads as OK.
    if (isWindowLoaded() && !m_CancelButton->isHidden())
        cancelClicked();
    else if (isWindowLoaded() && !m_NoButton->isHidden())
        NoClicked();
    else
        CBWindowController::cancelWindow();
}

void CBURLMessageController::linkClicked()
{
    // With no link the click does nothing. Otherwise the text goes to QUrl as given; no scheme is
    // added here.
    if (m_webLink.isEmpty())
        return;
    CBUrlOpener::shared().openUrl(QUrl(m_webLink));
}
