/*
 * Builds on CBUserFieldFixture: standard preferences go to a file in a temporary folder before the
 * first test runs, and album() and save() work on the base fixture's context. SetUp stores the
 * title sort words after the base set up, and TearDown removes a list of preference keys before
 * the base tears down, so those settings don't reach the next test.
 */
#pragma once

// An open music collection with the music delegate and preferences of its own, for the
// collectible and loan suites.

#include "CBUserFieldFixture.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBLoan.h"
#include "model/CBAlbum.h"
#include "platform/CBUserDefaults.h"

class CBCollectibleFixture : public CBUserFieldFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Static because the preferences path points into this folder long after the function
        // returns; a plain local would delete it here.
        static QTemporaryDir folder;
        CBUserDefaults::setStandardFilePath(folder.filePath(QStringLiteral("preferences.plist")));
    }

    void SetUp() override
    {
        CBUserFieldFixture::SetUp();
        setDefault("kPreferencesTitleSort", QStringList{QStringLiteral("the"), QStringLiteral("a")});
    }

    void TearDown() override
    {
        for (const char* key : {"kPreferencesTitleSort", "kPreferencesIndexNumber", "kPreferencesAutoIncrementIndexNumber",
                                "kPreferencesShowSortTitlesForCollectibles", "kPreferencesDoNotSortOnSortTitle",
                                "kPreferencesListTableSort_1"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBUserFieldFixture::TearDown();
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }
    static void setDefault(const char* key, const QVariant& value) { defaults().setObject(value, QString::fromLatin1(key)); }

    bool save()
    {
        QString error;
        const bool ok = context->save(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    CBAlbum* album(const QString& title = QString())
    {
        auto* item = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
        EXPECT_TRUE(item);
        // A null title leaves the attribute untouched, while an empty one is set.
        if (item && !title.isNull())
            item->setTitle(title);
        return item;
    }
};
