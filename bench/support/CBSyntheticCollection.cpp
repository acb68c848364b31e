/*
 * Fills a store with generated albums and the shared values they point to, driven by one seeded
 * number sequence. The shared values are written and saved first; that save turns their object
 * pointers into identities, which the album code looks up by pool and index. Each album then
 * writes its roles, links, perhaps a loan, and its discs with their tracks. A save after each
 * batch counts the inserted objects, empties the context and drops the cached pointers, so a
 * managed object pointer must not be kept across a save. Since all random choices draw from the
 * same sequence, the order of the calls is part of the result.
 */
#include "CBSyntheticCollection.h"

#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// Sums every entity, so companions, search texts, roles and links count as well as albums and
// tracks.
qint64 CBSyntheticCollectionResult::objects() const
{
    qint64 total = 0;
    for (qint64 n : objectsPerEntity)
        total += n;
    return total;
}

namespace {

// SplitMix64: the same numbers on every platform and library (std distributions are not).
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    // Each draw advances the one shared state, so adding, removing or reordering a draw changes
    // everything drawn after it for the same seed.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The shift leaves 31 bits, so the value is never negative as an int. For n of 1 or less the
    // answer is 0 and no draw is used up, which also makes oneIn(1) true without moving the
    // sequence.
    int below(int n) { return n <= 1 ? 0 : int((next() >> 33) % quint64(n)); }
    bool oneIn(int n) { return below(n) == 0; }
    // Skewed to the front: the first values of a pool are picked far more often.
    int popular(int n)
    {
        // Takes 53 bits, as many as a double holds exactly, for a u from 0 up to but not including
        // 1. Squaring pulls it to the front: with n = 40, u = 0.5 gives index 10, so half of the
        // picks land in the first quarter. n must be at least 1, or the result is -1.
        const double u = double(next() >> 11) / double(1ULL << 53);
        return std::min(n - 1, int(u * u * n));
    }
    QString hex(int digits)
    {
        // One draw gives 16 digits, padded so that leading zeros are not lost; 8 digits use one
        // draw and 32 digits use two.
        QString out;
        while (out.size() < digits)
            out += QString::number(next(), 16).rightJustified(16, u'0');
        return out.left(digits);
    }

private:
    quint64 m_state;
};

constexpr const char* kWords[] = {
    "Blue",   "Night",  "River",  "Golden", "Silent",  "Morning", "Electric", "Broken",  "Summer", "Winter",
    "Dreams", "Fire",   "Glass",  "Heart",  "Highway", "Light",   "Moon",     "Ocean",   "Paper",  "Rain",
    "Shadow", "Sky",    "Song",   "Stone",  "Street",  "Sun",     "Time",     "Velvet",  "Wild",   "Wind",
    "City",   "Garden", "Echo",   "Road",   "Storm",   "Silver",  "Crimson",  "Northern", "Lost",  "Secret",
};
constexpr const char* kFirstNames[] = {
    "Anna",  "Ben",    "Clara", "David", "Elena", "Frank", "Grace", "Hugo",  "Ines",  "Jonas",
    "Karin", "Leo",    "Maria", "Nils",  "Olga",  "Paul",  "Rosa",  "Simon", "Tara",  "Umberto",
    "Vera",  "Walter", "Xenia", "Yann",  "Zoe",   "Amir",  "Bea",   "Carl",  "Dora",  "Emil",
};
constexpr const char* kLastNames[] = {
    "Adler",  "Berg",   "Costa", "Dahl",   "Evans", "Fischer", "Garcia", "Hansen", "Ito",    "Jensen",
    "Keller", "Larsen", "Moreau", "Novak", "Olsen", "Petrov",  "Quinn",  "Rossi",  "Schmidt", "Tanaka",
    "Urban",  "Vogel",  "Weber", "Young",  "Zeller", "Abbott", "Brandt", "Chen",   "Duarte", "Eriksen",
};
constexpr const char* kFormats[] = {"CD", "Vinyl", "SACD", "Cassette", "Digital", "DVD-Audio", "Blu-ray Audio", "MiniDisc"};
// Position of "Vinyl" in kFormats. The Format pool is written in list order, so this is also the
// pool index that writeAlbum compares with; keep the two in step.
constexpr int kVinyl = 1;
constexpr const char* kSpars[] = {"DDD", "ADD", "AAD", "DDA"};
constexpr const char* kInstruments[] = {"Guitar", "Bass", "Drums", "Piano", "Violin", "Cello", "Saxophone",
                                        "Trumpet", "Vocals", "Organ", "Flute", "Clarinet", "Harp", "Synthesizer"};
