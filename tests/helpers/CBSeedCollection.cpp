// Writes the screenshots' collection (CBFixtureCollection::screenshotAlbums) and the user
// defaults that make the program open it in a chosen layout and item view.
//
//   archivist_seed_collection <package> [--empty] [--layout N] [--view V] [--folder IDENTIFIER]
//
// Run with the HOME the program will run with.

#include "CBFixtureCollection.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: archivist_seed_collection <package> [--empty] [--layout N] [--view V] [--folder ID]\n");
        return 2;
    }
    const QString package = QDir::cleanPath(QDir().absoluteFilePath(args.takeFirst()));
    bool empty = false;
    int layout = 0;
    int view = 0;
    QString folder;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--empty"))
            empty = true;
        else if (option == QLatin1String("--layout") && !args.isEmpty())
            layout = args.takeFirst().toInt();
        else if (option == QLatin1String("--view") && !args.isEmpty())
            view = args.takeFirst().toInt();
        else if (option == QLatin1String("--folder") && !args.isEmpty())
            folder = args.takeFirst();
    }

    CBMusicApplicationDelegate delegate;
    delegate.registerMetadata();
    CBApplication::sharedApplication()->setDelegate(&delegate);
    const QString error = CBFixtureCollection::write(package, empty ? QList<CBFixtureAlbum>() : CBFixtureCollection::screenshotAlbums());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QVariantMap preferences = CBDocument::userPropertyList();
    if (!folder.isEmpty())
        preferences.insert(QStringLiteral("kPreferencesOutlineSelectedFolder_0"), folder);
    if (!CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), preferences))
        return 1;

    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(QUrl::fromLocalFile(package).toString(), QStringLiteral("kPreferencesLastOpenFileURL"));
    defaults.setObject(layout, QStringLiteral("kPreferencesWindowLayout"));
    defaults.setObject(view, QStringLiteral("kPreferencesSelectedItemView"));
    defaults.setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
    defaults.synchronize();
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
