#pragma once

// The user-fields tab of the edit screens: one control group per user-defined field of the edited
// level, built in code in the document widget of a scroll area and laid out as a grid of columns
// with absolute geometry, laid out again whenever the screen changes width. The album sheet uses
// it for albums (type 1) and moves values between the groups and the albums; the sub-item panel
// uses CBMusicUserDefinedTabViewItem (type 8), whose values travel through the edit wrappers.
//
// The screens reach it by selector (the class registers the operations they call), so they need
// nothing of this header. Each widget's objectName is the field's meta key, followed by "Label",
// "ListButton", "Stepper", "Month", "Day", "Table", "NewValue" or "AddButton" for its companions.

#include "platform/CBObject.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class CBArrayController;
class CBCollectible;
class CBEditItemWithOutletsBase;
class CBManagedObject;
class CBManagedObjectContext;
class CBMusicCollectibleWrapper;
class CBProxyItem;
class CBUserDefinedField;
class QAbstractItemModel;
class QLabel;
class QScrollArea;

// One field's group: its main control, caption, further controls and, for a check list, its rows.
class CBUserDefinedControl : public CBObject
{
    CB_OBJECT(CBUserDefinedControl)

public:
    CBUserDefinedControl();
    ~CBUserDefinedControl() override;

    CBUserDefinedField* field = nullptr;
    // The text field, combo box, integer or decimal field, check box, year box or check-list table.
    QPointer<QWidget> control;
    QPointer<QLabel> label;
    // The frame around a check list's table (which scrolls itself).
    QPointer<QWidget> scrollView;
    // Feeds a pick list's combo box or a check list's table.
    std::unique_ptr<CBArrayController> arrayController;
    // A check list's rows while an edit runs (the group keeps them; the controller shows them).
    QList<std::shared_ptr<CBProxyItem>> itemProxy;
    bool hasItemProxy = false;
    // Pick list: edit-list button; integer: stepper; date: month box, day box; check list: new-value
    // field, add button, edit-list button.
    QList<QPointer<QWidget>> otherControls;
    // 1-based position among the tab's groups; every button of the group carries it.
    int tag = 0;
    // The text a decimal field showed when it was filled: an untouched field is not written back,
    // since it shows the value rounded down.
    QString shownDecimal;
    // The check list's table model (owned here, the table only shows it).
    std::unique_ptr<QAbstractItemModel> tableModel;

    int fieldType() const;
    // The further control with that objectName suffix, or null.
    QWidget* otherControl(const QString& suffix) const;
    // The check-list rows as the controller takes them.
    QList<CBObject*> itemProxyObjects() const;
    void showItemProxy();
};

class CBUserDefinedTabViewItem : public CBObject
{
    CB_OBJECT(CBUserDefinedTabViewItem)

public:
    CBUserDefinedTabViewItem();
    ~CBUserDefinedTabViewItem() override;

    // ---- Set by the owning screen ----
    void setEditScreen(CBObject* screen);
    CBEditItemWithOutletsBase* editScreen() const { return m_editScreen; }
    void setRootDocument(CBObject* document);
    CBObject* rootDocument() const { return m_rootDocument; }
    void setTableViewType(int type) { m_tableViewType = type; }
    int tableViewType() const { return m_tableViewType; }
    // The scroll area whose widget (a plain QWidget, not resized by the area) holds the groups.
    void setUdfScrollView(QScrollArea* scrollView);
    QScrollArea* udfScrollView() const;
    int numColumns() const { return m_numColumns; }
    void setNumColumns(int columns) { m_numColumns = columns; }
    // Set once the screen has installed the tab; placing does nothing before.
    void awakeFromNib();
    bool alreadyAwaken() const { return m_alreadyAwaken; }

    // ---- Building and placing ----
    // The tab's caption: kPreferencesUDFHeaderTitle when non-empty, else "User Defined".
    static QString userDefinedTitle();
    // Builds every group and lays the grid out. The caption is set on the tab page holding the
    // scroll area when it stands in a tab widget.
    void showUserDefinedFields();
    void createUDFControl(CBUserDefinedControl* group, CBUserDefinedField* field);
    // Places one group at (left, top); answers its bottom. `previous` is the slot of the control
    // before it in the key chain (taken and handed on).
    int positionUDFControl(CBUserDefinedControl* group, QWidget*& previous, int top, int left);
    // Places the groups again for the width of `frame`; widens the controls that follow the column.
    void updatePosition(const QRect& frame);
    CBUserDefinedControl* findUserDefinedControlByTag(int tag) const;
    const QList<std::shared_ptr<CBUserDefinedControl>>& userDefinedFields() const { return m_userDefinedFields; }
    QWidget* documentView() const;

    // Decimals: at most two fraction digits, rounded down, "." whatever the locale.
    static QString formatDecimal(double number);
    // Every "," removed, then read with "."; nil when it is no number.
    static QVariant parseDecimal(const QString& text);