constexpr const char* kKeys[] = {"C major", "C minor", "D major", "D minor", "E flat major", "E minor",
                                 "F major", "F minor", "G major", "G minor", "A major", "A minor",
                                 "B flat major", "B minor"};

// Wraps around at the end of the list, so a pool larger than its list would repeat names instead
// of reading past the end. The index must not be negative.
template<size_t N>
QString pick(const char* const (&list)[N], int index)
{
    return QString::fromLatin1(list[size_t(index) % N]);
}

// The shared values, written first; albums refer to them by identity.
enum Pool {
    // Used as indexes into kPools, so both must keep the same order. The kinds from ArtistPerson
    // on are treated as persons, except UserValue; a new plain value belongs before ArtistPerson.
    Genre, Studio, Label, Format, Country, Condition, Location, Store, Packaging, Spars, VinylColor, Extra, Sound,
    Tag, Instrument, Key, StorageDevice, Slot, Boxset, Composition, ArtistPerson, ComposerPerson, MusicianPerson,
    ConductorPerson, OrchestraPerson, ChorusPerson, CreditPerson, Owner, Loaner, UserValue, PoolCount
};

// Size rule of one pool: fixed + albums / perAlbum, then limited by cap. With 1000 albums, Studio
// gets 30 + 10 = 40 values and ArtistPerson 50 + 333 = 383.
struct PoolDefinition
{
    const char* entity;
    int fixed;    // values at least
    int perAlbum; // one more value per this many albums (0: fixed size)
    // Upper limit of the pool size; 0 means no limit.
    int cap;
};
// For the person kinds used in kRoles the entity name is also the key of the relationship from a
// role to its person, see addRole. Format, Spars, Instrument and Key are exactly as large as their
// name lists.
constexpr PoolDefinition kPools[PoolCount] = {
    {"Genre", 40, 0, 0},           {"Studio", 30, 100, 500},     {"Label", 20, 20, 3000},
    {"Format", 8, 0, 0},           {"Country", 25, 0, 0},        {"Condition", 6, 0, 0},
    {"Location", 10, 0, 0},        {"Store", 15, 0, 0},          {"Packaging", 8, 0, 0},
    {"Spars", 4, 0, 0},            {"VinylColor", 6, 0, 0},      {"Extra", 8, 0, 0},
    {"Sound", 5, 0, 0},            {"Tag", 20, 0, 0},            {"Instrument", 14, 0, 0},
    {"Key", 14, 0, 0},             {"StorageDevice", 5, 0, 0},   {"Slot", 50, 0, 0},
    {"Boxset", 1, 100, 1000},      {"Composition", 50, 10, 5000}, {"ArtistPerson", 50, 3, 0},
    {"ComposerPerson", 30, 20, 0}, {"MusicianPerson", 50, 5, 0},  {"ConductorPerson", 10, 100, 0},
    {"OrchestraPerson", 10, 200, 0}, {"ChorusPerson", 5, 500, 0}, {"CreditPerson", 30, 10, 0},
    {"Owner", 3, 0, 0},            {"Loaner", 20, 0, 0},         {"UserDefinedLookupItem", 5, 0, 0},
};

// Role kinds in the order tracks receive them.
struct RoleKind
{
    const char* entity;
    const char* setOnLevel;
    // Pool the person of such a role is drawn from; it also decides whether the role gets an
    // instrument or a RoleID.
    Pool person;
};
constexpr RoleKind kRoles[] = {
    {"Artist", "Artists", ArtistPerson},          {"Composer", "Composers", ComposerPerson},
    {"Musician", "Musicians", MusicianPerson},    {"Credit", "Credits", CreditPerson},
    {"Conductor", "Conductors", ConductorPerson}, {"Orchestra", "Orchestras", OrchestraPerson},
    {"Chorus", "Choruses", ChorusPerson},
};
// Positions in kRoles, for the roles set on the album itself; adjust them when kRoles is
// reordered.
constexpr int kArtistRole = 0, kCreditRole = 3;

