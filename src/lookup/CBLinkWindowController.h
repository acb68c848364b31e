#pragma once

// The music link window: a queue row per disc (its online disc ID, artist, title, barcode and
// matches), the matches with their title, artist, format, barcode and catalogue number, the
// criteria sheet's artist, barcode and title, the sort of the match list by a column, and the link
// step: the ticked match's album ID goes into the disc's album, its disc ID into the disc.

#include "lookup/CBLinkWindowControllerBase.h"

#include <QHash>

class QLineEdit;

class CBLinkWindowController : public CBLinkWindowControllerBase
{
    CB_OBJECT(CBLinkWindowController)

public:
    CBLinkWindowController();
    ~CBLinkWindowController() override;

    // Links the search's ticked match: a top-level match, else a ticked version below one. NO
    // without a tick or when the match has no online album ID.
    bool linkSearch(CBSearch* search) override;
    // The details describe the whole album: they go into the disc's album, where the disc takes
    // its part by its online ID, as the update command merges them.
    void updateLinkedItem(CBSearch* search, CBSearchResult* holder) override;
    // The match's "description" (its title when it has none).
    QString titleForSearchResult(CBSearchResult* result) const override;
    void fillSearchCriteriaPanelFrom(CBSearch* search) override;
    bool updateSearchCriteriaFor(CBSearch* search) override;
    CBSearchResult* getParentResult(CBSearchResult* result) const override;
    // The first click on a column sorts the match list ascending by that value, the next
    // descending; the search keeps its own order.
    void tableViewDidClickTableColumn(const QString& identifier) override;

    QStringList searchColumnIdentifiers() const override;
    QStringList searchColumnTitles() const override;
    QStringList resultColumnIdentifiers() const override;
    QStringList resultColumnTitles() const override;
    QString messageColumnIdentifier() const override { return QStringLiteral("title"); }
    void buildCriteriaPanel(QDialog* panel) override;

    // The ticked match a link takes, or null.
    static CBSearchResult* tickedResult(const CBSearch* search);

    QLineEdit* artistTextField = nullptr;
    QLineEdit* barcodeTextField = nullptr;
    QLineEdit* titleTextField = nullptr;
    QString artistInitialValue;
    QString barcodeInitialValue;
    QString titleInitialValue;
    const QHash<QString, bool>& lastSorts() const { return m_lastSorts; }

private:
    QHash<QString, bool> m_lastSorts;
};
