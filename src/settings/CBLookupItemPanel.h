#pragma once

// One edit panel of the pick-list manager (lookupPanel, personsPanel, musicianPanel,
// compositionPanel, boxsetPanel, loanerPanel): a window-modal dialog over the manager showing the
// keys the value's class edits. Each text field is named after its key ("DisplayName"); the
// combo boxes, cover views and image fields carry their outlet names. The fields are filled from
// the row when the panel opens or moves, and written back through the row before a commit.

#include <QDialog>
#include <QHash>
#include <QStringList>

class CBDragDropTextField;
class CBImageView;
class CBLookupItemList;
class CBProxyLookupListItem;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CBLookupItemPanel : public QDialog
{
public:
    CBLookupItemPanel(const QString& outletName, CBLookupItemList* manager, QWidget* parent);
    ~CBLookupItemPanel() override;

    QString outletName() const { return objectName(); }
    // The prefix of the panel's image fields ("person" for personsPanel); empty: none.
    QString imagePrefix() const { return m_imagePrefix; }

    // Rebuilds the fields for the keys `keys` and fills them from `row`.
    void loadFromRow(CBProxyLookupListItem* row, const QStringList& keys);
    // Fills the fields again from the row (after a move or a change behind the panel's back).
    void refreshFromRow(CBProxyLookupListItem* row);
    // Writes the fields whose text differs from the row's value back through the row.
    void saveToRow(CBProxyLookupListItem* row);

    QLineEdit* fieldForKey(const QString& key) const { return m_fields.value(key); }
    QComboBox* comboNamed(const QString& name) const;
    QComboBox* instrumentField() const { return comboNamed(QStringLiteral("instrumentField")); }
    CBImageView* coverView(int tag) const { return tag == 1 ? m_frontView : m_backView; }
    QLabel* coverLabel(int tag) const { return tag == 1 ? m_frontLabel : m_backLabel; }
    QLabel* coverMessage(int tag) const { return tag == 1 ? m_frontMessage : m_backMessage; }
    CBDragDropTextField* imageField(int tag) const { return tag == 1 ? m_imageField : m_templateImageField; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* previousButton() const { return m_previousButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    void setNextPrevEnabled(bool enabled);
    void setComboEntries(const QString& name, const QStringList& entries);

protected:
    void reject() override;

private:
    void buildExtras();
    QComboBox* addCombo(const QString& name, const QString& label, const QString& key);

    CBLookupItemList* m_manager;
    QString m_imagePrefix;
    QFormLayout* m_form = nullptr;
    QHash<QString, QLineEdit*> m_fields;
    // Combo boxes by outlet name, with the row key each writes (empty: written by the manager).
    QHash<QString, QComboBox*> m_combos;
    QHash<QString, QString> m_comboKeys;
    QStringList m_comboOrder;
    QStringList m_keys;
    CBImageView* m_frontView = nullptr;
    CBImageView* m_backView = nullptr;
    QLabel* m_frontLabel = nullptr;
    QLabel* m_backLabel = nullptr;
    QLabel* m_frontMessage = nullptr;
    QLabel* m_backMessage = nullptr;
    CBDragDropTextField* m_imageField = nullptr;
    CBDragDropTextField* m_templateImageField = nullptr;
    QList<QWidget*> m_imageRows;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_previousButton = nullptr;
};
