// What stored albums' search texts take from beyond the album's own row, read as rows: rebuilding
// every text would otherwise read each album's pick-list values, roles, links, discs, tracks and
// their roles, persons and values as objects. Each rule here has its twin in the objects' path
// (CBAlbum::addRelatedSearchTexts, CBMusicCollectible::searchValues).

#include "model/CBAlbumSearchTextRows.h"

#include "foundation/CBPreferenceKeys.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBUserDefaults.h"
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
// Whose roles and compositions are read: the album, then its levels.
const char* const kOwners[] = {"Album", "Disc", "Header", "Track", "SubTrack"};

// What names an album or a lower level through its own relationship: each role kind (its
// person's name) and the composition links (the composition's).
struct NameQuery
{
    const char* entity;
    const char* named;
};
const NameQuery kNameQueries[] = {
    {"Artist", "ArtistPerson"},       {"Chorus", "ChorusPerson"},   {"Conductor", "ConductorPerson"},
    {"Composer", "ComposerPerson"},   {"Credit", "CreditPerson"},   {"Musician", "MusicianPerson"},
    {"Orchestra", "OrchestraPerson"}, {"CompositionCollectible", "Composition"},
};

// The album's pick-list values and owner: those it holds one of, and those it holds a set of.
struct ValueQuery
{
    const char* relationship;
    const char* entity;
};
const ValueQuery kAlbumValues[] = {
    {"Location", "Location"},         {"Format", "Format"},         {"Owner", "Owner"},   {"Label", "Label"},
    {"AlbumLookup1", "AlbumLookup1"}, {"AlbumLookup2", "AlbumLookup2"}, {"Boxset", "Boxset"},
};
const ValueQuery kAlbumValueSets[] = {{"Genres", "Genre"}, {"Studios", "Studio"}, {"Tags", "Tag"}, {"Extras", "Extra"}};

// The persons' name companion; every other value's is the pick-list one.
const QSet<QString>& personEntities()
{
    static const QSet<QString> persons{QStringLiteral("ArtistPerson"),    QStringLiteral("ChorusPerson"),
                                       QStringLiteral("ComposerPerson"),  QStringLiteral("ConductorPerson"),
                                       QStringLiteral("CreditPerson"),    QStringLiteral("MusicianPerson"),
                                       QStringLiteral("OrchestraPerson"), QStringLiteral("Owner")};
    return persons;
}

