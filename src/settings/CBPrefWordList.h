#pragma once

// An editable list of words kept in one user default: an input field, an Add button and a table
// that reorders by drag. The recognised articles (kPreferencesTitleSort) and the capitalisation
// exceptions (kPreferencesCapitalizationExceptions) are two of these, shown by both preferences
// windows. The user default itself is the model: every change is written at once as a list of
// strings, and the table is filled from it again, so the two windows and the code that reads the
// words never disagree. A stored text of words (the older form, "the, a") reads as its words.
//
// Adding trims the input and lower-cases it; a word already listed is refused and stays in the
// field, so the person sees what was not added. A drag moves the last dragged row only. Rows go
// only to a table of the same tag in a window of the same collection (the drag type of
// CBDragTable::dragTypeFor). Main thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class CBDocument;
class QLineEdit;
class QAbstractItemModel;
class QMimeData;
class QPushButton;
class QTableView;

class CBPrefWordList : public QWidget
{
public:
    // `inputName` and `tableName` become the objectNames of the field and the table (the outlet
    // names of the windows, such as sortTitleInput and sortTitleTable); `tableTag` is the table's
    // "tag" property, part of its drag type.
    CBPrefWordList(const QString& defaultsKey, const QString& inputName, const QString& tableName, int tableTag,
                   QWidget* parent = nullptr);
    ~CBPrefWordList() override;

    const QString& defaultsKey() const { return m_defaultsKey; }
    QLineEdit* input() const { return m_input; }
    // One column of words; its model is the user default (model()).
    QTableView* table() const { return m_table; }
    QAbstractItemModel* model() const;
    QPushButton* addButton() const { return m_addButton; }

    // The words as stored, in order (empty entries left out).
    QStringList words() const;
    // Stores the list as it stands and shows it.
    void setWords(const QStringList& words);
    // Fills the table from the user default again.
    void reload();
    // Selects one row of the table (outside the list: none).
    void selectRow(int row);

    // The Add button's action (addSortTitle:, addCapitalizationException:): trims the input and
    // writes the trimmed text back; nothing for an empty result; a word already listed (after
    // lower-casing) changes nothing more; otherwise the word is appended, the field cleared and
    // given the focus. True when a word was added.
    bool addWord();

    // The document whose file address names the drag type; none means the open collection's.
    void setDocument(CBDocument* document) { m_document = document; }
    CBDocument* document() const { return m_document; }

    // The drag operations of the table: its drag type, the dragged rows as a drag's data, and a
    // drop above `row` (the row count: at the end). The drop moves the last dragged row, placed
    // one higher when it came from above the drop row; false when the data holds no rows of this
    // table.
    QString pasteboardType() const;
    QMimeData* writeRowsWithIndexes(const QList<int>& rows) const;
    bool acceptDrop(const QMimeData* data, int row);
    // The list after moving the entry at `from` above `to`; the list unchanged for a row outside.
    static QStringList movedWords(const QStringList& words, int from, int to);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_defaultsKey;
    QLineEdit* m_input = nullptr;
    QTableView* m_table = nullptr;
    class Model;
    Model* m_model = nullptr;
    QPushButton* m_addButton = nullptr;
    CBDocument* m_document = nullptr;
    int m_observer = 0;
};
