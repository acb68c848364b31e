#pragma once

// The list model of the image views (thumbnails, cover flow, cards): one row per image-view
// object, read through a provider each time the views reload. Each row answers its title
// (imageTitle), its cover (imageRepresentation, a file path, read and scaled when first drawn and
// kept by imageUID) and the object itself.

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <functional>

class CBObject;

class CBImageItemsModel : public QAbstractListModel
{
public:
    static constexpr int ObjectRole = Qt::UserRole + 1;
    // The cover as a QImage, unscaled (for painting delegates).
    static constexpr int ImageRole = Qt::UserRole + 2;
    static constexpr int PathRole = Qt::UserRole + 3;

    explicit CBImageItemsModel(std::function<QList<CBObject*>()> provider, QObject* parent = nullptr);

    // Reads the objects again.
    void reload();
    const QList<CBObject*>& objects() const { return m_objects; }
    CBObject* objectAt(int row) const { return row >= 0 && row < m_objects.size() ? m_objects[row] : nullptr; }
    int rowOfObject(CBObject* object) const { return int(m_objects.indexOf(object)); }
    // The thumbnail edge in pixels.
    void setIconEdge(int edge);
    int iconEdge() const { return m_iconEdge; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The cover of an object, scaled to fit the edge (a drawn placeholder when it has none).
    static QPixmap coverPixmap(CBObject* object, int edge);
    static QString coverPath(CBObject* object);

private:
    std::function<QList<CBObject*>()> m_provider;
    QList<CBObject*> m_objects;
    int m_iconEdge = 100;
    mutable QCache<QString, QPixmap> m_cache{400};
};
