/*
 * Shows image search results as a grid of captioned thumbnails. The view passes new results to its
 * model, which resets itself and then fetches a thumbnail for each row, from a file or through the
 * installed CBResultDownloads. Every fetch ends in settle, which stores the fitted image and has
 * that one cell repainted; until then the cell shows a blank square. Replacing the model's
 * generation object cuts off answers meant for an earlier list. The view tracks the last selected
 * row and forwards selection changes and double clicks to optional callbacks.
 */
#include "lookup/CBThumbnailBrowserView.h"

#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchResultImage.h"

#include <QItemSelectionModel>
#include <QPainter>

namespace {

constexpr int kThumbnailTimeoutSeconds = 30;

// Scaled down to the cell's square when larger, and centred in it, so that every caption sits at
// the same height whatever the thumbnail's size.
QImage fitted(const QImage& image)
{
    const int side = CBThumbnailBrowserModel::kThumbnailSide;
    // A null image stays null, which is how data() knows to show the blank square instead.
    if (image.isNull())
        return image;
    const QImage scaled = image.width() <= side && image.height() <= side
                              ? image
                              : image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // An image twice as wide as the side and as tall as the side is scaled to half the side in
    // height, leaving a transparent quarter of the side above and below.
    painter.drawImage(QPoint((side - scaled.width()) / 2, (side - scaled.height()) / 2), scaled);
    return square;
}

// What a cell shows while its thumbnail is on its way, or when none came: a plain square.
QImage blankThumbnail()
{
    QImage blank(CBThumbnailBrowserModel::kThumbnailSide, CBThumbnailBrowserModel::kThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    blank.fill(QColor(0xe4, 0xe4, 0xe4));
    QPainter painter(&blank);
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height;
    // without the adjustment the right and bottom edges would fall outside the image.
    painter.drawRect(blank.rect().adjusted(0, 0, -1, -1));
    return blank;
}

} // namespace

CBThumbnailBrowserModel::CBThumbnailBrowserModel(QObject* parent)
    : QAbstractListModel(parent), m_generation(std::make_shared<int>(0))
{
}

CBThumbnailBrowserModel::~CBThumbnailBrowserModel() = default;

void CBThumbnailBrowserModel::setResults(const ImageResults& results)
{
    beginResetModel();
    // Dropping the old object expires the weak pointers held by pending callbacks. That expiry is
    // the test they make; the number itself is not compared.
    m_generation = std::make_shared<int>(*m_generation + 1);
    m_results = results;
    // The three lists change size together inside the reset, so a valid row is valid in each of
    // them.
    m_thumbnails = QList<QImage>(results.size());
    m_settled = QList<bool>(results.size(), false);
    endResetModel();
    // Fetching waits until the reset has ended because a row may settle at once and emit
    // dataChanged, which must not happen in the middle of a reset.
    for (int row = 0; row < m_results.size(); ++row)
        fetchThumbnail(row);
}

CBSearchResultImage* CBThumbnailBrowserModel::resultAt(int row) const
{
    return row >= 0 && row < m_results.size() ? m_results[row].get() : nullptr;
}

bool CBThumbnailBrowserModel::isThumbnailSettled(int row) const
{
    return row >= 0 && row < m_settled.size() && m_settled[row];
}

QImage CBThumbnailBrowserModel::thumbnailAt(int row) const
{
    return row >= 0 && row < m_thumbnails.size() ? m_thumbnails[row] : QImage();
}

void CBThumbnailBrowserModel::fetchThumbnail(int row)
{
    const CBSearchResultImage* result = m_results[row].get();
    if (!result)
        return settle(row, QImage());
    // A local thumbnail is loaded on the spot; a file that cannot be read gives a null image and
    // settles as blank.
    if (!result->imageRepresentationIsURL())
        return settle(row, QImage(result->thumbFile()));
    CBResultDownloads* downloads = CBResultDownloads::installed();
    if (!downloads)
        return settle(row, QImage());
    const std::weak_ptr<int> generation = m_generation;
    CBResultDownloads::Callbacks callbacks;
    callbacks.didFinish = [this, generation, row](const CBResultDownloads::Reply& reply) {
        // This test must come before any use of the model: the generation object also dies with
        // the model, so an expired pointer may mean that "this" is gone.
        if (generation.expired())
            return;
        // An error page is not decoded: a 404 settles as a null image, and so does a 200 whose
        // body is no readable image.
        const bool answered = !reply.failed && reply.httpStatus >= 200 && reply.httpStatus < 300;
        settle(row, answered ? QImage::fromData(reply.body) : QImage());
    };
    downloads->load(result->thumbURL(), kThumbnailTimeoutSeconds, std::move(callbacks));
}

void CBThumbnailBrowserModel::settle(int row, const QImage& image)
{
    if (row < 0 || row >= m_thumbnails.size())
        return;
    m_thumbnails[row] = fitted(image);
    // Set even when no image came, so isThumbnailSettled tells a failed thumbnail from a pending
    // one although both look blank.
    m_settled[row] = true;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
}

int CBThumbnailBrowserModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant CBThumbnailBrowserModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which resultAt returns null, so the list access further
    // down stays in range.
    const CBSearchResultImage* result = resultAt(index.row());
    if (!result)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return result->imageTitle();
    case Qt::DecorationRole: {
        // Painted once, when first needed, and shared by the cells.
        static const QImage blank = blankThumbnail();
        const QImage& thumbnail = m_thumbnails[index.row()];
        return thumbnail.isNull() ? blank : thumbnail;
    }
    default:
        return {};
    }
}

CBThumbnailBrowserView::CBThumbnailBrowserView(QWidget* parent) : QListView(parent), m_model(new CBThumbnailBrowserModel(this))
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(CBThumbnailBrowserModel::kThumbnailSide, CBThumbnailBrowserModel::kThumbnailSide));
    // The extra height leaves room for the caption under the icon.
    setGridSize(QSize(CBThumbnailBrowserModel::kThumbnailSide + 15, CBThumbnailBrowserModel::kThumbnailSide + 34));
    setModel(m_model);
    // Connected after setModel, which gives the view a new selection model. The signal carries
    // only newly selected items, so an empty list with nothing left selected means the selection
    // was cleared.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
        if (!selected.indexes().isEmpty())
            m_lastSelected = selected.indexes().last().row();
        else if (!selectionModel()->hasSelection())
            m_lastSelected = -1;
        if (m_selectionDidChange)
            m_selectionDidChange();
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_doubleClicked && index.isValid())
            m_doubleClicked(index.row());
    });
    // A model reset clears the selection without emitting selectionChanged, so the remembered row
    // is dropped here; m_selectionDidChange is not called for it.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_lastSelected = -1; });
}

void CBThumbnailBrowserView::setResults(const CBThumbnailBrowserModel::ImageResults& results)
{
    m_model->setResults(results);
}

int CBThumbnailBrowserView::lastSelectedIndex() const
{
    return selectionModel()->hasSelection() ? m_lastSelected : -1;
}

void CBThumbnailBrowserView::selectItemAtIndex(int index)
{
    // An index outside the list gives an invalid item, and the present selection stays.
    const QModelIndex item = m_model->index(index);
    if (!item.isValid())
        return;
    selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current item, where keyboard navigation starts, without touching the
    // selection just made. That selection reports through selectionChanged as a click would,
    // unless the item was already the selected one.
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
    scrollTo(item);
}
