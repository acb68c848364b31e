// The orphan images window, as rows and as thumbnails: a few pictures no album names are left in
// the collection's image folder (as after covers were replaced), then Collection > Maintenance >
// Remove Unused Images opens the window; two files are ticked.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTableView>

namespace {

// Builds two scenes from one list of steps: picture files are written into the document's cover
// folder, a menu action is triggered, and two rows of the window it opens are checked. No step
// hands anything to the next; the action and the window are looked up again each time they are
// needed. The order matters, since the files have to be on disk before the window opens.
// orphanImagesTickRows uses the window without a null test and relies on its step's condition
// having found it.
QAction* orphanImagesMenuItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    // findChildren searches the whole tree under the main window, and matching only the start of
    // the text lets a trailing ellipsis pass.
    for (QAction* action : main->findChildren<QAction*>())
        if (action->text().startsWith(QLatin1String("Remove Unused Images")))
            return action;
    return nullptr;
}

// Pictures left behind in the image folder: drawn squares of a few colours.
bool orphanImagesLeftBehind()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    if (!document)
        return false;
    const QString folder = document->internalCoverDirectory();
    // Succeeds too when the folder already exists, and makes missing parents.
    QDir().mkpath(folder);
    const QList<QColor> colours{QColor(0x3b, 0x6e, 0xa5), QColor(0xc2, 0x5b, 0x3a), QColor(0x5a, 0x9a, 0x4f),
                                QColor(0x8e, 0x5b, 0xa8), QColor(0xd6, 0xa8, 0x2c)};
    for (int i = 0; i < colours.size(); ++i) {
        // The width grows with the index, from 300 for the first picture to 460 for the fifth, so
        // the thumbnails differ in shape as well as colour.
        QImage picture(300 + 40 * i, 300, QImage::Format_RGB32);
        picture.fill(colours.at(i));
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 40, QFont::Bold));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Old %1").arg(i + 1));
        painter.end();
        // The suffix picks the file format: i = 0 gives old-cover-1.jpg, i = 1 gives
        // old-cover-2.png. The names are fixed, so another run overwrites these files instead of
        // adding more.
        picture.save(QDir(folder).filePath(QStringLiteral("old-cover-%1.%2").arg(i + 1).arg(i % 2 ? "png" : "jpg")));
    }
    return true;
}

QWidget* orphanImagesWindow()
{
    return CBVisibleTopLevel("orphanImagesWindow");
}

void orphanImagesTickRows()
{
    auto* table = orphanImagesWindow()->findChild<QTableView*>(QStringLiteral("imagesTableView"));
    QAbstractItemModel* model = table->model();
    // Counted from zero, so the second and fourth rows; with three rows only the second is ticked.
    for (int row : {1, 3})
        if (row < model->rowCount())
            model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    table->selectRow(1);
}

QList<CBScreenshotStep> orphanImagesSteps(bool thumbnails)
{
    QList<CBScreenshotStep> steps{
        {QStringLiteral("pictures left in the image folder"), orphanImagesLeftBehind, nullptr},
        {QStringLiteral("the menu row Remove Unused Images"),
         [] { return orphanImagesMenuItem() && orphanImagesMenuItem()->isEnabled(); },
         [] { orphanImagesMenuItem()->trigger(); }},
        {QStringLiteral("the orphan images window"), [] { return orphanImagesWindow() != nullptr; },
         orphanImagesTickRows},
    };
    // The switch goes after the ticking, so the thumbnails scene runs through the same checks as
    // the list scene before it changes the view.
    if (thumbnails)
        steps.append({QStringLiteral("the view switch"), CBScreenshotAfter(300), [] {
                          orphanImagesWindow()->findChild<QTabBar*>(QStringLiteral("segmentedControl"))->setCurrentIndex(1);
                      }});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("orphan-images-list", [] { return orphanImagesSteps(false); })
CB_SCREENSHOT_SCENE("orphan-images-thumbnails", [] { return orphanImagesSteps(true); })
