#pragma once

// The fixture collection (CBFixtureCollection::testAlbums) opened as the program opens one, with
// its main window, the music delegate with its field-label table, fresh user defaults and the
// scripted modal runner: the field names, field defaults and sort-field windows work on it.

#include "CBFixtureCollection.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "CBTestEventLoop.h"
#include "foundation/CBCollectible.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

class CBFieldSettingsFixture : public CBSettingsSession
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = false, .fieldNames = true}));

        package = folder.filePath(QStringLiteral("Fields.musiclib"));
        QString error;
        document = openCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();
        CBFixtureCollection::fill(context(), folder.filePath(QStringLiteral("Covers")), CBFixtureCollection::testAlbums());
        context()->processPendingChanges();
        ASSERT_TRUE(document->saveDocument());
    }

    void TearDown() override
    {
        closeDocuments();
        document.reset();
        endSession();
    }

    // An empty collection opened as the program opens one, with its main window.
    static std::shared_ptr<CBMusicDocument> openCollection(const QString& package, QString* error)
    {
        return CBReopenEmptyCollectionAs<CBMusicDocument>(package, error);
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    CBCollectible* album(const QString& title) const
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = context()->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constFirst());
    }

    QString label(const char* tag) const { return delegate.fieldNameMetadataForKey(QLatin1String(tag)).fieldName; }

    QString package;
    std::shared_ptr<CBMusicDocument> document;
};