    // ---- The edited objects ----
    QList<CBCollectible*> selectedCollectibles() const;
    virtual bool isEditingMultiple() const;
    virtual QList<CBManagedObject*> getEditingObjects() const;
    virtual CBManagedObject* getEditingObject() const { return nullptr; }
    virtual CBMusicCollectibleWrapper* getEditingWrapper() const { return nullptr; }
    virtual QList<CBMusicCollectibleWrapper*> getEditingWrappers() const { return {}; }

    // ---- The edit ----
    virtual void prepareItemForBeginEdit();
    void prepareItemForEndEdit();
    void loadUserDefinedFieldsFromItem();
    void saveUserDefinedFieldsToItem();
    void loadUserDefinedFieldsFromWrapper();
    void saveUserDefinedFieldsToWrapper();
    // Writes the check list's outcome: ";"-joined names, and the unique IDs to add and to remove in
    // multiple edit. `group` gives the rows (the music tab reads their states).
    virtual void saveStringValueFromProxyToItems(const QString& names, const QString& addIDs, const QString& removeIDs,
                                                 CBUserDefinedControl* group);

    // ---- Wrapper values (a wrapper that does not answer is skipped) ----
    static QString getUserDefinedValueForField(CBUserDefinedField* field, CBMusicCollectibleWrapper* wrapper);
    static void addUserDefinedValue(const QString& text, CBMusicCollectibleWrapper* wrapper, CBUserDefinedField* field);
    static void removeCheckItems(const QString& names, CBMusicCollectibleWrapper* wrapper, CBUserDefinedField* field);
    static void addCheckItems(const QString& names, CBMusicCollectibleWrapper* wrapper, CBUserDefinedField* field);
    static void removeUserDefinedValuesForField(CBUserDefinedField* field, CBMusicCollectibleWrapper* wrapper);

    // ---- Buttons (the sender carries the group's tag in its "tag" property) ----
    void openUDFLookupList(QObject* sender);
    void addCheckboxListItem(QObject* sender);

protected:
    // The field's pick-list items in the main document's context, by name; none when the fetch fails.
    QList<CBManagedObject*> fetchLookupItems(const CBUserDefinedField* field) const;
    CBManagedObjectContext* mainContext() const;
    // The pick-list item of that name for the field, found or made in the main document's context.
    CBManagedObject* lookupItemNamed(const QString& name, CBUserDefinedField* field) const;
    // A new check-list row of the mode's class for `item`.
    std::shared_ptr<CBProxyItem> makeRow(CBManagedObject* item) const;

private:
    void saveGroupToItem(CBUserDefinedControl& group, CBCollectible* item);
    void saveGroupToItems(CBUserDefinedControl& group, const QList<CBCollectible*>& items);
    void saveGroupToWrapper(CBUserDefinedControl& group, CBMusicCollectibleWrapper* wrapper);
    void saveGroupToWrappers(CBUserDefinedControl& group, const QList<CBMusicCollectibleWrapper*>& wrappers);
    void loadGroup(CBUserDefinedControl& group, const QString& text, const QVariant& decimal, bool hasValue);
    void showMixedCheckBoxes();
    void placeGroups(int columnWidth, bool resizeControls);
    void growDocumentView(int height);

    QList<std::shared_ptr<CBUserDefinedControl>> m_userDefinedFields;
    CBEditItemWithOutletsBase* m_editScreen = nullptr;
    CBObject* m_rootDocument = nullptr;
    QPointer<QWidget> m_udfScrollView;
    int m_tableViewType = 1;
    int m_numColumns = 2;
    bool m_alreadyAwaken = false;
};

// The sub-item panel's tab: the values of discs, headers, tracks and sub-tracks, through their
// wrappers. The panel answers "currentWrappers" (the rows it edits).
class CBMusicUserDefinedTabViewItem : public CBUserDefinedTabViewItem
{
    CB_OBJECT(CBMusicUserDefinedTabViewItem)

public:
    CBMusicUserDefinedTabViewItem();

    void setCurrentWrapper(CBMusicCollectibleWrapper* wrapper) { m_currentWrapper = wrapper; }
    CBMusicCollectibleWrapper* currentWrapper() const { return m_currentWrapper; }
    void setSubEditScreen(CBObject* panel) { m_subEditScreen = panel; }
    CBObject* subEditScreen() const { return m_subEditScreen; }

    // Multiple edit forgets the row of an earlier single edit.
    void prepareItemForBeginEdit() override;
    bool isEditingMultiple() const override;
    QList<CBManagedObject*> getEditingObjects() const override;
    CBManagedObject* getEditingObject() const override;
    CBMusicCollectibleWrapper* getEditingWrapper() const override { return m_currentWrapper; }
    QList<CBMusicCollectibleWrapper*> getEditingWrappers() const override;
    // The rows' states go to every edited wrapper: the wrapper texts become what the stored
    // objects hold once the rows were applied.
    void saveStringValueFromProxyToItems(const QString& names, const QString& addIDs, const QString& removeIDs,
                                         CBUserDefinedControl* group) override;

private:
    CBMusicCollectibleWrapper* m_currentWrapper = nullptr;
    CBObject* m_subEditScreen = nullptr;
};
