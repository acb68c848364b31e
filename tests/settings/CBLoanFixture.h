#pragma once

// An open music collection for the loan manager's tests: the fixture albums (nothing lent), with
// barcodes: "Abbey Road" and "Kind of Blue" share 0602547, "Goldberg Variations" 028947,
// "Homework" 7243-HW, "Untitled Demo" none. Loaners "Ann Berg" (ann@example.org), "Tom Reed"
// (TOM@Example.org) and "Émile Roux" (no e-mail). Everything is saved; `before` is the dump of
// the saved store. Timers run on a manual clock, and the manager's clock stands at `today`.

#include "CBFixtureCollection.h"
#include "CBLoanTestMainWindow.h"
#include "CBManualClock.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "CBStoreDump.h"
#include "CBTestEventLoop.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBLoanManagerController.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

class CBLoanFixture : public CBSettingsSession
{
public:
    static inline const QString kShared = QStringLiteral("0602547");
    static inline const QString kGoldberg = QStringLiteral("028947");
    static inline const QString kHomework = QStringLiteral("7243-HW");

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({}));
        today = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        CBLoanManagerController::setClockForTesting([this] { return today; });

        package = folder.filePath(QStringLiteral("Loans%1.musiclib").arg(++collections));
        QString error;
        document = openCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();
        QList<CBFixtureAlbum> albums = CBFixtureCollection::testAlbums();
        for (CBFixtureAlbum& album : albums)
            album.lent = false;
        CBFixtureCollection::fill(context(), folder.filePath(QStringLiteral("Covers")), albums);
        const QList<std::pair<QString, QString>> codes = {{QStringLiteral("Abbey Road"), kShared},
                                                          {QStringLiteral("Kind of Blue"), kShared},
                                                          {QStringLiteral("Goldberg Variations"), kGoldberg},
                                                          {QStringLiteral("Homework"), kHomework}};
        for (const auto& [title, code] : codes)
            album(title)->setValueForKey(code, QStringLiteral("UPC"));
        ann = loaner(QStringLiteral("Ann Berg"), QStringLiteral("ann@example.org"));
        tom = loaner(QStringLiteral("Tom Reed"), QStringLiteral("TOM@Example.org"));
        emile = loaner(QStringLiteral("Émile Roux"), QString());
        context()->processPendingChanges();
        ASSERT_TRUE(document->saveDocument());
        before = now();
    }

    void TearDown() override
    {
        manager.reset();
        closeDocuments();
        CBLoanManagerController::setClockForTesting({});
        delegate.setURLOpener({});
        endSession();
    }

    // An empty collection opened as the program opens one, with the stand-in main window.
    static std::shared_ptr<CBLoanTestDocument> openCollection(const QString& package, QString* error)
    {
        return CBReopenEmptyCollectionAs<CBLoanTestDocument>(package, error);
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }
    QString storePath() const { return package + QStringLiteral("/Music_data"); }
    QString now() const
    {
        context()->processPendingChanges();
        return CBStoreDump::dump(context());
    }
    QString onDisk() const { return CBStoreDump::dumpStoreFile(storePath()); }

    CBCollectible* album(const QString& title) const
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = context()->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constFirst());
    }

    CBLoaner* loaner(const QString& name, const QString& email)
    {
        auto* person = dynamic_cast<CBLoaner*>(
            CBItem::objectWithEntityName(QStringLiteral("Loaner"), QStringLiteral("DisplayName"), name, context()));
        if (person && !email.isEmpty())
            person->setEmail(email);
        return person;
    }

    // A loan of `title` made in code, outstanding unless a return date is given.
    CBLoan* lend(const QString& title, CBLoaner* to, const QString& note = {}, const QDateTime& due = {},
                 const QDateTime& returned = {})
    {
        CBCollectible* item = album(title);
        auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context()));
        loan->autoSetUniqueID();
        loan->setTitle(item ? item->outlineTitle() : title);
        loan->setNote(note);
        loan->setLoaner(to);
        loan->setLoanDate(today.addDays(-20));
        loan->setDueDate(due.isValid() ? due : today.addDays(5));
        if (item) {
            item->addLoanHistoryObject(loan);
            if (returned.isValid())
                loan->setReturnDate(returned);
            else
                item->setLastLoan(loan);
        }
        loan->loadTransients();
        return loan;
    }

    // A manager on the collection with its window loaded, as its command makes it, not running.
    CBLoanManagerController* openManager()
    {
        manager = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBLoanManagerController"));
        auto* made = dynamic_cast<CBLoanManagerController*>(manager.get());
        if (!made)
            return nullptr;
        made->setRootDocument(document.get());
        made->loadWindow();
        return made;
    }

    // The titles of the albums lent (a loan's own title is the album's longer outline title).
    static QStringList titles(const QList<CBLoan*>& loans)
    {
        QStringList list;
        for (const CBLoan* loan : loans)
            list.append(loan->CollectibleHistory() ? loan->CollectibleHistory()->Title() : loan->Title());
        return list;
    }

    // The alerts shown since scripted mode began, as "message | informative text".
    static QStringList alerts()
    {
        QStringList list;
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert)
                list.append(wait.title + QStringLiteral(" | ") + wait.text);
        return list;
    }

    CBManualClock clock;
    QDateTime today;
    int collections = 0;
    QString package;
    std::shared_ptr<CBLoanTestDocument> document;
    std::unique_ptr<CBWindowController> manager;
    CBLoaner* ann = nullptr;
    CBLoaner* tom = nullptr;
    CBLoaner* emile = nullptr;
    QString before;
};
