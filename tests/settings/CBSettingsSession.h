#pragma once

// What the settings windows' tests share: fresh user defaults, a temporary folder, the music
// application delegate in place of the running one, a scripted modal runner and no automatic
// backup; at the end every document closed and no scripted answer left unused.

#include "CBFreshUserDefaults.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Strings show as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class CBSettingsSession : public ::testing::Test
{
public:
    struct Options
    {
        bool bundleDefaults = true; // the bundle's defaults, as the program registers them at launch
        bool fieldNames = false;    // the field labels, as the program loads them at launch
    };

    static CBModalRunner& runner() { return CBModalRunner::shared(); }
    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    // Call through ASSERT_NO_FATAL_FAILURE.
    void beginSession(Options options)
    {
        freshDefaults.begin();
        if (options.bundleDefaults)
            ASSERT_TRUE(defaults().registerDefaultsFromFile(QStringLiteral(":/resources/Defaults.plist")));
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        if (options.fieldNames)
            delegate.initFieldNameMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        runner().setScripted(true);
        defaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
    }

    static void closeDocuments()
    {
        for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
            open->close();
    }

    // After closeDocuments and the fixture's own documents and windows let go.
    void endSession()
    {
        EXPECT_EQ(runner().scriptProblems(), QString()) << runner().scriptProblems().toStdString();
        runner().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
        freshDefaults.end();
    }

    CBFreshUserDefaults freshDefaults;
    QTemporaryDir folder;
    CBMusicApplicationDelegate delegate;

private:
    CBApplicationDelegate* previousDelegate = nullptr;
};