const qint64 kBaseTime = 1262304000000; // 2010-01-01, so the collection never depends on the clock
// 64 bits wide on purpose: a product such as 5000 * kDay is far beyond the range of an int.
constexpr qint64 kDay = 86400000;

// Holds everything one run needs: the number sequence, the context, the identities of the shared
// values and the running numbers. Used for a single run.
class Writer
{
public:
    Writer(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator, const CBSyntheticCollectionOptions& options)
        : m_options(options), m_random(options.seed), m_context(coordinator)
    {
    }

    bool run(CBSyntheticCollectionResult* result, QString* error)
    {
        // The pools need their own save before the first album, because value() reads m_pools,
        // which only save() fills.
        writePools();
        if (!save(error))
            return false;
        // With 1200 albums and 500 per save, saves happen after albums 500 and 1000, and the one
        // behind the loop writes the last 200. A batch size of 0 or less counts as 1, which also
        // avoids a division by zero.
        for (int a = 0; a < m_options.albums; ++a) {
            writeAlbum(a);
            if ((a + 1) % std::max(1, m_options.albumsPerSave) == 0 && !save(error))
                return false;
        }
        if (!save(error))
            return false;
        // Filled only after the last save succeeded; on failure the caller's result stays
        // untouched, even though earlier batches are in the store.
        if (result)
            result->objectsPerEntity = m_written;
        return true;
    }

private:
    bool save(QString* error)
    {
        // Counted before the save, while the new objects are still listed as inserted. A failed
        // save leaves the counts too high, but run() then does not hand them out.
        for (const CBManagedObject* o : m_context.insertedObjects())
            ++m_written[o->entityName()];
        if (!m_context.save(error))
            return false;
        // Identities are permanent once saved: they find the shared values again after the reset.
        for (size_t p = 0; p < m_pendingPools.size(); ++p) {
            // Keeps the order of creation, so an index into m_pools means the same value as it did
            // in writePools. After the first save the pending lists are empty and this does
            // nothing.
            for (const CBManagedObject* o : m_pendingPools[p])
                m_pools[p].push_back(o->objectID());
            m_pendingPools[p].clear();
        }
        // The cached pointers refer to objects of the context being emptied, so both must be
        // cleared together; value() fetches the objects again in the next batch.
        m_context.reset();
        m_cache.clear();
        return true;
    }

    void set(CBManagedObject* o, const QString& key, const QVariant& value) { o->setStoredValueForKey(value, key); }
    void link(CBManagedObject* o, const QString& key, CBManagedObject* to) { o->setStoredValueForKey(CBVariant(to), key); }

    // A new object with its identity companion (numbered entities) and search text (levels);
    // companions the object's class made itself are kept.
    CBManagedObject* insert(const QString& entity)
    {
        CBManagedObject* o = m_context.insertNewObject(entity);
        if (o->entity()->relationshipNamed(u"ItemDelegate"_s)) {
            // A companion already there is reused, but its UniqueID is set either way, so numbers
            // run 1, 2, 3 for each entity name without gaps.
            auto* companion = CBCast<CBManagedObject>(o->storedValueForKey(u"ItemDelegate"_s));
            if (!companion) {
                companion = m_context.insertNewObject(u"ItemDelegate"_s);
                link(o, u"ItemDelegate"_s, companion);
            }
            set(companion, u"UniqueID"_s, ++m_uniqueIDs[entity]);
        }
        // Collectibles draw a random cloud identity when inserted; keep the collection repeatable.
        if (o->entity()->attributeNamed(u"ConnectHash"_s))
            set(o, u"ConnectHash"_s,
                QString::fromLatin1(QCryptographicHash::hash((entity + QString::number(m_uniqueIDs[entity])).toUtf8(),
                                                             QCryptographicHash::Md5).toHex()));
        return o;
    }

