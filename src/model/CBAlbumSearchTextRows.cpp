// The levels' share of stored albums' search texts read as rows: rebuilding every text would
// otherwise read each album's discs, tracks, roles, persons and pick-list values as objects.

#include "model/CBAlbum.h"

#include "store/CBManagedObjectContext.h"

namespace {
namespace albumSearchRows {

// The levels below the album, parents first; tracks and sub-tracks take a subtitle.
struct LevelQuery
{
    const char* entity;
    bool withSubTitle;
};
const LevelQuery kLevelQueries[] = {{"Disc", false}, {"Header", false}, {"Track", true}, {"SubTrack", true}};

// What names a lower level through its own relationship: each role kind (its person's name) and
// the composition links (the composition's).
struct NameQuery
{
    const char* entity;
    const char* named;
    const char* companion;
};
const NameQuery kNameQueries[] = {
    {"Artist", "ArtistPerson", "PersonDelegate"},       {"Chorus", "ChorusPerson", "PersonDelegate"},
    {"Conductor", "ConductorPerson", "PersonDelegate"}, {"Composer", "ComposerPerson", "PersonDelegate"},
    {"Credit", "CreditPerson", "PersonDelegate"},       {"Musician", "MusicianPerson", "PersonDelegate"},
    {"Orchestra", "OrchestraPerson", "PersonDelegate"}, {"CompositionCollectible", "Composition", "LookupItemDelegate"},
};

// Keys are written into the statement: a batch's levels may outnumber SQLite's bound parameters.
QString keyList(const QList<qint64>& keys)
{
    QStringList texts;
    texts.reserve(keys.size());
    for (const qint64 key : keys)
        texts.append(QString::number(key));
    return texts.join(u',');
}

class Reader
{
public:
    Reader(CBManagedObjectContext* context, const QList<qint64>& albumKeys, QString* error)
        : m_context(context), m_error(error)
    {
        for (const qint64 album : albumKeys)
            m_albumOf.insert(album, album);
        m_keysOf.insert(QStringLiteral("Album"), albumKeys);
    }

    // The FROM and WHERE that reach the batch's levels of a kind as `x`, by the keys of its albums,
    // discs and headers only: the thousands of track keys of a batch cost more to write into a
    // statement and look up one by one than the joins. Empty when there is nothing to reach.
    std::pair<QString, QString> reach(const QString& level) const
    {
        const auto in = [this](const QString& column, const char* parent) {
            const QList<qint64> keys = m_keysOf.value(QLatin1String(parent));
            return keys.isEmpty() ? QString() : QStringLiteral("%1 IN (%2)").arg(column, keyList(keys));
        };
        const auto either = [](QStringList conditions) {
            conditions.removeAll(QString());
            return conditions.join(QStringLiteral(" OR "));
        };
        if (level == u"Disc")
            return {QStringLiteral("{Disc} x"), in(QStringLiteral("x.{Disc.Album}"), "Album")};
        if (level == u"Header")
            return {QStringLiteral("{Header} x"), in(QStringLiteral("x.{Header.Disc}"), "Disc")};
        const auto tracks = [&](const QString& track) {
            return either({in(track + QStringLiteral(".{Track.Disc}"), "Disc"), in(track + QStringLiteral(".{Track.Header}"), "Header")});
        };
        if (level == u"Track")
            return {QStringLiteral("{Track} x"), tracks(QStringLiteral("x"))};
        // A sub-track through its track (CROSS JOIN keeps that order).
        return {QStringLiteral("{Track} t CROSS JOIN {SubTrack} x ON x.{SubTrack.Track} = t.pk"), tracks(QStringLiteral("t"))};
    }

