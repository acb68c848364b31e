// Writes the screenshots' collection (CBFixtureCollection::screenshotAlbums) and the user
// defaults that make the program open it in a chosen layout and item view.
//
//   archivist_seed_collection <package> [--empty] [--layout N] [--view V] [--folder IDENTIFIER]
//                             [--tree-type T] [--user-fields] [--loans] [--submittable TITLE]
//                             [--synthetic N]
//
// --tree-type 1 opens the track list instead of the album list.
// --user-fields adds one album field of each type, with a value on every album.
// --loans adds loaners and loans: outstanding ones (one overdue), returned ones, and barcodes on
// the albums lent.
// --submittable gives the album of that title what the online database's submission checks ask.
// --word-lists fills the recognised articles and the capitalisation exceptions.
// --synthetic N writes the benchmarks' made-up collection of N albums instead of the screenshots'
// (scripts/time-xml times the XML road on 5,000).
//
// Run with the HOME the program will run with.

#include "CBBenchPackages.h"
#include "CBFixtureCollection.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "model/CBTrack.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <cstdio>

namespace {

// One album field of each type, each album holding a value of every one.
QString addUserFields(const QString& package)
{
    // main calls this only after the collection has been written. Each of the adding functions
    // opens the package's store with a coordinator and a context of its own, saves once at its
    // end, and hands back an empty string for success or the text main prints before it exits with
    // 1.
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
        return error;
    CBManagedObjectContext context(coordinator);
    CBDocumentState* state = CBDocumentState::attach(&context);
    // Values are held as text whatever the field's type, because addUserDefinedValueFromString
    // takes a string: "1" for the checkbox, "180.5" for the decimal, and the check list's two
    // entries joined by a semicolon.
    const struct
    {
        const char* name;
        int type;
        const char* value;
    } fields[] = {
        {"Note", CBUserDefinedField::TypeText, "first pressing"}, {"Shelf", CBUserDefinedField::TypePickList, "Left"},
        {"Plays", CBUserDefinedField::TypeInteger, "12"},         {"Weight", CBUserDefinedField::TypeDecimal, "180.5"},
        {"Signed", CBUserDefinedField::TypeCheckbox, "1"},        {"Bought", CBUserDefinedField::TypeDate, "5-3-2001"},
        {"Mood", CBUserDefinedField::TypeCheckList, "Warm;Calm"},
    };
    const QList<CBManagedObject*> albums = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    int index = 0;
    for (const auto& made : fields) {
        // The counter is raised before it is passed, so the fields are numbered from 1 in the
        // table's order: "Note" gets 1, "Shelf" 2 and "Mood" 7. Each field asks for a meta key of
        // its own.
        CBUserDefinedField* field = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(&context),
                                                               QLatin1String(made.name), made.type, QStringLiteral("1"),
                                                               ++index, &context);
        // In a collection written with --empty this loop does nothing, so the fields exist without
        // values. An object that is not a CBItem is passed over.
        for (CBManagedObject* album : albums)
            if (auto* item = dynamic_cast<CBItem*>(album))
                item->addUserDefinedValueFromString(QLatin1String(made.value), field);
    }
    // main takes an empty string for success, so a failed save that leaves no message must still
    // return some text.
    if (!context.save(&error))
        return error.isEmpty() ? QStringLiteral("The store could not be saved") : error;
    return {};
}


