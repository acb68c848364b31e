#pragma once

// What stored albums' search texts take from beyond the album's own row (its pick-list values,
// roles, links and every level below it with theirs), read as rows: rebuilding every text would
// otherwise read all of them as objects. CBAlbum::updateSearchFieldWithRelatedTexts takes them.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class CBManagedObjectContext;

class CBAlbumSearchTextRows
{
public:
    // Made where the user's defaults may be read (the name order is taken then); it may read on
    // the thread its context belongs to.
    explicit CBAlbumSearchTextRows(CBManagedObjectContext* context);

    // The texts of the albums of `albumKeys`, by album key, read by a few queries over the keys.
    // An album a level of which holds user-field values is left out: those values are read
    // through the objects. False with a message when a query fails.
    bool read(const QList<qint64>& albumKeys, QHash<qint64, QSet<QString>>* texts, QString* error = nullptr);

    // The names of the persons and pick-list values are read once, a table at a time, and kept
    // for the next albums (they are shared by many): the context's store must not change them
    // meanwhile.
    const QHash<qint64, QString>* namesOf(const QString& entity, bool lastNameFirst, QString* error);
    // Whether any row of `entity` names a level of kind `level` (kept, as the names are).
    bool ownsAny(const QString& entity, const QString& level, bool* owned, QString* error);

    CBManagedObjectContext* context() const { return m_context; }
    bool composersLastNameFirst() const { return m_composersLastNameFirst; }

private:
    CBManagedObjectContext* m_context;
    bool m_composersLastNameFirst;
    QHash<QString, QHash<qint64, QString>> m_names;
    QHash<QString, bool> m_owned;
};
