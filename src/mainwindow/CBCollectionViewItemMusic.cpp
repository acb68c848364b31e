/*
 * Builds the cards of the card view from a collectible read by key path. Giving a card its object
 * stores it in the base class and then runs the virtual updateItem, so a music card first fills
 * the shared parts (title, cover, status icon) and then its album lines. Pictures go through small
 * child widgets that hold just a path and ask the image cache for the pixmap while painting.
 * Places are fixed numbers in card coordinates; only the title and artist labels move with the
 * content.
 */
#include "mainwindow/CBCollectionViewItemMusic.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBImageStorage.h"
#include "mainwindow/CBImageCache.h"
#include "model/CBAlbum.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace {

const QSize kCardSize(300, 116);
const QRect kCoverFrame(10, 10, 96, 96);
const QRect kTitleFrame(116, 12, 176, 20);
const QRect kArtistFrame(116, 36, 176, 16);
// Lies over the cover's lower right corner: the cover spans 10 to 106 both ways, this frame 88 to
// 104. It shows on top because its widget is created after the cover's, and Qt stacks later
// siblings higher.
const QRect kStatusFrame(88, 88, 16, 16);
const QRect kFormatIconFrame(116, 72, 16, 16);
const QRect kFormatFrame(136, 72, 156, 16);
const QRect kTracksFrame(116, 90, 80, 16);
const QRect kLengthFrame(196, 90, 96, 16);

// The card was laid out with heights counted up from the cover's bottom edge: a frame whose
// bottom lies `above` points over it.
int topAbove(const QRect& cover, int above, int height)
{
    return cover.y() + cover.height() - above - height;
}

// Turns a nil value into an empty string, so a label goes blank. The object is not checked here:
// callers test it for null first.
QString text(CBObject* object, const QString& keyPath)
{
    const QVariant value = object->valueForKeyPath(keyPath);
    return CBIsNil(value) ? QString() : value.toString();
}

QLabel* makeLabel(QWidget* parent, const QRect& frame, const QString& name, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(frame);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

// ---- CBImagePathView ----

void CBImagePathView::setImagePath(const QString& path)
{
    // An equal path schedules no repaint, so setting the same path again does not reread the
    // image.
    if (path == m_path)
        return;
    m_path = path;
    update();
}

void CBImagePathView::paintEvent(QPaintEvent*)
{
    if (m_path.isEmpty())
        return;
    QPainter painter(this);
    // The cache is asked in device pixels, while the drawing below works in logical ones. A 96 x
    // 96 view at ratio 2 asks for 192 x 192; a pixmap of 192 x 96 then comes out as 96 x 48,
    // centred with 24 free above and below.
    const QPixmap pixmap = CBImageCache::pixmap(m_path, size() * devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QSizeF shown = QSizeF(pixmap.size()) / devicePixelRatioF();
    shown.scale(size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()),
                       pixmap, QRectF(pixmap.rect()));
}

// ---- CBCollectionViewItemCard ----

CBCollectionViewItemCard::CBCollectionViewItemCard(QWidget* parent) : CBCollectionViewItem(parent)
{
    resize(kCardSize);
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("box"));
    // Leaves a margin of 3 on each side, 294 x 110 inside the 300 x 116 card. As the first child
    // made, the box stays behind the views and labels.
    m_box->setGeometry(QRect(QPoint(3, 3), kCardSize - QSize(6, 6)));
    m_box->setAutoFillBackground(true);
    // Its own grey: a widget without a role of its own takes its parent's, and the card view's
    // viewport paints with the base colour.
    m_box->setBackgroundRole(QPalette::Window);
    m_coverView = new CBImagePathView(this);
    m_coverView->setObjectName(QStringLiteral("coverView"));
    m_coverView->setGeometry(kCoverFrame);
    m_collectionStatusView = new CBImagePathView(this);
    m_collectionStatusView->setObjectName(QStringLiteral("collectionStatusView"));
    m_collectionStatusView->setGeometry(kStatusFrame);
    m_titleLabel = makeLabel(this, kTitleFrame, QStringLiteral("titleLabel"), true);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_titleLabel->setWordWrap(true);
    // The box's grey when the card is made.
    setSelected(false);
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.9, 0.9, 0.9));
    m_box->setPalette(palette);
}

QSize CBCollectionViewItemCard::sizeHint() const
{
    return kCardSize;
}

void CBCollectionViewItemCard::setCollectible(CBObject* collectible)
{
    // Stored first, because updateItem takes the object back from collectible(). The call below is
    // virtual and runs the version of the actual card class.
    CBCollectionViewItem::setCollectible(collectible);
    updateItem();
}