// A box set holding the first album, with a front and a back cover drawn into the collection's
// image folder, and a musician with an instrument on that album: the pick-list panels' pictures.
QString addBoxSetAndMusician(const QString& package)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
        return error;
    CBManagedObjectContext context(coordinator);
    // The request sets no sort order, so "the first album" below is whichever one the fetch puts
    // first. The box set and the musician both use that same one.
    const QList<CBManagedObject*> albums = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    // Reached when --pick-list is combined with --empty, unless --linked-album has put an album
    // into the otherwise empty list. Stopping here also keeps albums.first() from being called on
    // an empty list.
    if (albums.isEmpty())
        return QStringLiteral("No album to put in a box set");
    // Asks for an object by entity and DisplayName. The results are used at once below, so the
    // code relies on an object coming back for each name.
    const auto named = [&context](const char* entity, const QString& name) {
        return CBItem::objectWithEntityName(QLatin1String(entity), QStringLiteral("DisplayName"), name, &context);
    };
    CBManagedObject* box = named("Boxset", QStringLiteral("The Studio Years"));
    const struct
    {
        const char* key;
        const char* file;
        QColor colour;
    } covers[] = {{"FrontCover", "boxset_front.jpg", QColor(0x8a, 0x2a, 0x2a)}, {"BackCover", "boxset_back.jpg", QColor(0x2a, 0x2a, 0x6a)}};
    for (const auto& cover : covers) {
        // The format has no alpha channel, which suits the JPEG files written below; QImage::save
        // picks the file format from the name's suffix.
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(cover.colour);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 22, QFont::Bold));
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("The Studio\nYears"));
        // Painting is ended by hand so that the image is finished and no longer in use by the
        // painter when it is saved. The painter's destructor would run only at the end of the
        // loop's body, after the save.
        painter.end();
        // QImage::save makes no folders, so "Images" must already exist in the package. For a
        // synthetic collection main creates it itself; otherwise it has to come from the fixture's
        // write.
        if (!image.save(package + QStringLiteral("/Images/") + QLatin1String(cover.file)))
            return QStringLiteral("The box set's cover could not be written");
        // Only the bare file name goes into the store: FrontCover holds "boxset_front.jpg", while
        // the picture lies at "<package>/Images/boxset_front.jpg". Renaming a file in the table
        // changes both together.
        box->setValueForKey(QLatin1String(cover.file), QLatin1String(cover.key));
    }
    // An object is wrapped in a CBVariant when it is set as a relationship's value; plain strings,
    // such as the cover names above, are passed as they are.
    box->setValueForKey(CBVariant(named("Store", QStringLiteral("Corner Records"))), QStringLiteral("Store"));
    box->addObject(QStringLiteral("Albums"), albums.first());
    CBManagedObject* piano = named("Instrument", QStringLiteral("Piano"));
    CBManagedObject* person = named("MusicianPerson", QStringLiteral("Mia Keys"));
    person->setValueForKey(CBVariant(piano), QStringLiteral("Instrument"));
    // The musician is the link between the album and the person: it points to the person and to
    // the instrument, and the album holds the musician. The person points to the same piano
    // object, so both show one instrument.
    CBManagedObject* musician = CBItem::newObjectWithEntityName(QStringLiteral("Musician"), &context);
    musician->setValueForKey(CBVariant(person), QStringLiteral("MusicianPerson"));
    musician->setValueForKey(CBVariant(piano), QStringLiteral("Instrument"));
    albums.first()->addObject(QStringLiteral("Musicians"), musician);
    if (!context.save(&error))
        return error.isEmpty() ? QStringLiteral("The store could not be saved") : error;
    return {};
}

// The album of that title can be sent to the online database: its disc gets a table of contents
// and a CD identifier, and its tracks real titles (the submission's disc checks).
QString makeSubmittable(const QString& package, const QString& title)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
        return error;
    CBManagedObjectContext context(coordinator);
    for (CBManagedObject* found : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
        auto* album = dynamic_cast<CBAlbum*>(found);
        // The title must match exactly, including case. Only the first match is changed, since the
        // function saves and returns from inside the loop.
        if (!album || album->Title() != title)
            continue;
        for (CBDisc* disc : album->Discs()) {
            const QList<CBTrack*> tracks = disc->Tracks();
            // The first entry is the disc's end, one step past the start of the last track; the
            // starts of the tracks follow in order. Five tracks give "90150 150 18150 36150 54150
            // 72150", as 150 + 18000 * 5 is 90150.
            QStringList toc{QString::number(150 + 18000 * int(tracks.size()))};
            int number = 0;
            for (CBTrack* track : tracks) {
                // The offset uses the number before it is raised and the title uses it afterwards,
                // so the first track starts at 150 and is called "Side Song 1". The count starts
                // again on each disc.
                toc.append(QString::number(150 + 18000 * number));
                track->setTitle(QStringLiteral("Side Song %1").arg(++number));
            }
            disc->setTOC(toc.join(QLatin1Char(' ')));
            // The identifier ends in the track count, so a disc of five tracks gets "4a0b2c05".
            // With one to nine tracks it is eight characters long.
            disc->setHexCddbID(QStringLiteral("4a0b2c0%1").arg(tracks.size()));
        }
        if (!context.save(&error))
            return error.isEmpty() ? QStringLiteral("The store could not be saved") : error;
        return {};
    }
    // By now the collection itself has been written; main prints this and exits with 1 before it
    // writes preferences or user defaults.
    return QStringLiteral("No album titled %1").arg(title);
}

