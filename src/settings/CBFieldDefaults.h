#pragma once

// The field defaults window ("FieldDefaults"): the values a newly added album takes in those of
// its fields that are still empty. Every control writes its kFieldDefault user default at once,
// in the kind the album's setFieldDefaults reads: the display name of a pick-list value (created
// when a new album is filled), a whole number for year, status and rating, a decimal number for
// the price, a switch for live and for setting the purchase date to today. An emptied control
// removes its default. The labels carry their fields' tags and show the user's field names. There
// is no OK or Cancel: closing the window in any way keeps every change and writes the user
// defaults to disk.

#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

class CBFieldDefaults : public CBWindowController
{
    CB_OBJECT(CBFieldDefaults)

public:
    // One row of the window: the default's key, the tag of the field's label, the default label
    // and the pick list whose values it names (empty for a value stored as itself).
    struct Row
    {
        QString key;
        int tag;
        QString label;
        QString pickList;
    };
    static const QList<Row>& rows();

    QString windowNibName() const { return QStringLiteral("FieldDefaults"); }

    // The view holding the labels and controls.
    QWidget* contentView() const { return m_contentView; }
    // The control that edits `key` (named after the key).
    QWidget* controlForKey(const QString& key) const;

    // Puts the user's field labels on the labels of contentView.
    void resolveFieldNames();
    // The run ends (through the base), then the user defaults go to disk.
    void windowWillClose() override;
    // Escape and a button both close the window: nothing is undone.
    void commitWindow() override;
    void cancelWindow() override;

protected:
    void windowDidLoad() override;

private:
    QWidget* makeControl(const Row& row, QWidget* parent);
    // The display names of the pick list's values in the open collection, in list order.
    QStringList pickListNames(const QString& entityName) const;

    QPointer<QWidget> m_contentView;
};