    // Finds or makes the object that carries the display and sort names. Its entity is read from
    // the model, since it depends on the kind of value.
    CBManagedObject* nameCompanion(CBManagedObject* o)
    {
        auto* companion = CBCast<CBManagedObject>(o->storedValueForKey(u"Delegate"_s));
        if (!companion) {
            companion = m_context.insertNewObject(
                o->entity()->relationshipNamed(u"Delegate"_s)->destinationEntityName());
            link(o, u"Delegate"_s, companion);
        }
        return companion;
    }

    // Call once per level: each call inserts another search object and points the level to it.
    void searchText(CBManagedObject* level, const QStringList& texts)
    {
        CBManagedObject* search = m_context.insertNewObject(u"SearchString"_s);
        set(search, u"SearchString"_s, texts.join(u'\n'));
        link(level, u"SearchString"_s, search);
    }

    // Words are drawn independently, so the same word can occur twice in one title.
    QString words(int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out.append(pick(kWords, m_random.below(int(std::size(kWords)))));
        return out.join(u' ');
    }

    // Goes through all first names before moving to the next last name: 0 is "Anna Adler", 30
    // "Anna Berg", 899 "Emil Eriksen". From 900 on the pairs repeat with a number, starting at
    // "Anna Adler 2", which keeps names distinct within a pool. Different pools do share names.
    QString personName(int index)
    {
        const int first = index % int(std::size(kFirstNames));
        const int last = (index / int(std::size(kFirstNames))) % int(std::size(kLastNames));
        QString name = pick(kFirstNames, first) + u' ' + pick(kLastNames, last);
        if (const int round = index / int(std::size(kFirstNames) * std::size(kLastNames)))
            name += u' ' + QString::number(round + 1);
        return name;
    }