// An album's composers show last name first when the user asks for it (the composer role's
// shown name, CBPerson::DisplayNameOrFirstLastName): "Last, First" when both are there.
bool composersLastNameFirst()
{
    return CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShowLastFirstName) == 1;
}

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
    Reader(CBAlbumSearchTextRows& rows, const QList<qint64>& albumKeys, QString* error)
        : m_rows(rows), m_context(rows.context()), m_error(error)
    {
        for (const qint64 album : albumKeys) {
            m_albumOf.insert(album, album);
            m_values[album];
        }
        m_keysOf.insert(QStringLiteral("Album"), albumKeys);
    }

    // The FROM and WHERE that reach the batch's albums or levels of a kind as `x`, by the keys of
    // its albums, discs and headers only: the thousands of track keys of a batch cost more to
    // write into a statement and look up one by one than the joins. Empty when there is nothing
    // to reach.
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
        if (level == u"Album")
            return {QStringLiteral("{Album} x"), in(QStringLiteral("x.pk"), "Album")};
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
        const QHash<qint64, QString>* labels = m_rows.namesOf(QStringLiteral("Label"), false, m_error);
        if (!labels)
            return false;
        QStringList parentColumns;
        for (const char* parent : kParentsOf(entity))
            parentColumns.append(QStringLiteral("x.{%1.%2}").arg(entity, QLatin1String(parent)));
        // The kind is only checked ("+"): by its index SQLite would go through every level of the kind.
        const QString sql = QStringLiteral("SELECT x.pk, x.{%1.Title}, %2, x.{%1.Label}, length(x.{%1.userDefinedValuesXML}) > 0, "
                                           "%3 FROM %4 WHERE +x.ent IN ({%1*}) AND (%5)")
                                .arg(entity,
                                     query.withSubTitle ? QStringLiteral("x.{%1.SubTitle}").arg(entity) : QStringLiteral("NULL"),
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
            if (!row.isNull(3))
                values.labelName = labels->value(row.integer(3));
            if (row.integer(4) != 0)
                m_byObjects.insert(album);
            keys.append(key);
            return true;
        }, m_error);
    }

    // The names of each owner's roles of one kind (or its compositions), by the key each holds.
    bool readNames(const NameQuery& query)
    {
        const QString entity = QLatin1String(query.entity);
        const QString named = QLatin1String(query.named);
        for (const char* ownerName : kOwners) {
            const QString owner = QLatin1String(ownerName);
            if (m_keysOf.value(owner).isEmpty())
                continue;
            bool owned = false;
            if (!m_rows.ownsAny(entity, owner, &owned, m_error))
                return false;
            if (!owned)
                continue;
            // The album's composers as its composer roles show them, the others by display name.
            const bool lastFirst = owner == u"Album" && entity == u"Composer" && m_rows.composersLastNameFirst();
            const QHash<qint64, QString>* names = m_rows.namesOf(named, lastFirst, m_error);
            if (!names)
                return false;
            // The kind of `x` goes unchecked: the role's column names levels of its kind only.
            const auto [from, where] = reach(owner);
            const QString sql = QStringLiteral("SELECT x.pk, r.{%2.%3} FROM %4 CROSS JOIN {%2} r ON r.{%2.%1} = x.pk WHERE %5")
                                    .arg(owner, entity, named, from, where);
            const bool read = m_context->readRows(sql, {}, [this, names](const CBStoredRow& row) {
                if (row.isNull(1))
                    return true;
                if (const auto found = m_values.find(row.integer(0)); found != m_values.end())
                    found->names.append(names->value(row.integer(1)));
                return true;
            }, m_error);
            if (!read)
                return false;
        }
        return true;
    }

    // The album's pick-list values, owner and links.
    bool readAlbumValues()
    {
        const QString albums = keyList(m_keysOf.value(QStringLiteral("Album")));
        const auto addText = [this](qint64 album, const QString& text) {
            if (const auto found = m_values.find(album); found != m_values.end())
                found->names.append(text);
        };
        QStringList columns;
        QList<const QHash<qint64, QString>*> names;
        for (const ValueQuery& value : kAlbumValues) {
            columns.append(QStringLiteral("x.{Album.%1}").arg(QLatin1String(value.relationship)));
            names.append(m_rows.namesOf(QLatin1String(value.entity), false, m_error));
            if (!names.constLast())
                return false;
        }
        bool read = m_context->readRows(
            QStringLiteral("SELECT x.pk, %1 FROM {Album} x WHERE x.pk IN (%2)").arg(columns.join(QStringLiteral(", ")), albums), {},
            [&](const CBStoredRow& row) {
                for (int column = 1; column < row.columnCount(); ++column)
                    if (!row.isNull(column))
                        addText(row.integer(0), names.at(column - 1)->value(row.integer(column)));
                return true;
            },
            m_error);
        for (const ValueQuery& set : kAlbumValueSets) {
            const QHash<qint64, QString>* setNames = read ? m_rows.namesOf(QLatin1String(set.entity), false, m_error) : nullptr;
            read = setNames
                   && m_context->readRows(QStringLiteral("SELECT j.owner, j.member FROM {Album.%1} j WHERE j.owner IN (%2)")
                                              .arg(QLatin1String(set.relationship), albums),
                                          {}, [&](const CBStoredRow& row) {
                                              addText(row.integer(0), setNames->value(row.integer(1)));
                                              return true;
                                          }, m_error);
        }
        // Local links by their descriptions; online links with a description, and their addresses.
        for (const char* link : {"LocalLink", "OnlineLink"}) {
            const bool online = link == std::string_view("OnlineLink");
            read = read
                   && m_context->readRows(QStringLiteral("SELECT x.{%1.Album}, x.{%1.Description}, x.{%1.URL} FROM {%1} x "
                                                         "WHERE +x.ent IN ({%1*}) AND x.{%1.Album} IN (%2)")
                                              .arg(QLatin1String(link), albums),
                                          {}, [&](const CBStoredRow& row) {
                                              const QString description = row.text(1);
                                              if (online && description.isEmpty())
                                                  return true;
                                              addText(row.integer(0), description);
                                              if (online)
                                                  addText(row.integer(0), row.text(2));
                                              return true;
                                          }, m_error);
        }
        return read;
    }

    void collect(QHash<qint64, QSet<QString>>* texts) const
    {
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            const qint64 album = m_albumOf.value(it.key());
            if (!m_byObjects.contains(album))
                it->addTo((*texts)[album]);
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

    CBAlbumSearchTextRows& m_rows;
    CBManagedObjectContext* m_context;
    QString* m_error;
    // The album of each album and level read.
    QHash<qint64, qint64> m_albumOf;
    // The keys of each level read.
    QHash<QString, QList<qint64>> m_keysOf;
    // Of each album and level read; an album's hold its values, roles and links as names.
    QHash<qint64, CBLevelSearchValues> m_values;
    // Albums a level of which holds user-field values.
    QSet<qint64> m_byObjects;
};

} // namespace albumSearchRows
} // namespace

