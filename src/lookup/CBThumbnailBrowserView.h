#pragma once

// The thumbnail browser of the cover windows: an icon-mode list over image results, each
// thumbnail fetched in the background (a file is read at once), captions under the pictures. The
// owner hears of selection changes and double clicks through callbacks.

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <functional>
#include <memory>

class CBSearchResultImage;

class CBThumbnailBrowserModel : public QAbstractListModel
{
public:
    using ImageResults = QList<std::shared_ptr<CBSearchResultImage>>;

    explicit CBThumbnailBrowserModel(QObject* parent = nullptr);
    ~CBThumbnailBrowserModel() override;

    // Replaces the items and starts fetching their thumbnails; a fetch of an earlier list that
    // answers late is dropped.
    void setResults(const ImageResults& results);
    const ImageResults& results() const { return m_results; }
    CBSearchResultImage* resultAt(int row) const;
    // Whether the thumbnail of `row` has arrived (or failed for good).
    bool isThumbnailSettled(int row) const;
    QImage thumbnailAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr int kThumbnailSide = 96;

private:
    void fetchThumbnail(int row);
    void settle(int row, const QImage& image);

    ImageResults m_results;
    QList<QImage> m_thumbnails;
    QList<bool> m_settled;
    // Renewed at each new list, so replies for an old one find it gone.
    std::shared_ptr<int> m_generation;
};

class CBThumbnailBrowserView : public QListView
{
public:
    explicit CBThumbnailBrowserView(QWidget* parent = nullptr);

    CBThumbnailBrowserModel* browserModel() const { return m_model; }
    void setResults(const CBThumbnailBrowserModel::ImageResults& results);

    // The last index the user (or selectItemAtIndex) selected, -1 when nothing is selected.
    int lastSelectedIndex() const;
    void selectItemAtIndex(int index);

    void setSelectionDidChange(std::function<void()> handler) { m_selectionDidChange = std::move(handler); }
    void setCellWasDoubleClicked(std::function<void(int index)> handler) { m_doubleClicked = std::move(handler); }

private:
    CBThumbnailBrowserModel* m_model;
    int m_lastSelected = -1;
    std::function<void()> m_selectionDidChange;
    std::function<void(int)> m_doubleClicked;
};