    // Kinds with a name list use it; the others are numbered from 1, such as "Studio 1".
    QString valueName(Pool pool, int index)
    {
        switch (pool) {
        case Format:
            return pick(kFormats, index);
        case Instrument:
            return pick(kInstruments, index);
        case Key:
            return pick(kKeys, index);
        case Spars:
            return pick(kSpars, index);
        default:
            break;
        }
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(kPools[pool].entity)).arg(index + 1);
    }

    void writePools()
    {
        // The field and its lookup values both store this key; that is what ties the "Mood" values
        // to their field, so the two must stay equal.
        const QString metaKey = u"UDFxUDFx"_s + QString::fromLatin1("moodvalues");
        CBManagedObject* field = m_context.insertNewObject(u"UserDefinedField"_s);
        set(field, u"FieldName"_s, u"Mood"_s);
        set(field, u"FieldTypeString"_s, u"lookup"_s);
        set(field, u"MetaKey"_s, metaKey);
        set(field, u"TableViewTypes"_s, u"1"_s);
        set(field, u"FieldIndex"_s, 0);
        set(field, u"UniqueID"_s, 1);

        std::array<std::vector<CBManagedObject*>, PoolCount> made;
        for (int pool = 0; pool < PoolCount; ++pool) {
            const PoolDefinition& d = kPools[pool];
            int size = d.fixed + (d.perAlbum ? m_options.albums / d.perAlbum : 0);
            if (d.cap)
                size = std::min(size, d.cap);
            // Later draws take their range from here, so it must match the number of values made
            // below.
            m_poolSize[size_t(pool)] = size;
            const QString entity = QString::fromLatin1(d.entity);
            // Also true for Owner and Loaner, which get person names too, and for UserValue, which
            // the test below takes out again.
            const bool person = pool >= ArtistPerson;
            for (int i = 0; i < size; ++i) {
                CBManagedObject* value = insert(entity);
                CBManagedObject* names = nameCompanion(value);
                if (person && pool != UserValue) {
                    const QString first = pick(kFirstNames, i % int(std::size(kFirstNames)));
                    const QString display = personName(i);
                    // What follows the first name and the space, including a repeat number: "Anna
                    // Adler 2" gives the last name "Adler 2" and the sort name "Adler 2, Anna".
                    const QString last = display.mid(first.size() + 1);
                    set(names, u"DisplayName"_s, display);
                    set(names, u"FirstName"_s, first);
                    set(names, u"LastName"_s, last);
                    set(names, u"SortName"_s, QString(last + u", "_s + first));
                } else {
                    const QString display = pool == UserValue ? QStringLiteral("Mood %1").arg(i + 1) : valueName(Pool(pool), i);
                    set(names, u"DisplayName"_s, display);
                    set(names, u"Name"_s, display);
                    set(names, u"SortName"_s, display);
                }
                made[size_t(pool)].push_back(value);
            }
        }
        // Values that refer to other values.
        for (CBManagedObject* composition : made[Composition]) {
            link(composition, u"Key"_s, made[Key][size_t(m_random.below(int(made[Key].size())))]);
            link(composition, u"Composer"_s, made[ComposerPerson][size_t(m_random.popular(int(made[ComposerPerson].size())))]);
            set(composition, u"CompositionYear"_s, QString::number(1700 + m_random.below(250)));
            set(composition, u"Opus"_s, QStringLiteral("Op. %1").arg(1 + m_random.below(120)));
        }
        for (CBManagedObject* musician : made[MusicianPerson])
            if (m_random.oneIn(2))
                link(musician, u"Instrument"_s, made[Instrument][size_t(m_random.popular(int(made[Instrument].size())))]);
        for (CBManagedObject* boxset : made[Boxset]) {
            link(boxset, u"Store"_s, made[Store][size_t(m_random.below(int(made[Store].size())))]);
            link(boxset, u"Condition"_s, made[Condition][size_t(m_random.below(int(made[Condition].size())))]);
        }
        for (CBManagedObject* loaner : made[Loaner])
            set(loaner, u"Email"_s, QStringLiteral("loaner%1@example.org").arg(m_random.below(100000)));
        for (CBManagedObject* value : made[UserValue])
            set(value, u"FieldMetaKey"_s, metaKey);

        // Hands the pointers to save(), which replaces them with identities.
        m_pendingPools = std::move(made);
    }

    // Gives the shared value as an object of the current batch. Works only after the pools were
    // saved, and the index must be below the pool size. The cache spares a lookup for values used
    // again before the next reset.
    CBManagedObject* value(Pool pool, int index)
    {
        const CBManagedObjectID& id = m_pools[size_t(pool)][size_t(index)];
        CBManagedObject*& cached = m_cache[id];
        if (!cached)
            cached = m_context.objectWithID(id);
        return cached;
    }
    // Favours the first values of a pool, while any() below picks evenly.
    CBManagedObject* popular(Pool pool) { return value(pool, m_random.popular(m_poolSize[size_t(pool)])); }
    CBManagedObject* any(Pool pool) { return value(pool, m_random.below(m_poolSize[size_t(pool)])); }

    // The owner is an album or a track, and ownerKey names the relationship to it. Rank counts
    // from 1 among the owner's roles of the same kind.
    void addRole(CBManagedObject* owner, const QString& ownerKey, const RoleKind& kind, int rank)
    {
        CBManagedObject* role = insert(QString::fromLatin1(kind.entity));
        set(role, u"Rank"_s, rank);
        link(role, ownerKey, owner);
        // The relationship to the person has the name of the person's entity, so the key comes
        // from kPools.
        link(role, QString::fromLatin1(kPools[kind.person].entity), popular(kind.person));
        if (kind.person == MusicianPerson && m_random.oneIn(2))
            link(role, u"Instrument"_s, popular(Instrument));
        if (kind.person == CreditPerson)
            set(role, u"RoleID"_s, 1 + m_random.below(5));
    }

    // Stores minutes and seconds as separate texts of at least two digits: 245 seconds become "04"
    // and "05".
    void lengths(CBManagedObject* level, int seconds)
    {
        set(level, u"LengthMins"_s, QStringLiteral("%1").arg(seconds / 60, 2, 10, QChar(u'0')));
        set(level, u"LengthSecs"_s, QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar(u'0')));
    }

    void writeAlbum(int number)
    {
        CBManagedObject* album = insert(u"Album"_s);
        const QString title = words(2 + m_random.below(2));
        // From 1955 to 2023. The purchase year below is never earlier than this.
        const int year = 1955 + m_random.below(69);
        set(album, u"Title"_s, title);
        set(album, u"ConnectHash"_s, m_random.hex(32));
        set(album, u"Index"_s, number + 1);
        set(album, u"CollectionStatus"_s, m_random.oneIn(10) ? 1 : 2);
        set(album, u"Quantity"_s, 1);
        set(album, u"MyRating"_s, m_random.below(11));
        set(album, u"ReleaseYear"_s, QString::number(year));
        set(album, u"TAVID"_s, QString::number(100000 + m_random.below(900000)));
        set(album, u"UPC"_s, QStringLiteral("%1").arg(m_random.next() % 10000000000000ULL, 13, 10, QChar(u'0')));
        set(album, u"CatNr"_s, QStringLiteral("CAT-%1").arg(m_random.below(100000)));
        set(album, u"LastEditDate"_s, QDateTime::fromMSecsSinceEpoch(kBaseTime + m_random.below(5000) * kDay, Qt::UTC));
        set(album, u"PurchasePrice"_s, 5 + m_random.below(2500) / 100.0);
        set(album, u"PurchaseYear"_s, QString::number(std::max(year, 1990 + m_random.below(34))));

        // The index is kept, not just the value, because the vinyl test and every disc of the
        // album need it. The skewed pick gives index 0, "CD", to about 35 % of the albums and
        // index 1, "Vinyl", to about 15 %.
        const int format = m_random.popular(m_poolSize[Format]);
        link(album, u"Format"_s, value(Format, format));
        link(album, u"Label"_s, popular(Label));
        link(album, u"Country"_s, popular(Country));
        link(album, u"Owner"_s, popular(Owner));
        if (m_random.oneIn(2))
            link(album, u"Condition"_s, any(Condition));
        if (m_random.oneIn(4))
            link(album, u"MediaCondition"_s, any(Condition));
        if (m_random.oneIn(3))
            link(album, u"Location"_s, any(Location));
        if (m_random.oneIn(3))
            link(album, u"Store"_s, popular(Store));
        if (m_random.oneIn(2))
            link(album, u"Packaging"_s, popular(Packaging));
        if (m_random.oneIn(4))
            link(album, u"Spars"_s, popular(Spars));
        if (format == kVinyl) {
            set(album, u"RPM"_s, 1);
            set(album, u"VinylWeight"_s, 180.0);
            if (m_random.oneIn(2))
                link(album, u"VinylColor"_s, any(VinylColor));
        }
        if (m_random.oneIn(50))
            link(album, u"Boxset"_s, any(Boxset));
        CBManagedObject* genre = popular(Genre);
        album->addObject(u"Genres"_s, genre);
        // A second draw that hits the same genre is dropped, so somewhat fewer than half of the
        // albums have two genres.
        if (m_random.oneIn(2))
            if (CBManagedObject* second = popular(Genre); second != genre)
                album->addObject(u"Genres"_s, second);
        if (m_random.oneIn(3))
            album->addObject(u"Studios"_s, popular(Studio));
        if (m_random.oneIn(10))
            album->addObject(u"Extras"_s, any(Extra));
        if (m_random.oneIn(5))
            album->addObject(u"Sounds"_s, any(Sound));
        if (m_random.oneIn(5))
            album->addObject(u"Tags"_s, popular(Tag));
        if (m_random.oneIn(5))
            album->addObject(u"UserDefinedLookupItem"_s, any(UserValue));

        addRole(album, u"Album"_s, kRoles[kArtistRole], 1);
        if (m_random.oneIn(10))
            addRole(album, u"Album"_s, kRoles[kArtistRole], 2);
        addRole(album, u"Album"_s, kRoles[kCreditRole], 1);
        searchText(album, {title, QString::number(year)});

        CBManagedObject* online = insert(u"OnlineLink"_s);
        link(online, u"Album"_s, album);
        set(online, u"URL"_s, QStringLiteral("https://music.example.org/album/%1").arg(number + 1));
        set(online, u"Description"_s, u"Album page"_s);
        set(online, u"TypeID"_s, 4);
        set(online, u"Rank"_s, 1);
        if (m_random.oneIn(3)) {
            CBManagedObject* local = insert(u"LocalLink"_s);
            link(local, u"Album"_s, album);
            set(local, u"URL"_s, QStringLiteral("/home/user/Music/Scans/%1.jpg").arg(number + 1));
            set(local, u"TypeID"_s, 1);
            set(local, u"Rank"_s, 1);
        }
        // A given number of loans falls on evenly spaced albums.
        const qint64 albums = std::max(1, m_options.albums);
        // An album is lent when the running share of loans reaches the next whole number. With 10
        // albums and 3 loans, number 3 gives 12 / 10 = 1 against 9 / 10 = 0, so it is lent, as are
        // 6 and 9. More loans than albums still means one per album. This way uses no draw, unlike
        // the negative setting.
        const bool lent = m_options.loans < 0 ? m_random.oneIn(25)
                                              : (qint64(number) + 1) * m_options.loans / albums > qint64(number) * m_options.loans / albums;
        if (lent) {
            CBManagedObject* loan = insert(u"Loan"_s);
            // Here the name means the loan date in milliseconds and hides the flag tested above.
            const qint64 lent = kBaseTime + m_random.below(4000) * kDay;
            set(loan, u"Title"_s, title);
            set(loan, u"LoanDate"_s, QDateTime::fromMSecsSinceEpoch(lent, Qt::UTC));
            set(loan, u"DueDate"_s, QDateTime::fromMSecsSinceEpoch(lent + 21 * kDay, Qt::UTC));
            link(loan, u"Loaner"_s, popular(Loaner));
            link(loan, u"CollectibleHistory"_s, album);
            // A loan is either returned, 7 to 36 days after it began and so possibly past its due
            // date, or still out, in which case the album points to it as LastLoan.
            if (m_random.oneIn(2))
                set(loan, u"ReturnDate"_s, QDateTime::fromMSecsSinceEpoch(lent + (7 + m_random.below(30)) * kDay, Qt::UTC));
            else
                link(album, u"LastLoan"_s, loan);
        }

        // Two discs need at least two tracks, so neither is left empty. With oneDiscPerAlbum the
        // draw is skipped, which shifts all later values compared with a run without it.
        const int discs = !m_options.oneDiscPerAlbum && m_random.oneIn(8) && m_options.tracksPerAlbum > 1 ? 2 : 1;
        int trackNumber = 0;
        for (int d = 0; d < discs; ++d) {
            // The first disc takes the odd track: 13 tracks on two discs become 7 and 6.
            const int tracks = m_options.tracksPerAlbum / discs + (d < m_options.tracksPerAlbum % discs ? 1 : 0);
            writeDisc(album, title, format, d, tracks, trackNumber);
            trackNumber += tracks;
        }
    }

    // firstTrack is the number of tracks on the album's earlier discs; it makes Position run on
    // through the album while Index starts again at 1 on each disc.
    void writeDisc(CBManagedObject* album, const QString& albumTitle, int format, int index, int tracks, int firstTrack)
    {
        CBManagedObject* disc = insert(u"Disc"_s);
        const QString title = QStringLiteral("%1 - Disc %2").arg(albumTitle).arg(index + 1);
        link(disc, u"Album"_s, album);
        set(disc, u"Title"_s, title);
        set(disc, u"Rank"_s, index + 1);
        set(disc, u"ConnectHash"_s, m_random.hex(32));
        set(disc, u"HexCddbID"_s, m_random.hex(8));
        link(disc, u"Format"_s, value(Format, format));
        if (m_random.oneIn(10)) {
            link(disc, u"StorageDevice"_s, any(StorageDevice));
            link(disc, u"Slot"_s, any(Slot));
        }
        searchText(disc, {title});

        // One disc in ten groups its first half under a header.
        CBManagedObject* header = nullptr;
        int underHeader = 0;
        if (tracks >= 2 && !m_options.oneDiscPerAlbum && m_random.oneIn(10)) {
            header = insert(u"Header"_s);
            link(header, u"Disc"_s, disc);
            set(header, u"Title"_s, words(2));
            set(header, u"Rank"_s, 1);
            searchText(header, {header->storedValueForKey(u"Title"_s).toString()});
            // Rounded down, so with 7 tracks 3 go under the header and 4 stay directly on the
            // disc.
            underHeader = tracks / 2;
        }
        QStringList toc;
        qint64 offset = 150;
        for (int t = 0; t < tracks; ++t) {
            CBManagedObject* track = insert(u"Track"_s);
            const QString trackTitle = words(1 + m_random.below(3));
            const int seconds = 120 + m_random.below(300);
            // Rank counts within the parent, and the header itself takes rank 1 on the disc. With
            // 12 tracks and a header, the first 6 have ranks 1 to 6 under it and the seventh gets
            // 6 + 1 - 6 + 1 = 2 on the disc.
            if (t < underHeader) {
                link(track, u"Header"_s, header);
                set(track, u"Rank"_s, t + 1);
            } else {
                link(track, u"Disc"_s, disc);
                set(track, u"Rank"_s, t + 1 - underHeader + (header ? 1 : 0));
            }
            set(track, u"Title"_s, trackTitle);
            set(track, u"Index"_s, t + 1);
            set(track, u"Position"_s, firstTrack + t + 1);
            set(track, u"OriginalOrder"_s, t + 1);
            set(track, u"ConnectHash"_s, m_random.hex(32));
            lengths(track, seconds);
            // Start of this track, noted before its length is added. The first is 150, and after a
            // track of 200 seconds the next is 150 + 200 * 75 = 15150.
            toc.append(QString::number(offset));
            offset += seconds * 75;
            if (m_random.oneIn(4))
                track->addObject(u"Genres"_s, popular(Genre));
            // Goes through the kinds in turn and starts over after seven: r = 7 is an artist
            // again, now with rank 2.
            for (int r = 0; r < m_options.rolesPerTrack; ++r)
                addRole(track, u"Track"_s, kRoles[size_t(r) % std::size(kRoles)], r / int(std::size(kRoles)) + 1);
            if (m_random.oneIn(10)) {
                CBManagedObject* composition = insert(u"CompositionCollectible"_s);
                link(composition, u"Track"_s, track);
                link(composition, u"Composition"_s, popular(Composition));
                set(composition, u"Rank"_s, 1);
            }
            if (m_random.oneIn(25))
                for (int s = 0; s < 2; ++s) {
                    CBManagedObject* sub = insert(u"SubTrack"_s);
                    link(sub, u"Track"_s, track);
                    set(sub, u"Title"_s, words(2));
                    set(sub, u"Rank"_s, s + 1);
                    // Each sub-track gets half of the track, rounded down: 245 seconds give 122
                    // twice.
                    lengths(sub, seconds / 2);
                    // The title is read back, since calling words() again would draw a different
                    // one.
                    searchText(sub, {sub->storedValueForKey(u"Title"_s).toString()});
                }
            searchText(track, {trackTitle});
        }
        // The end of the last track closes the list, so it has one entry more than there are
        // tracks.
        toc.append(QString::number(offset));
        set(disc, u"TOC"_s, toc.join(u' '));
    }

    CBSyntheticCollectionOptions m_options;
    Random m_random;
    CBManagedObjectContext m_context;
    std::array<int, PoolCount> m_poolSize{};
    // Objects made by writePools and not yet saved; valid only until the next save.
    std::array<std::vector<CBManagedObject*>, PoolCount> m_pendingPools;
    std::array<std::vector<CBManagedObjectID>, PoolCount> m_pools;
    QHash<CBManagedObjectID, CBManagedObject*> m_cache;
    // Last number given per entity name. It carries on across batches but starts from zero in each
    // Writer, so a second run into the same store would give the same numbers again.
    QHash<QString, qint64> m_uniqueIDs;
    QHash<QString, qint64> m_written;
};

} // namespace

bool CBSyntheticCollection::write(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator,
                                  const CBSyntheticCollectionOptions& options, CBSyntheticCollectionResult* result,
                                  QString* error)
{
    // A new Writer per call starts the sequence, numbers and counts afresh.
    Writer writer(coordinator, options);
    return writer.run(result, error);
}
