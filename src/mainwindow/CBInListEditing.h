#pragma once

// What editing the list's cells in place does to the items, apart from any widget: whether a cell
// may be edited and how, its text colour, what typed text stores, the completions offered, and
// the values the check-box and calendar popups show and store. A column is described by its
// record (its editing kind and what the kind works on), so the window and the tests hand the
// record in.

#include "foundation/CBMetadataTypes.h"

#include <QColor>
#include <QDate>
#include <QMap>
#include <QStringList>
#include <memory>
#include <optional>

class CBLayoutWindowController;
class CBManagedObject;
class CBManagedObjectContext;
class CBObject;

// What the editing asks of the window it works for (the product's hooks among it).
class CBInListEditingHost
{
public:
    virtual ~CBInListEditingHost() = default;
    virtual CBManagedObjectContext* editingContext() const = 0;
    virtual bool isACollectible(CBObject* object) const = 0;
    virtual bool isLookupItem(CBObject* object) const = 0;
    virtual bool isPersonItem(CBObject* object) const = 0;
    // The key path from a role object back to an item of that class.
    virtual void updatePathToCollectible(QString& path, const QString& className) const = 0;
    virtual CBObject* currentSelectedCollectible() const = 0;
};

class CBInListEditing
{
public:
    // Works for the host, which must outlive it.
    explicit CBInListEditing(const CBInListEditingHost& host);
    // Works for the main window.
    explicit CBInListEditing(CBLayoutWindowController& window);
    ~CBInListEditing();

    // The record of a column key, from the application delegate; a null record when none.
    static _CBTableColumnMetadata metadataForKey(const QString& columnKey);
    // The year texts "2020" down to "1900".
    static QStringList yearsArray();

    // ---- Cells ----
    enum class EditAction { None, Text, Switch, DatePopup, CheckboxPopup };
    // How a click asks to edit the cell of the row object in editing mode (None: not editable).
    EditAction editAction(const _CBTableColumnMetadata& record, CBObject* row) const;
    enum class CellColor { Unchanged, Black, Gray, Folder };
    CellColor cellColor(const _CBTableColumnMetadata& record, CBObject* row, bool editing) const;
    static QColor colorFor(CellColor color);

    // ---- Typed text ----
    // Stores the text into the target as the column's kind says (newlines dropped first).
    void commitText(const _CBTableColumnMetadata& record, CBObject* target, const QString& text) const;
    // Whether the field may end with this text ("notEmpty" columns refuse a blank one).
    static bool textShouldEndEditing(const _CBTableColumnMetadata& record, const QString& text);
    // The completions for the column with the editor's whole text first (when not empty).
    QStringList completions(const _CBTableColumnMetadata& record, const QString& typed) const;

    // ---- The check-box popup ----
    struct CheckList
    {
        bool valid = false;
        int parts = 0;
        QString valueEntity;   // E: the values listed
        QString relationship;  // K: the target's to-many key
        QString roleEntity;    // R: the role (join) entity, three or four parts
        QString backKey;       // N: the role's key back to the target
        std::optional<int> roleID;
        bool userField = false;
        QString columnKey;
        // Each listed name with its value (the first of a repeated name) and whether it is ticked.
        QMap<QString, CBManagedObject*> valueByName;
        QMap<QString, bool> dataSource;
    };
    CheckList loadCheckList(const _CBTableColumnMetadata& record, CBObject* target) const;
    // Links the target to the ticked names: two parts replace the links; with roles, the roles of
    // names still ticked stay as they are (rank, instrument), the unticked go and new ones are
    // ranked after the highest; then the ranks run 0..n-1.
    void commitCheckList(const CheckList& list, CBObject* target, const QMap<QString, bool>& ticked) const;

    // ---- The calendar popup ----
    // The date the popup starts at for the target; null when it has none.
    QDate currentDate(const _CBTableColumnMetadata& record, CBObject* target) const;
    // A date, or none (Clear), stored into the target's three keys or its user field.
    void commitDate(const _CBTableColumnMetadata& record, CBObject* target, const QDate& date) const;

    // The main parent's last-edit date of the target.
    static void touchLastEditDate(CBObject* target);

    // The record of the column asked about last; the popups work on it.
    _CBTableColumnMetadata editedColumnMetadata;

private:
    CBManagedObjectContext* context() const;
    // The entity's values sorted by DisplayName; for a user field only the field's.
    QList<CBManagedObject*> sortedValues(const QString& entityName, const QString& userFieldKey) const;
    bool rowAcceptsColumn(const _CBTableColumnMetadata& record, CBObject* row, bool* entityExists) const;

    std::unique_ptr<CBInListEditingHost> m_ownHost;
    const CBInListEditingHost& m_window;
};
