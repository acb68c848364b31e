/*
 * Fills the About dialog once the base class has made it: the widgets and their grid are built
 * first, then the shared CBApplication supplies the name and version numbers and the image storage
 * supplies the picture. Each widget has the dialog as its Qt parent, which deletes it.
 */
#include "shell/CBAboutWindowController.h"

#include "foundation/CBImageStorage.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>

CB_REGISTER_CLASS(CBAboutWindowController, CBWindowController) {}

void CBAboutWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("About"));
    m_imageView = new QLabel(dialog);
    m_appTitle = new QLabel(dialog);
    QFont titleFont = m_appTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    m_appTitle->setFont(titleFont);
    m_appVersion = new QLabel(dialog);
    m_aboutWebView = new QTextBrowser(dialog);
    // With link opening off, a click on a link in the page does not make the text page load
    // anything.
    m_aboutWebView->setOpenLinks(false);
    auto* layout = new QGridLayout(dialog);
    // The picture spans all three rows on the left, beside title, version and page.
    layout->addWidget(m_imageView, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(m_appTitle, 0, 1);
    layout->addWidget(m_appVersion, 1, 1);
    layout->addWidget(m_aboutWebView, 2, 1);
    dialog->resize(520, 320);

    CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application->delegate();
    m_appTitle->setText(delegate ? delegate->applicationLongName() : QString());
    // The major number is left out and a dot leads the text: version 4.2.17 shows as ".2.17".
    m_appVersion->setText(QStringLiteral(".%1.%2").arg(application->minorNumber()).arg(application->buildNumber()));
    m_imageView->setPixmap(QPixmap(CBImageStorage::bundleImagePath(QStringLiteral("about.png"))));
    m_aboutWebView->clear();
}
