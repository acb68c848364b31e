#pragma once

// The preferences window on an open music collection (the fixture albums), with fresh user
// defaults holding the bundle's defaults, the music application delegate and a scripted modal
// runner. openWindow makes the window by class name as the application delegate does (the
// delegate is its delegate), loads it and builds its first page.

#include "CBFixtureCollection.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "CBTestEventLoop.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBPrefItem.h"
#include "settings/CBPreferences2ControllerBase.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "shell/CBPrefView.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

class CBPreferencesFixture : public CBSettingsSession
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({}));
        if (opensCollection()) {
            QString error;
            document = CBOpenEmptyCollection(folder.filePath(QStringLiteral("Prefs.musiclib")), &error);
            ASSERT_TRUE(document) << error.toStdString();
            CBFixtureCollection::fill(document->managedObjectContext(), folder.filePath(QStringLiteral("Covers")),
                                      CBFixtureCollection::testAlbums());
            ASSERT_TRUE(document->saveDocument());
        }
    }

    void TearDown() override
    {
        window.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    // Whether SetUp opens the collection; a fixture for "no collection open" answers false.
    virtual bool opensCollection() const { return true; }


    // The window as the application delegate makes it, loaded, its first page built.
    CBPreferences2ControllerBase* openWindow(const QString& className = QStringLiteral("CBPreferences2ControllerBase"))
    {
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(className);
        window.reset(dynamic_cast<CBPreferences2ControllerBase*>(made.release()));
        EXPECT_TRUE(window) << className.toStdString();
        if (!window)
            return nullptr;
        window->setDelegate(&delegate);
        window->setRootDocument(document.get());
        window->loadWindow();
        window->flushPendingRebuild();
        return window.get();
    }

    // Shows the page with that ID, as a click on its outline row does, and builds it.
    void showPage(const QString& idNumber)
    {
        CBPrefItem* item = window->itemWithID(idNumber);
        ASSERT_TRUE(item) << idNumber.toStdString();
        ASSERT_TRUE(window->selectItem(item));
        window->flushPendingRebuild();
        ASSERT_EQ(window->currentScreen(), idNumber);
    }

    // The page area's direct children and the widgets inside its group boxes, as placed.
    QList<QWidget*> pageWidgets() const
    {
        return window->screen()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    QList<QGroupBox*> groupBoxes() const
    {
        return window->screen()->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    }

    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBPreferences2ControllerBase> window;
};
