#pragma once

// The list of file-name formats the audio-file import reads album, artist, track and title from
// (kPreferencesFormatsParsing), and its editor: a table with the columns "format" and
// "description" and the buttons that add, duplicate, remove and move entries. Both preferences
// windows own one and forward their actions to it.
//
// The list lives only in the preferences store: every operation reads it through the main
// window's document, changes it and writes it back at once, so there is nothing unsaved. With no
// collection open the list reads as empty and changes are not stored. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class CBDocument;
class CBParsingFormatsModel;
class QAbstractItemModel;
class QPushButton;
class QTableView;
class QWidget;

class CBParsingFormatsList : public QObject
{
public:
    // The table's column identifiers, in column order.
    static QString formatColumn() { return QStringLiteral("format"); }
    static QString descriptionColumn() { return QStringLiteral("description"); }

    explicit CBParsingFormatsList(QObject* parent = nullptr);
    ~CBParsingFormatsList() override;

    // ---- The stored list ----

    // A copy of the list, read with the main window document's applicationPreferenceForKey:
    // (user defaults first, then the collection); empty with no collection open.
    QStringList getFormats() const;
    // Stores the list with the document's setApplicationPreference:forKey: (user defaults);
    // nothing is stored with no collection open.
    void setFormats(const QStringList& formats);
    // Removes every empty entry and stores the list.
    void cleanFormats();

    // ---- Actions (the view's buttons) ----

    // Appends the selected entry (duplicate) or an empty one, stores, reloads, selects the new
    // last row and opens its format for editing with the text selected. A duplicate needs a
    // selected row.
    void addFormatAsDuplicate(bool duplicate);
    void addFormat();
    void duplicateFormat();
    // The selected entry goes; nothing without a selection.
    void removeFormat();
    // The selected entry moves one place and stays selected; nothing at the list's ends. Only
    // that entry moves: equal entries elsewhere keep their places.
    void moveUp();
    void moveDown();
    // Editing ended in row `row` with `text`: the entry becomes the text, the list is stored,
    // cleaned (an emptied entry goes) and the table reloaded.
    void controlTextDidEndEditing(int row, const QString& text);
    // An edit that ended without a new text (Escape): an entry left empty, such as a new one,
    // goes again. The view runs it after every edit of its table, which stores the typed text
    // itself while the editor closes.
    void editingDidEnd();

    // ---- The table's data ----

    int numberOfRows() const;
    // The format for the column "format", its description for "description"; null for another
    // column or a row outside the list.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    // The readable form of a format: each token its name ("%al" "Album", ...; letter case does
    // not count), the text between as it stands. It ends before a "%" that starts no token.
    static QString descriptionFromFormat(const QString& format);

    // ---- The view ----

    // The editor (objectName "filenameParsingView"): formatsTableView and the buttons
    // addFormatButton, duplicateFormatButton, removeFormatButton, moveUpButton and
    // moveDownButton. Built on the first call, as a child of `parent`; later calls answer the
    // same view (null once destroyed).
    QWidget* filenameParsingView(QWidget* parent = nullptr);
    // Null until the view is built.
    QTableView* formatsTableView() const;
    QAbstractItemModel* model() const;
    // The selected row, -1 for none.
    int selectedRow() const;
    // Selects one row (-1 clears the selection).
    void selectRow(int row);
    // The table reads the list afresh.
    void reloadData();

private:
    CBDocument* document() const;
    void storeAndSelect(const QStringList& formats, int row);

    CBParsingFormatsModel* m_model = nullptr;
    QPointer<QWidget> m_view;
    QPointer<QTableView> m_formatsTableView;
    QPointer<QPushButton> m_addFormatButton;
    QPointer<QPushButton> m_duplicateFormatButton;
    QPointer<QPushButton> m_removeFormatButton;
    QPointer<QPushButton> m_moveUpButton;
    QPointer<QPushButton> m_moveDownButton;
};