const QHash<qint64, QString>* CBAlbumSearchTextRows::namesOf(const QString& entity, bool lastNameFirst, QString* error)
{
    const QString key = lastNameFirst ? entity + QStringLiteral(" last name first") : entity;
    if (const auto found = m_names.constFind(key); found != m_names.cend())
        return &*found;
    const bool person = albumSearchRows::personEntities().contains(entity);
    const QString companion = person ? QStringLiteral("PersonDelegate") : QStringLiteral("LookupItemDelegate");
    const QString parts = lastNameFirst ? QStringLiteral(", n.{PersonDelegate.FirstName}, n.{PersonDelegate.LastName}") : QString();
    QHash<qint64, QString> names;
    const bool read = m_context->readRows(
        QStringLiteral("SELECT v.pk, n.{%2.DisplayName}%3 FROM {%1} v JOIN {%2} n ON n.pk = v.{%1.Delegate}").arg(entity, companion, parts),
        {}, [&](const CBStoredRow& row) {
            const QString first = lastNameFirst ? row.text(2) : QString();
            const QString last = lastNameFirst ? row.text(3) : QString();
            names.insert(row.integer(0), !first.isEmpty() && !last.isEmpty() ? QStringLiteral("%1, %2").arg(last, first) : row.text(1));
            return true;
        },
        error);
    if (!read)
        return nullptr;
    return &*m_names.insert(key, std::move(names));
}

bool CBAlbumSearchTextRows::ownsAny(const QString& entity, const QString& level, bool* owned, QString* error)
{
    const QString key = entity + u'.' + level;
    if (const auto found = m_owned.constFind(key); found != m_owned.cend()) {
        *owned = *found;
        return true;
    }
    // Most collections have no choruses or conductors below the album, and reaching a batch's
    // thousands of tracks costs as much as reading the roles that are there.
    bool any = false;
    const bool read = m_context->readRows(QStringLiteral("SELECT 1 FROM {%1} WHERE {%1.%2} IS NOT NULL LIMIT 1").arg(entity, level), {},
                                          [&any](const CBStoredRow&) {
                                              any = true;
                                              return false;
                                          },
                                          error);
    if (read)
        m_owned.insert(key, any);
    *owned = any;
    return read;
}

CBAlbumSearchTextRows::CBAlbumSearchTextRows(CBManagedObjectContext* context)
    : m_context(context), m_composersLastNameFirst(albumSearchRows::composersLastNameFirst())
{
}

bool CBAlbumSearchTextRows::read(const QList<qint64>& albumKeys, QHash<qint64, QSet<QString>>* texts, QString* error)
{
    using namespace albumSearchRows;
    if (albumKeys.isEmpty())
        return true;
    Reader reader(*this, albumKeys, error);
    for (const LevelQuery& query : kLevelQueries)
        if (!reader.readLevels(query))
            return false;
    for (const NameQuery& query : kNameQueries)
        if (!reader.readNames(query))
            return false;
    if (!reader.readAlbumValues())
        return false;
    reader.collect(texts);
    return true;
}
