#pragma once

// The user-defined fields editor: a list of the collection's user fields grouped by level
// (Album + Track, Album, Track), where names, types and defaults are edited in place and fields
// are added, removed, moved with buttons or dragged between groups, beside a live preview of the
// edit screen's user-fields tab. It edits copies (CBUserDefinedFieldDefinition); OK writes them
// back in one fixed sequence that also rewrites every album's stored values, then saves the
// collection. Cancel leaves the store as it was.
//
// Split over three files: this one's .cpp (window, list, editing, moving, closing),
// CBUserDefinedFieldsSave.cpp (load, warning, save) and CBUserDefinedFieldsPreview.cpp.

#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBDocumentState;
class CBManagedObjectContext;
class CBUserDefinedFieldDefinition;
class CBUserDefinedFieldsModel;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeView;
class QWidget;

class CBUserDefinedFieldsWindowController : public CBWindowController
{
    CB_OBJECT(CBUserDefinedFieldsWindowController)

public:
    // The list's column identifiers.
    static const QString kNameColumn;    // "fieldName"
    static const QString kTypeColumn;    // "fieldTypeString"
    static const QString kDefaultColumn; // "defaultStringValue"
    // The pasteboard type of a dragged field.
    static const QString kDragType; // "definitionDragDrop"

    CBUserDefinedFieldsWindowController();
    ~CBUserDefinedFieldsWindowController() override;

    static QString windowNibName() { return QStringLiteral("UserDefinedFields"); }

    // ---- The definitions ----
    // Every field's copy in list order, removed ones included.
    const QList<CBUserDefinedFieldDefinition*>& userDefinedFields() const { return m_userDefinedFields; }
    // The group rows; none with a single level.
    const QList<CBUserDefinedFieldDefinition*>& labelDefinitions() const { return m_labelDefinitions; }
    QStringList getTableViewTypes() const;
    bool hasGroups() const { return !m_labelDefinitions.isEmpty(); }

    // ---- Load and save (CBUserDefinedFieldsSave.cpp) ----
    void loadUserDefinedFields();
    // Sorts, renumbers, shows the list again with every group open.
    void reloadFields();
    void reassignDefinitionIndexes();
    // Yes when nothing can lose data; otherwise asks "Changes found" (a sheet) and answers no.
    bool shouldSaveUserDefinedFields();
    // Writes every definition back and rewrites the items where needed. No when the values of a
    // renamed field could not be written under the new name: the fields keep their stored names,
    // and an alert says so.
    bool saveUserDefinedFields();
    // The albums whose values a rename alone writes and saves at a time (tests make it small).
    void setRenameBatchAlbums(int albums) { m_renameBatchAlbums = albums < 1 ? 1 : albums; }
    void OKClicked();
    // The end of the "Changes found" sheet: "Yes" saves and ends as OK does.
    void didEndShouldSaveAlert(int returnCode);
    // Ends editing in the window, then saves the collection.
    void commitEdits() override;

    // ---- Rows (every group open) ----
    CBUserDefinedFieldDefinition* userDefinedFieldAtRow(int row) const;
    CBUserDefinedFieldDefinition* userDefinedFieldAtIndex(int index, const QString& tableViewTypes) const;
    // Not removed, exactly these levels, by index.
    QList<CBUserDefinedFieldDefinition*> definitionsForTableViewTypes(const QString& tableViewTypes) const;
    int findRowForDefinition(const CBUserDefinedFieldDefinition* definition) const;
    bool isLabelDefinition(const CBUserDefinedFieldDefinition* definition) const;
    int userDefinedFieldsCount() const;
    // What the list shows: top-level rows, and the fields of a group row.
    QList<CBUserDefinedFieldDefinition*> topLevelRows() const;
    // The group row a field is shown under; null without groups or when none has its levels.
    CBUserDefinedFieldDefinition* groupOf(const CBUserDefinedFieldDefinition* definition) const;
    int selectedRow() const;
    void selectRow(int row);
    CBUserDefinedFieldDefinition* selectedDefinition() const;

