#pragma once

// The sort-field variant of the column-set editor ("SortFieldEditor"): the user keeps named
// sort-field sets and picks one. With orderIndexes set, confirming also renumbers the Index of
// every album listed in the main window, one after another in list order: OK in the order the
// list has before it adopts the chosen set, Apply in the new order. A component: its creator sets
// the document, the list type, the current-set key and orderIndexes, then runs it modally.

#include "mainwindow/CBTableColumnEditor.h"

class CBCollectible;

class CBSortFieldWindowController : public CBTableColumnEditor
{
    CB_OBJECT(CBSortFieldWindowController)

public:
    CBSortFieldWindowController();
    ~CBSortFieldWindowController() override;

    QString windowNibName() const { return QStringLiteral("SortFieldEditor"); }
    // The delegate's sort-field-set key ("kPreferencesSortFieldSet_1", or "_8" while tracks show).
    QString columnSetsPrefKey() const override;
    CBTableColumnSet::Kind setKind() const override { return CBTableColumnSet::Kind::SortFieldSet; }

    bool orderIndexes() const { return m_orderIndexes; }
    void setOrderIndexes(bool orderIndexes) { m_orderIndexes = orderIndexes; }

    // OK: writes the sets, renumbers (orderIndexes) in the list's present order, then ends as the
    // base's OK (which writes the sets again and ends the run with 1).
    void commitWindow() override;
    // Apply: writes the sets, has the main window adopt them, renumbers (orderIndexes) in the new
    // order, marking each album edited, then closes the window.
    void applySortFieldsSelection();
    // Typing does not select rows in the window's tables (answered to the type-select selectors
    // too).
    bool shouldTypeSelect() const { return false; }
    void checkboxSelected();

    // The albums the main window lists, in display order (the top level of its item tree).
    QList<CBCollectible*> listedItems() const;

protected:
    void windowDidLoad() override;
    // The title for index numbering; the status switch of the base is left as built.
    void awakeFromNib() override;
    QString defaultCurrentSetPreferencePrefix() const override;

private:
    void renumber(bool markEdited);

    bool m_orderIndexes = false;
};
