#include "shell/CBAboutWindowController.h"

#include "foundation/CBImageStorage.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>

CBAboutWindowController::CBAboutWindowController() = default;

CBAboutWindowController::~CBAboutWindowController()
{
    delete m_window;
}

QWidget* CBAboutWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window;
}

void CBAboutWindowController::loadWindow()
{
    m_window = new QDialog;
    m_window->setWindowTitle(QStringLiteral("About"));
    m_imageView = new QLabel(m_window);
    m_appTitle = new QLabel(m_window);
    QFont titleFont = m_appTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    m_appTitle->setFont(titleFont);
    m_appVersion = new QLabel(m_window);
    m_aboutWebView = new QTextBrowser(m_window);
    m_aboutWebView->setOpenLinks(false);
    auto* layout = new QGridLayout(m_window);
    layout->addWidget(m_imageView, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(m_appTitle, 0, 1);
    layout->addWidget(m_appVersion, 1, 1);
    layout->addWidget(m_aboutWebView, 2, 1);
    m_window->resize(520, 320);
    windowDidLoad();
}

void CBAboutWindowController::windowDidLoad()
{
    CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application->delegate();
    m_appTitle->setText(delegate ? delegate->applicationLongName() : QString());
    m_appVersion->setText(QStringLiteral(".%1.%2").arg(application->minorNumber()).arg(application->buildNumber()));
    m_imageView->setPixmap(QPixmap(CBImageStorage::bundleImagePath(QStringLiteral("about.png"))));
    m_aboutWebView->clear();
}