void CBCollectionViewItemCard::setSelected(bool selected)
{
    CBCollectionViewItem::setSelected(selected);
    if (!m_box)
        return;
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(selected ? 0.7 : 0.9, selected ? 0.7 : 0.9, selected ? 0.7 : 0.9));
    m_box->setPalette(palette);
}

QString CBCollectionViewItemCard::getCoverPath() const
{
    CBObject* object = collectible();
    if (!object)
        return {};
    QString cover = text(object, QStringLiteral("FrontCover"));
    if (cover.isEmpty())
        return {};
    // Only a name without a slash is joined to the document's cover folder. With no application or
    // document the bare name is returned unchanged.
    if (!cover.contains(u'/')) {
        CBApplication* application = CBApplication::sharedApplication();
        CBDocument* document = application ? application->mainWindowDocument() : nullptr;
        if (document)
            cover = QStringLiteral("%1/%2").arg(document->internalCoverDirectory(), cover);
    }
    return cover;
}

void CBCollectionViewItemCard::updateItem()
{
    // Null, or an object of another class, stops here and leaves the card's contents as they are.
    auto* item = dynamic_cast<CBCollectible*>(collectible());
    if (!item)
        return;
    m_titleLabel->setText(text(item, QStringLiteral("Title")));
    const QString cover = getCoverPath();
    m_coverView->setImagePath(cover.isEmpty() ? CBImageStorage::bundleImagePath(QStringLiteral("emptyplaceholderlarge.png"))
                                              : cover);
    const QVariant status = item->valueForKeyPath(QStringLiteral("CollectionStatus"));
    // Stays empty for a nil status or a transformer that is not found. The empty path makes the
    // status view paint nothing, which also clears the icon of the object shown before.
    QString statusImage;
    if (!CBIsNil(status))
        if (CBValueTransformer* transformer =
                CBValueTransformer::valueTransformerForName(QStringLiteral("CBNumberCollectionStatusIconTransformer")))
            statusImage = transformer->transformedValue(status).toString();
    m_collectionStatusView->setImagePath(statusImage);
    update();
}

// ---- CBCollectionViewItemMusic ----

CBCollectionViewItemMusic::CBCollectionViewItemMusic(QWidget* parent) : CBCollectionViewItemCard(parent)
{
    m_artistLabel = makeLabel(this, kArtistFrame, QStringLiteral("artistLabel"));
    m_formatView = new CBImagePathView(this);
    m_formatView->setObjectName(QStringLiteral("formatView"));
    m_formatView->setGeometry(kFormatIconFrame);
    m_formatLabel = makeLabel(this, kFormatFrame, QStringLiteral("formatLabel"));
    m_tracksLabel = makeLabel(this, kTracksFrame, QStringLiteral("tracksLabel"));
    m_lengthLabel = makeLabel(this, kLengthFrame, QStringLiteral("lengthLabel"));
}

void CBCollectionViewItemMusic::updateItem()
{
    // Has to come first: the choice of one or two lines below reads the title that the base class
    // has just put in the label.
    CBCollectionViewItemCard::updateItem();
    auto* album = dynamic_cast<CBAlbum*>(collectible());
    if (!album)
        return;
    const QRect cover = m_coverView->geometry();
    const QString title = m_titleLabel->text();
    // Counts UTF-16 units, not drawn width: a title of 32 keeps one line, one of 33 gets two. Both
    // branches set the title frame and the artist's place, since the card may have shown a title
    // of the other kind before.
    if (title.size() < 33) {
        m_titleLabel->setGeometry(kTitleFrame);
        m_artistLabel->move(m_artistLabel->x(), topAbove(cover, 54, m_artistLabel->height()));
    } else {
        // Two lines for a long title, the artist below them.
        m_titleLabel->setGeometry(m_titleLabel->x(), topAbove(cover, 50, 43), m_titleLabel->width(), 43);
        m_artistLabel->move(m_artistLabel->x(), topAbove(cover, 37, m_artistLabel->height()));
    }
    m_artistLabel->setText(text(album, QStringLiteral("allArtistsString")));
    m_formatLabel->setText(text(album, QStringLiteral("Format.DisplayName")));
    m_tracksLabel->setText(QStringLiteral("%1 tr.").arg(text(album, QStringLiteral("tracksCount"))));
    m_lengthLabel->setText(QStringLiteral("%1:%2").arg(text(album, QStringLiteral("LengthMins")),
                                                       text(album, QStringLiteral("LengthSecs"))));
    // Used as a path just as it stands, without the folder lookup of getCoverPath; an empty one
    // shows no icon.
    m_formatView->setImagePath(text(album, QStringLiteral("defaultItemSmallIcon")));
}