    // ---- Editing in the list ----
    // False for group rows and for a date default (the calendar opens instead, after this returns).
    bool shouldEditColumn(const QString& column, CBUserDefinedFieldDefinition* item);
    // What a cell shows; a default being edited shows its stored form.
    QVariant objectValue(const QString& column, const CBUserDefinedFieldDefinition* item, bool editing) const;
    void setObjectValue(const QVariant& value, const QString& column, CBUserDefinedFieldDefinition* item);
    void selectionDidChange();
    // The calendar for a date default: 1 sets it (or clears it), cancel changes nothing.
    void runDatePanel(CBUserDefinedFieldDefinition* item);
    bool warnForFieldTypeChange(int fromType, int toType) const;
    const QString& editColumn() const { return m_editColumn; }
    CBUserDefinedFieldDefinition* editItem() const { return m_editItem; }

    // ---- Buttons ----
    void addField(int fieldType);
    void removeField();
    void moveFieldUp();
    void moveFieldDown();
    // Cancel: asks "Discard field changes?" when anything changed.
    void cancelWindow() override;
    bool shouldCancel();
    void didEndShouldCancelAlert(int returnCode);

    // ---- Drags ----
    // A drag of one field starts; group rows cannot be dragged.
    bool beginDrag(CBUserDefinedFieldDefinition* definition);
    CBUserDefinedFieldDefinition* draggingItem() const { return m_draggingItem; }
    // Drops the dragged field: onto a group row (childIndex -1 counts as 0) or between its fields,
    // at the top level (group null) at childIndex, or onto a field (moves nothing).
    bool acceptDrop(CBUserDefinedFieldDefinition* onto, int childIndex);

    // ---- Preview (CBUserDefinedFieldsPreview.cpp) ----
    void showPreview();
    void removeUserDefinedFields();
    void createControl(CBUserDefinedFieldDefinition* definition, QWidget* documentView);
    // Places the field's controls with their top at `top`; answers the field's bottom.
    int positionControl(CBUserDefinedFieldDefinition* definition, int top, int left);
    void tabDidSelect(int index);
    int currentTableViewType() const { return m_currentTableViewType; }
    QString tabTitle() const;
    QString tabSubCollectibleTitle() const;
    QString previewTitle() const;
    // The header title field was edited: the titles follow it.
    void controlTextDidChange();

    // ---- Closing ----
    bool windowShouldClose() override;
    void windowWillClose() override;

    // ---- Outlets ----
    QTreeView* fieldDefinitions() const;
    QTabWidget* tabView() const;
    QScrollArea* scrollViewCollectible() const;
    QScrollArea* scrollViewSubCollectible() const;
    QProgressBar* progIndicator() const;
    CBUserDefinedFieldsModel* model() const { return m_model.get(); }

protected:
    void windowDidLoad() override;

private:
    CBDocumentState* documentState() const;
    CBManagedObjectContext* mainContext() const;
    bool rewriteRenamedValues(QString* error);
    CBUserDefinedFieldDefinition* makeDefinition(int fieldType);
    // Asks with the check-box message; the switch follows the check box. True to go ahead.
    bool confirmWithSwitch(const QString& preferenceKey, const QString& title, const QString& message);
    bool switchIsOn(const QString& preferenceKey) const;
    void rebuildPreview();
    void editNameOf(CBUserDefinedFieldDefinition* definition);
    void moveField(int direction);
    QWidget* previewDocumentView() const;
    void updateTitles();

    std::vector<std::unique_ptr<CBUserDefinedFieldDefinition>> m_owned;
    QList<CBUserDefinedFieldDefinition*> m_userDefinedFields;
    QList<CBUserDefinedFieldDefinition*> m_labelDefinitions;
    QString m_editColumn;
    CBUserDefinedFieldDefinition* m_editItem = nullptr;
    CBUserDefinedFieldDefinition* m_draggingItem = nullptr;
    QString m_appTableViewTypes;
    int m_currentTableViewType = 1;
    int m_numColumns = 2;
    int m_renameBatchAlbums = 500;

    std::unique_ptr<CBUserDefinedFieldsModel> m_model;
    QPointer<QTreeView> m_fieldDefinitions;
    QPointer<QTabWidget> m_tabView;
    QPointer<QScrollArea> m_scrollViewCollectible;
    QPointer<QScrollArea> m_scrollViewSubCollectible;
    QPointer<QWidget> m_subCollectibleTab;
    QPointer<QProgressBar> m_progIndicator;
    QPointer<QLabel> m_previewTitleLabel;
    QPointer<QLineEdit> m_headerTitleField;
    QPointer<QToolButton> m_addField;
    QPointer<QPushButton> m_removeField;
    QPointer<QPushButton> m_moveFieldUp;
    QPointer<QPushButton> m_moveFieldDown;
};
