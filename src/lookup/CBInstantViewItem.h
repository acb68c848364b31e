#pragma once

// The tile of one instant-search suggestion: its cover and title on a white box that greys a
// little while the tile is selected. This product makes no instant search, so no window shows a
// tile; it stays as the generic lookup defines it.

#include <QFrame>
#include <memory>

class CBObject;
class QLabel;

class CBInstantViewItem : public QFrame
{
public:
    explicit CBInstantViewItem(QWidget* parent = nullptr);
    ~CBInstantViewItem() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* coverView() const { return m_coverView; }
    QFrame* box() const { return m_box; }

    // The suggestion shown (an instant-search result; anything else shows nothing).
    CBObject* searchResult() const { return m_searchResult.get(); }
    void setSearchResult(std::shared_ptr<CBObject> result) { m_searchResult = std::move(result); }

    // White while not selected, white level 0.85 while selected.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QColor boxColor() const;
    // Shows the suggestion's cover (and title); a suggestion without cover data is logged.
    void updateItem();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillBox(qreal whiteLevel);

    QLabel* m_titleLabel = nullptr;
    QLabel* m_coverView = nullptr;
    QFrame* m_box = nullptr;
    std::shared_ptr<CBObject> m_searchResult;
    bool m_selected = false;
};