    // Levels come in the order of kLevelQueries: each one's parents are read before it.
    bool readLevels(const LevelQuery& query)
    {
        const QString entity = QLatin1String(query.entity);
        const auto [from, where] = reach(entity);
        if (where.isEmpty())
            return true;
        QStringList parentColumns;
        for (const char* parent : kParentsOf(entity))
            parentColumns.append(QStringLiteral("x.{%1.%2}").arg(entity, QLatin1String(parent)));
        // The kind is only checked ("+"): by its index SQLite would go through every level of the kind.
        const QString sql =
            QStringLiteral("SELECT x.pk, x.{%1.Title}, %2, n.{LookupItemDelegate.DisplayName}, "
                           "length(x.{%1.userDefinedValuesXML}) > 0, %3 FROM %4 "
                           "LEFT JOIN {Label} l ON l.pk = x.{%1.Label} "
                           "LEFT JOIN {LookupItemDelegate} n ON n.pk = l.{Label.Delegate} "
                           "WHERE +x.ent IN ({%1*}) AND (%5)")
                .arg(entity, query.withSubTitle ? QStringLiteral("x.{%1.SubTitle}").arg(entity) : QStringLiteral("NULL"),
                     parentColumns.join(QStringLiteral(", ")), from, where);
        QList<qint64>& keys = m_keysOf[entity];
        return m_context->readRows(sql, {}, [&](const CBStoredRow& row) {
            qint64 album = 0;
            for (int column = 5; column < row.columnCount() && !album; ++column)
                if (!row.isNull(column))
                    album = m_albumOf.value(row.integer(column));
            if (!album)
                return true;
            const qint64 key = row.integer(0);
            m_albumOf.insert(key, album);
            CBLevelSearchValues& values = m_values[key];
            values.title = row.text(1);
            values.subTitle = row.text(2);
            values.labelName = row.text(3);
            if (row.integer(4) != 0)
                m_byObjects.insert(album);
            keys.append(key);
            return true;
        }, m_error);
    }

    bool readNames(const NameQuery& query)
    {
        const QString entity = QLatin1String(query.entity);
        for (const LevelQuery& level : kLevelQueries) {
            const QString owner = QLatin1String(level.entity);
            if (m_keysOf.value(owner).isEmpty())
                continue;
            bool owned = false;
            if (!ownsAny(entity, owner, &owned))
                return false;
            if (!owned)
                continue;
            // The kind of `x` goes unchecked: the role's column names levels of its kind only.
            const auto [from, where] = reach(owner);
            const QString sql = QStringLiteral("SELECT x.pk, n.{%4.DisplayName} FROM %5 "
                                               "CROSS JOIN {%2} r ON r.{%2.%1} = x.pk JOIN {%3} p ON p.pk = r.{%2.%3} "
                                               "JOIN {%4} n ON n.pk = p.{%3.Delegate} WHERE %6")
                                    .arg(owner, entity, QLatin1String(query.named), QLatin1String(query.companion),
                                         from, where);
            const bool read = m_context->readRows(sql, {}, [this](const CBStoredRow& row) {
                if (const auto found = m_values.find(row.integer(0)); found != m_values.end())
                    found->names.append(row.text(1));
                return true;
            }, m_error);
            if (!read)
                return false;
        }
        return true;
    }

    // Whether any row of `entity` belongs to a level of that kind: most collections have no
    // choruses or conductors below the album, and reaching a batch's thousands of tracks costs as
    // much as reading the roles that are there.
    bool ownsAny(const QString& entity, const QString& level, bool* owned)
    {
        *owned = false;
        return m_context->readRows(QStringLiteral("SELECT 1 FROM {%1} WHERE {%1.%2} IS NOT NULL LIMIT 1").arg(entity, level), {},
                                   [owned](const CBStoredRow&) {
                                       *owned = true;
                                       return false;
                                   },
                                   m_error);
    }

    void collect(QHash<qint64, QSet<QString>>* levelTexts) const
    {
        for (const qint64 album : m_keysOf.value(QStringLiteral("Album")))
            if (!m_byObjects.contains(album))
                (*levelTexts)[album];
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            const qint64 album = m_albumOf.value(it.key());
            if (!m_byObjects.contains(album))
                it->addTo((*levelTexts)[album]);
        }
    }

private:
    // The relationships of a level to its parents.
    static QList<const char*> kParentsOf(const QString& level)
    {
        if (level == u"Disc")
            return {"Album"};
        if (level == u"Header")
            return {"Disc"};
        if (level == u"Track")
            return {"Disc", "Header"};
        return {"Track"};
    }

    CBManagedObjectContext* m_context;
    QString* m_error;
    // The album of each album and level read.
    QHash<qint64, qint64> m_albumOf;
    // The keys of each level read.
    QHash<QString, QList<qint64>> m_keysOf;
    QHash<qint64, CBLevelSearchValues> m_values;
    // Albums a level of which holds user-field values.
    QSet<qint64> m_byObjects;
};

} // namespace albumSearchRows
} // namespace

bool CBAlbum::readLevelSearchTexts(CBManagedObjectContext* context, const QList<qint64>& albumKeys,
                                   QHash<qint64, QSet<QString>>* levelTexts, QString* error)
{
    using namespace albumSearchRows;
    if (albumKeys.isEmpty())
        return true;
    Reader reader(context, albumKeys, error);
    for (const LevelQuery& query : kLevelQueries)
        if (!reader.readLevels(query))
            return false;
    for (const NameQuery& query : kNameQueries)
        if (!reader.readNames(query))
            return false;
    reader.collect(levelTexts);
    return true;
}
