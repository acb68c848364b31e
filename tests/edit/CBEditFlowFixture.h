#pragma once

// An open music collection holding three full albums, saved, with the edit sheet of the tests:
// a screen that supplies the hooks the album screen will, counts the item edits it begins, and
// writes its test controls into the items in multiple edit.

#include "CBEditTestControls.h"
#include "CBFullAlbum.h"
#include "CBStoreDump.h"
#include "CBTestEventLoop.h"
#include "edit/CBEditItemWithOutletsBase.h"
#include "foundation/CBCollectible.h"
#include "model/CBAlbum.h"
#include "model/CBMusicModel.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>

// A left click as the window system hands it over: to the window under the point, so an open
// popup that grabs the mouse takes it first, as it does on the screen. The widget's window shows.
inline void clickOnScreen(QWidget* widget, QPoint pos = {})
{
    QWindow* window = widget->window()->windowHandle();
    if (!window || !widget->isVisible()) {
        ADD_FAILURE() << "clicked a widget that is not on the screen";
        return;
    }
    if (pos.isNull())
        pos = widget->rect().center();
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(pos)));
}

class CBTestEditScreen : public CBEditItemWithOutletsBase
{
    CB_OBJECT(CBTestEditScreen)

public:
    bool prepareItemForBeginEdit() override
    {
        if (!CBEditItemWithOutletsBase::prepareItemForBeginEdit())
            return false;
        ++begins;
        return true;
    }
    bool prepareItemForEndEdit() override
    {
        if (!CBEditItemWithOutletsBase::prepareItemForEndEdit())
            return false;
        // Where the album screen applies its ticked multiple-edit rows: after the group closed.
        if (afterEnd)
            afterEnd(selectedCollectibles());
        return true;
    }
    QString titleFieldValue() const override { return titleEntry; }
    void setTitleFieldValue(const QString& title) override { titleEntry = title; }
    bool loadItemFromView() override
    {
        CBEditItemWithOutletsBase::loadItemFromView();
        if (!isEditingMultiple())
            return true;
        QList<CBObject*> items;
        for (CBCollectible* item : selectedCollectibles())
            items.append(item);
        setStringValueFromClearableTextField(notes, items, QStringLiteral("Notes"));
        setStringValueFromClearableTextField(tourName, items, QStringLiteral("TourName"));
        setStringValueFromClearableComboBox(upc, items, QStringLiteral("UPC"));
        setValueFromClearableTextValueField(weight, weight.text.toDouble(), items, QStringLiteral("VinylWeight"));
        return true;
    }
    void makeSortTitle() override {}
    void openEditLookup(QObject*) override {}
    void initPersonsTableTableColumnMetadata() override {}
    void removeEditableItem(CBObject*) override {}

    int begins = 0;
    std::function<void(const QList<CBCollectible*>&)> afterEnd;
    QString titleEntry;
    CBTestControl notes, tourName, upc{QString(), CBEditControlKind::ComboBox}, weight;
};

// Stands between the sheet and the document to record the code the sheet ended with.
class CBEditEndRecorder : public CBObject
{
    CB_OBJECT(CBEditEndRecorder)

public:
    void didEnd(int code)
    {
        codes.append(code);
        document->didEndEditSheetWithReturnCode(code);
    }
    CBDocument* document = nullptr;
    QList<int> codes;
};

class CBEditFlowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        runner().setScripted(true);
        CBUserDefaults::standardUserDefaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));

        package = folder.filePath(QStringLiteral("Edits.musiclib"));
        ASSERT_TRUE(QDir().mkpath(package));
        {
            auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
            QString error;
            ASSERT_TRUE(coordinator->addPersistentStore(storePath(), &error)) << error.toStdString();
            CBManagedObjectContext context(coordinator);
            ASSERT_TRUE(context.save(&error)) << error.toStdString();
        }
        ASSERT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"),
                                              QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), true}}));
        document = std::make_shared<CBMusicDocument>();
        document->setDocumentStoreURL(QUrl::fromLocalFile(package));
        document->setFileType(document->databaseName());
        QString error;
        ASSERT_TRUE(document->readFromURL(QUrl::fromLocalFile(package), document->databaseName(), &error)) << error.toStdString();
        CBDocumentController::sharedDocumentController().addDocument(document);
        document->showWindows();
        ASSERT_TRUE(processEventsUntil([this] { return document->hasFinishedOpening(); }));

        for (const char* title : {"Blue Hour", "Dawn Chorus", "Kind of Green"}) {
            CBFullAlbum::Album album = CBFullAlbum::build(context(), QString::fromLatin1(title));
            album.album->setValueForKey(QStringLiteral("Summer Tour"), QStringLiteral("TourName"));
            album.album->setValueForKey(QStringLiteral("0123456789"), QStringLiteral("UPC"));
            album.album->setValueForKey(1.5, QStringLiteral("VinylWeight"));
            albums.append(album);
        }
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = CBStoreDump::dump(context());
        // What the open collection holds is what a fresh open reads.
        ASSERT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
    }

    void TearDown() override
    {
        for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
            open->close();
        EXPECT_EQ(runner().scriptProblems(), QString()) << runner().scriptProblems().toStdString();
        runner().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }
    CBManagedObjectContext* context() const { return document->managedObjectContext(); }
    CBUndoManager* undo() const { return document->undoManager(); }
    QString storePath() const { return package + QStringLiteral("/Music_data"); }
    CBArrayController* edits() const { return dynamic_cast<CBArrayController*>(document->editObjectsArrayController()); }
    CBTestEditScreen* screen() const { return dynamic_cast<CBTestEditScreen*>(document->editController()); }
    QList<CBCollectible*> allAlbums() const
    {
        QList<CBCollectible*> list;
        for (const CBFullAlbum::Album& album : albums)
            list.append(album.album);
        return list;
    }

    // Opens the sheet on `selected` (next and previous walk all three albums), then lets `work`
    // run as the person at the sheet would; `work` ends the sheet. Answers the sheet's code as the
    // document got it.
    void edit(const QList<CBCollectible*>& selected, std::function<void(CBTestEditScreen*)> work)
    {
        editWith(QStringLiteral("CBTestEditScreen"), selected,
                 [work](CBEditItemWithOutletsBase* sheet) { work(dynamic_cast<CBTestEditScreen*>(sheet)); });
    }

    // The same with a sheet of any class (the album sheet itself); the runner ends a sheet that
    // `work` left up with `answer`.
    void editWith(const QString& sheetClass, const QList<CBCollectible*>& selected,
                  std::function<void(CBEditItemWithOutletsBase*)> work, int answer = CBModalResponseClosed)
    {
        runner().answerWindow([this, work, answer](QWidget*) {
            work(dynamic_cast<CBEditItemWithOutletsBase*>(document->editController()));
            return answer;
        });
        ASSERT_TRUE(document->editItems(allAlbums(), selected, sheetClass));
        auto* sheet = dynamic_cast<CBWindowController*>(document->editController());
        ASSERT_TRUE(sheet);
        ended.document = document.get();
        ended.codes.clear();
        sheet->setDelegate(&ended);
        sheet->setSelector(QStringLiteral("didEnd:"));
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    // The dump of the open context, and of the store as a fresh open reads it.
    QString now() const { return CBStoreDump::dump(context()); }
    QString onDisk() const { return CBStoreDump::dumpStoreFile(storePath()); }

    QTemporaryDir folder;
    QString package;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    std::shared_ptr<CBMusicDocument> document;
    QList<CBFullAlbum::Album> albums;
    QString before;
    CBEditEndRecorder ended;
};