// Loaners, and loans dated from today: the overdue one the collection already holds, two more
// outstanding, three returned. Each album lent gets a barcode.
QString addLoans(const QString& package)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
        return error;
    CBManagedObjectContext context(coordinator);
    // Looks a loaner up by DisplayName through CBItem. The address is set only when one is given,
    // so the empty string passed for Mia leaves her email untouched.
    const auto loaner = [&context](const QString& name, const QString& email) {
        auto* person = dynamic_cast<CBLoaner*>(CBItem::objectWithEntityName(QStringLiteral("Loaner"), QStringLiteral("DisplayName"), name, &context));
        if (person && !email.isEmpty())
            person->setEmail(email);
        return person;
    };
    CBLoaner* ann = loaner(QStringLiteral("Ann Berg"), QStringLiteral("ann.berg@example.org"));
    CBLoaner* tom = loaner(QStringLiteral("Tom Reed"), QStringLiteral("tom.reed@example.org"));
    CBLoaner* mia = loaner(QStringLiteral("Mia Keys"), QString());
    // Gives the first album whose title equals the text, or null when there is none. The loop over
    // the table turns that null into an error message naming the title.
    const auto album = [&context](const QString& title) -> CBCollectible* {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = context.executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constFirst());
    };
    // Read once, so that all the dates below count from the same instant and the days between them
    // come out exactly as the table has them.
    const QDateTime now = QDateTime::currentDateTime();
    // The loan the fixture made: numbered, titled and in its album's history like the others.
    for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Loan")))) {
        // This pass runs before the table's loans are made, so it deals with loans the collection
        // already held. A loan that is not the last loan of some collectible is skipped.
        auto* loan = dynamic_cast<CBLoan*>(object);
        CBCollectible* item = loan ? loan->CollectibleLast() : nullptr;
        if (!item)
            continue;
        // Zero means the loan has no number yet; a number already given is kept.
        if (loan->UniqueID() == 0)
            loan->autoSetUniqueID();
        loan->setTitle(item->outlineTitle());
        item->addLoanHistoryObject(loan);
        loan->setValueForKey(QStringLiteral("Asked for it back twice"), QStringLiteral("Note"));
        item->setValueForKey(QStringLiteral("028947990412"), QStringLiteral("UPC"));
    }
    // Days count from today, and a negative dueInDays lies in the past. "Abbey Road" lent 6 days
    // ago and due in 8 has a 14-day term. "Kind of Blue" lent 45 days ago was due 31 days ago and
    // came back 30 days ago, one day late; "Homework" came back one day early. Two albums appear
    // twice, once as out and once as returned.
    const struct
    {
        const char* title;
        const char* barcode;
        CBLoaner* to;
        int lentDaysAgo;
        int dueInDays;
        int returnedDaysAgo; // below 0: still out
    } loans[] = {
        {"Abbey Road", "094638246817", tom, 6, 8, -1},
        {"Kind of Blue", "074646193523", mia, 2, 12, -1},
        {"Homework", "724384260415", ann, 120, -100, 101},
        {"Abbey Road", "094638246817", ann, 70, -56, 60},
        {"Kind of Blue", "074646193523", tom, 45, -31, 30},
    };
    for (const auto& made : loans) {
        CBCollectible* item = album(QLatin1String(made.title));
        // The titles must be in the collection, so --loans with --empty ends here. Returning
        // before the save means none of this function's changes are written.
        if (!item)
            return QStringLiteral("No album \"%1\" to lend").arg(QLatin1String(made.title));
        item->setValueForKey(QLatin1String(made.barcode), QStringLiteral("UPC"));
        auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), &context));
        loan->autoSetUniqueID();
        loan->setTitle(item->outlineTitle());
        loan->setLoaner(made.to);
        loan->setLoanDate(now.addDays(-made.lentDaysAgo));
        loan->setDueDate(now.addDays(made.dueInDays));
        // Every loan in the table goes into its album's history, whether it is still out or has
        // come back.
        item->addLoanHistoryObject(loan);
        // A value of 0 would count as returned today. Only a loan still out becomes the album's
        // last loan, which is what marks the album as lent; a title should therefore have no more
        // than one such row.
        if (made.returnedDaysAgo >= 0)
            loan->setReturnDate(now.addDays(-made.returnedDaysAgo));
        else
            item->setLastLoan(loan);
    }
    if (!context.save(&error))
        return error.isEmpty() ? QStringLiteral("The store could not be saved") : error;
    return {};
}

} // namespace

