#pragma once

// An open music collection of three full albums (user fields Note text, Shelf pick list, Mood
// check list, Bought date, all on albums and tracks), with two more fields made here: Edition
// (text, albums only; "first" and "second" on the first two albums) and Take (whole number, tracks
// only; 2 on the first album's "Intro"); the six numbered 0 to 5 in that order. Saved, so the
// store dump of `before` is what a fresh open reads. The fields editor is made as the document
// makes it.

#include "CBFullAlbum.h"
#include "CBStoreDump.h"
#include "CBOpenCollection.h"
#include "CBTestEventLoop.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBAlbum.h"
#include "model/CBMusicModel.h"
#include "model/CBTrack.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsModel.h"
#include "settings/CBUserDefinedFieldsWindowController.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBPredicate.h"

#include <QDialog>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

// Public: the tables of cases act on the fixture from outside.
class CBUserFieldsFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        runner().setScripted(true);
        CBUserDefaults::standardUserDefaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
        // The warnings are off unless a test turns them on.
        for (const QString& key : {kPreferencesShowUDFDeleteWarning, kPreferencesShowUDFChangeFieldTypeWarning,
                                   kPreferencesShowUDFChangeTableViewTypeWarning})
            CBUserDefaults::standardUserDefaults().setObject(false, key);

        package = folder.filePath(QStringLiteral("Fields.musiclib"));
        QString error;
        document = CBOpenEmptyCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();

        for (const char* title : {"Blue Hour", "Dawn Chorus", "Kind of Green"})
            albums.append(CBFullAlbum::build(context(), QString::fromLatin1(title)));
        fields = albums[0].fields;
        CBDocumentState* state = CBDocumentState::of(context());
        edition = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context()), QStringLiteral("Edition"),
                                             CBUserDefinedField::TypeText, QStringLiteral("1"), 5, context());
        take = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context()), QStringLiteral("Take"),
                                          CBUserDefinedField::TypeInteger, QStringLiteral("8"), 6, context());
        // Numbered as the editor numbers them, so an OK that changes nothing changes no index.
        int index = 0;
        for (CBUserDefinedField* field : {fields.note, fields.shelf, fields.mood, fields.bought, edition, take})
            field->setFieldIndex(index++);
        albums[0].album->addUserDefinedValueFromString(QStringLiteral("first"), edition);
        albums[1].album->addUserDefinedValueFromString(QStringLiteral("second"), edition);
        albums[0].intro->addUserDefinedValueFromString(QStringLiteral("2"), take);
        for (const CBFullAlbum::Album& album : albums)
            album.album->setUDFXML(true);
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
        ASSERT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
    }

    void TearDown() override
    {
        editor.reset();
        for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
            open->close();
        EXPECT_EQ(runner().scriptProblems().toStdString(), "");
        runner().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }
    CBManagedObjectContext* context() const { return document->managedObjectContext(); }
    QString storePath() const { return package + QStringLiteral("/Music_data"); }
    QString now() const { return CBStoreDump::dump(context()); }
    QString onDisk() const { return CBStoreDump::dumpStoreFile(storePath()); }

    // The editor as the document makes it, its window loaded (which loads the fields).
    CBUserDefinedFieldsWindowController* openEditor()
    {
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBUserDefinedFieldsWindowController"));
        editor.reset(dynamic_cast<CBUserDefinedFieldsWindowController*>(made.release()));
        EXPECT_TRUE(editor);
        editor->setRootDocument(document.get());
        editor->loadWindow();
        return editor.get();
    }

    // Runs the editor modally; `work` acts as the person would and the runner's sheets are
    // delivered after it, answered in turn with `alerts`. Answers the run's code.
    int runEditor(std::function<void(CBUserDefinedFieldsWindowController*)> work, const QList<int>& alerts = {})
    {
        CBUserDefinedFieldsWindowController* shown = editor ? editor.get() : openEditor();
        runner().answerWindow([shown, work](QWidget*) {
            work(shown);
            runner().deliverPendingSheets();
            return CBModalResponseClosed;
        });
        for (int answer : alerts)
            runner().answerAlert(answer);
        return shown->showModal();
    }

    // The definition of the field (or group row) with that name.
    CBUserDefinedFieldDefinition* named(const QString& name) const
    {
        for (CBUserDefinedFieldDefinition* definition : editor->userDefinedFields())
            if (definition->fieldName == name && !definition->deleted)
                return definition;
        for (CBUserDefinedFieldDefinition* definition : editor->labelDefinitions())
            if (definition->fieldName == name)
                return definition;
        return nullptr;
    }

    // The names of the list's rows, every group open.
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; CBUserDefinedFieldDefinition* definition = editor->userDefinedFieldAtRow(row); ++row)
            names.append(definition->fieldName);
        return names;
    }

    void select(const QString& name) { editor->selectRow(editor->findRowForDefinition(named(name))); }

    // Drags the field through the list's model and drops it under `parentName` (a group row or a
    // field; empty: the top level) at `row`.
    bool drag(const QString& name, const QString& parentName, int row)
    {
        CBUserDefinedFieldsModel* model = editor->model();
        std::unique_ptr<QMimeData> data(model->mimeData({model->indexOf(named(name))}));
        if (!data)
            return false;
        const QModelIndex parent = parentName.isEmpty() ? QModelIndex() : model->indexOf(named(parentName));
        return model->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
    }

    // The text of the item's value for the field; "<none>" without one.
    static QString valueOf(CBItem* item, CBUserDefinedField* field)
    {
        CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        return value && !value->stringValue().isEmpty() ? value->stringValue() : QStringLiteral("<none>");
    }

    QList<CBUserDefinedField*> storedFields() const { return CBDocumentState::of(context())->userDefinedFields(); }
    QList<CBManagedObject*> lookupItemsOf(const CBUserDefinedField* field) const
    {
        CBFetchRequest request(QStringLiteral("UserDefinedLookupItem"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey == %@"), {field->MetaKey()}));
        return context()->executeFetchRequest(request);
    }

    QTemporaryDir folder;
    QString package;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    std::shared_ptr<CBMusicDocument> document;
    QList<CBFullAlbum::Album> albums;
    CBFullAlbum::Fields fields;
    CBUserDefinedField* edition = nullptr;
    CBUserDefinedField* take = nullptr;
    QString before;
    std::unique_ptr<CBUserDefinedFieldsWindowController> editor;
};
