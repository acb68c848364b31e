#pragma once

// The music form of the toolbar preferences window: the toolbar's tags pick the pages, and the
// display formats and the file-name formats join them. The formats list is the one component the
// row-built window uses too (CBParsingFormatsList). Main thread only.

#include "settings/CBPreferencesControllerBase.h"

#include <memory>

class CBParsingFormatsList;

class CBPreferencesController : public CBPreferencesControllerBase
{
    CB_OBJECT(CBPreferencesController)

public:
    CBPreferencesController();
    ~CBPreferencesController() override;

    // The display formats of albums, tracks and discs.
    QWidget* formatsView = nullptr;
    QTableView* formatsTableView() const;
    CBParsingFormatsList* formatsList() const { return m_formats.get(); }

    // The page of a toolbar tag: 1 capitalisation, 2 sort titles, 3 display formats, 4 images,
    // 5 update, 6 search, 8 loans, 9 file-name formats; any other the general page.
    QWidget* pageForTag(int tag) const;
    // The toolbar's action (null counts as tag 0): the page of the sender's tag comes in, animated
    // when it is not already the page shown; a tag outside the table shows the general page and
    // resets the index to 0.
    void changeView(QAction* sender) override;

    // The display-format controls changed: the main window reloads its folder outline.
    void displayFormatUpdated();

protected:
    void awakeFromNib() override;
    void addToolbarItems() override;

private:
    std::unique_ptr<CBParsingFormatsList> m_formats;
};
