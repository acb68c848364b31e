/*
 * Draws one suggestion as a cover of fixed size above a wrapped title, inside a box whose grey
 * level shows the selection. Setting a result only stores it: the labels are filled by updateItem,
 * which runs on each show event or when it is called directly. Selection changes the box's palette
 * alone and does not depend on the result.
 */
#include "lookup/CBInstantViewItem.h"

#include "foundation/CBDebugger.h"
#include "lookup/CBInstantSearchResult.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

CBInstantViewItem::CBInstantViewItem(QWidget* parent) : QFrame(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("box"));
    // A plain child frame does not paint its palette's Window colour by itself; without this,
    // fillBox would have no visible effect.
    m_box->setAutoFillBackground(true);
    outer->addWidget(m_box);
    auto* layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(4, 4, 4, 4);
    m_coverView = new QLabel(m_box);
    m_coverView->setObjectName(QStringLiteral("coverView"));
    m_coverView->setAlignment(Qt::AlignCenter);
    m_coverView->setFixedSize(64, 64);
    m_titleLabel = new QLabel(m_box);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->setWordWrap(true);
    layout->addWidget(m_coverView, 0, Qt::AlignHCenter);
    layout->addWidget(m_titleLabel);
    fillBox(1.0);
}

CBInstantViewItem::~CBInstantViewItem() = default;

void CBInstantViewItem::fillBox(qreal whiteLevel)
{
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(float(whiteLevel), float(whiteLevel), float(whiteLevel)));
    m_box->setPalette(palette);
}

QColor CBInstantViewItem::boxColor() const
{
    return m_box->palette().color(QPalette::Window);
}

void CBInstantViewItem::setSelected(bool selected)
{
    m_selected = selected;
    fillBox(selected ? 0.85 : 1.0);
}

void CBInstantViewItem::updateItem()
{
    auto* result = dynamic_cast<CBInstantSearchResult*>(m_searchResult.get());
    if (!result)
        return;
    m_titleLabel->setText(result->connectName());
    if (result->coverData().isEmpty()) {
        CBDebugLog(QStringLiteral("NO COVER DATA *** %1 [%2]").arg(result->connectName(), result->BPID()));
        return;
    }
    const QImage image = QImage::fromData(result->coverData());
    // Bytes that do not decode as a picture leave the cover label as it is. The scaling keeps the
    // proportions: a 600 x 300 picture becomes 64 x 32 in the 64 x 64 label.
    if (!image.isNull())
        m_coverView->setPixmap(QPixmap::fromImage(image).scaled(m_coverView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CBInstantViewItem::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    updateItem();
}
