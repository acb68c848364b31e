#pragma once

// The cards of the card view: the base card shows the collectible's title, front cover and
// collection-status icon on a grey box (darker while selected); the music card adds the album's
// artists, format, number of tracks and length, and gives a long title two lines.

#include "mainwindow/CBCollectionView.h"

#include <QPointer>

class QLabel;
class QFrame;

// A small widget that paints the image at a path, scaled to fit, read when first painted.
class CBImagePathView : public QWidget
{
public:
    using QWidget::QWidget;
    void setImagePath(const QString& path);
    const QString& imagePath() const { return m_path; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
};

class CBCollectionViewItemCard : public CBCollectionViewItem
{
public:
    explicit CBCollectionViewItemCard(QWidget* parent = nullptr);

    void setCollectible(CBObject* collectible) override;
    void updateItem() override;
    void setSelected(bool selected) override;
    QSize sizeHint() const override;

    // The front cover's path: a bare file name lies in the open collection's cover folder.
    QString getCoverPath() const;

    QLabel* titleLabel() const { return m_titleLabel; }
    CBImagePathView* coverView() const { return m_coverView; }
    QFrame* box() const { return m_box; }
    CBImagePathView* collectionStatusView() const { return m_collectionStatusView; }

protected:
    QPointer<QFrame> m_box;
    QPointer<QLabel> m_titleLabel;
    QPointer<CBImagePathView> m_coverView;
    QPointer<CBImagePathView> m_collectionStatusView;
};

class CBCollectionViewItemMusic : public CBCollectionViewItemCard
{
public:
    explicit CBCollectionViewItemMusic(QWidget* parent = nullptr);

    void updateItem() override;

    QLabel* artistLabel() const { return m_artistLabel; }
    QLabel* formatLabel() const { return m_formatLabel; }
    QLabel* tracksLabel() const { return m_tracksLabel; }
    QLabel* lengthLabel() const { return m_lengthLabel; }
    CBImagePathView* formatView() const { return m_formatView; }

private:
    QPointer<QLabel> m_artistLabel;
    QPointer<QLabel> m_formatLabel;
    QPointer<QLabel> m_tracksLabel;
    QPointer<QLabel> m_lengthLabel;
    QPointer<CBImagePathView> m_formatView;
};