// Works in a fixed order: read the options, write the package, let the chosen options add to its
// store, write the package's preferences, then set the user defaults. The additions need the
// finished store. Exit status 0 means done, 1 a failed step and 2 a missing package argument.
int main(int argc, char** argv)
{
    // The application object has to exist before the box set's covers are drawn, since Qt needs it
    // for fonts and text.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: archivist_seed_collection <package> [--empty] [--user-fields] [--loans] [--layout N] [--view V] [--folder ID] [--tree-type T] [--service-host HOST:PORT] [--linked-album TAVID] [--pick-list LIST] [--submittable TITLE] [--word-lists] [--synthetic N]\n");
        return 2;
    }
    // The first argument is taken as the package whatever it looks like, so options must follow
    // it. The path is made absolute because it is stored below as the file to open, and the
    // program may start in another working directory.
    const QString package = QDir::cleanPath(QDir().absoluteFilePath(args.takeFirst()));
    bool empty = false;
    bool userFields = false;
    bool loans = false;
    int layout = 0;
    int view = 0;
    int treeType = 0;
    QString folder;
    QString serviceHost;
    QString linkedAlbum;
    QString pickList;
    QString submittable;
    bool wordLists = false;
    int synthetic = 0;
    // An option that is unknown, or that lacks its value at the end of the line, matches no branch
    // and is dropped without a message. toInt gives 0 for text that is not a number, which for
    // --synthetic and --tree-type is the same as leaving the option out.
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--empty"))
            empty = true;
        else if (option == QLatin1String("--user-fields"))
            userFields = true;
        else if (option == QLatin1String("--loans"))
            loans = true;
        else if (option == QLatin1String("--layout") && !args.isEmpty())
            layout = args.takeFirst().toInt();
        else if (option == QLatin1String("--view") && !args.isEmpty())
            view = args.takeFirst().toInt();
        else if (option == QLatin1String("--folder") && !args.isEmpty())
            folder = args.takeFirst();
        else if (option == QLatin1String("--tree-type") && !args.isEmpty())
            treeType = args.takeFirst().toInt();
        else if (option == QLatin1String("--service-host") && !args.isEmpty())
            serviceHost = args.takeFirst();
        else if (option == QLatin1String("--linked-album") && !args.isEmpty())
            linkedAlbum = args.takeFirst();
        else if (option == QLatin1String("--pick-list") && !args.isEmpty())
            pickList = args.takeFirst();
        else if (option == QLatin1String("--submittable") && !args.isEmpty())
            submittable = args.takeFirst();
        else if (option == QLatin1String("--word-lists"))
            wordLists = true;
        else if (option == QLatin1String("--synthetic") && !args.isEmpty())
            synthetic = args.takeFirst().toInt();
    }

    CBMusicApplicationDelegate delegate;
    delegate.registerMetadata();
    CBApplication::sharedApplication()->setDelegate(&delegate);
    // --empty clears only the screenshots' albums; an album asked for with --linked-album is still
    // added to the list afterwards.
    QList<CBFixtureAlbum> albums = empty ? QList<CBFixtureAlbum>() : CBFixtureCollection::screenshotAlbums();
    // An album the lookup's replies name by its online identifier: its result row shows as
    // already in the collection.
    if (!linkedAlbum.isEmpty())
        albums.append({.title = "Blue Hour (Reissue)", .artist = "Ann Berg", .genre = "Jazz", .format = "Vinyl", .year = "2009",
                       .rating = 7, .status = 2, .cover = QColor(0x2a, 0x4a, 0x7a), .tracks = 5, .linked = true, .tavID = linkedAlbum});
    QString error;
    // A synthetic collection is built from its options alone: the album list above, with any
    // linked album, is not used. Zero or a negative count takes the ordinary road.
    if (synthetic > 0) {
        CBSyntheticCollectionOptions options;
        options.albums = synthetic;
        CBBenchPackages::writePackage(package, options);
        // mkpath also succeeds when the folder is already there, so writing over an earlier
        // package is no error here.
        if (!QDir().mkpath(package + QStringLiteral("/Images")))
            error = QStringLiteral("%1/Images could not be made").arg(package);
    } else {
        error = CBFixtureCollection::write(package, albums);
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!pickList.isEmpty()) {
        const QString listsError = addBoxSetAndMusician(package);
        if (!listsError.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(listsError));
            return 1;
        }
    }
    if (!submittable.isEmpty()) {
        const QString submitError = makeSubmittable(package, submittable);
        if (!submitError.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(submitError));
            return 1;
        }
    }
    if (userFields) {
        const QString fieldsError = addUserFields(package);
        if (!fieldsError.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fieldsError));
            return 1;
        }
    }
    if (loans) {
        const QString loansError = addLoans(package);
        if (!loansError.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(loansError));
            return 1;
        }
    }
    // Starts from the document's own property list and adds the folder only when one was asked
    // for. The file is written in either case.
    QVariantMap preferences = CBDocument::userPropertyList();
    if (!folder.isEmpty())
        preferences.insert(QStringLiteral("kPreferencesOutlineSelectedFolder_0"), folder);
    if (!CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), preferences))
        return 1;

    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(QUrl::fromLocalFile(package).toString(), QStringLiteral("kPreferencesLastOpenFileURL"));
    // Layout and view are written even when they were not asked for, so 0 replaces a value left in
    // this HOME by an earlier run. The tree type is different: 0 writes nothing, and an earlier
    // value stays.
    defaults.setObject(layout, QStringLiteral("kPreferencesWindowLayout"));
    defaults.setObject(view, QStringLiteral("kPreferencesSelectedItemView"));
    if (treeType != 0)
        defaults.setObject(treeType, QStringLiteral("kPreferencesTreeType"));
    defaults.setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
    // The lookups of the add window go to the loopback emulator the screenshots start.
    if (!serviceHost.isEmpty())
        defaults.setObject(serviceHost, QStringLiteral("kPreferencesServiceHostOverride"));
    // The pick-list manager opens on this list, with two favourites.
    if (!pickList.isEmpty()) {
        defaults.setObject(pickList, QStringLiteral("kPreferencesLastOpenedEditLookup"));
        defaults.setObject(QStringList{QStringLiteral("Genre"), QStringLiteral("Artist")}, QStringLiteral("kPreferencesLookupListFavorites"));
    }
    // The word lists of the preferences window, as a user who has filled them has them.
    if (wordLists) {
        defaults.setObject(QVariantList{QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("de")},
                           QStringLiteral("kPreferencesTitleSort"));
        defaults.setObject(QVariantList{QStringLiteral("and"), QStringLiteral("of"), QStringLiteral("the"), QStringLiteral("in"),
                                        QStringLiteral("on")},
                           QStringLiteral("kPreferencesCapitalizationExceptions"));
    }
    // Comes after the last setObject so that it covers every default set above before the process
    // ends.
    defaults.synchronize();
    // The delegate is a local of main, while the shared application keeps a pointer to it; the
    // pointer is cleared before the delegate is destroyed.
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
