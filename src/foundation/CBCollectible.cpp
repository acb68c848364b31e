/*
 * Implements the behaviour that catalogued items share: identity and running number, sort titles
 * and group letters, purchase data, default values, search text, copying, and loans read from XML.
 * Much of it derives text from stored properties, and the registration at the end publishes those
 * methods by name, so that columns, sorting and grouping can reach them through key paths.
 * Preferences steer many results, with the current product's own settings taking precedence for
 * the running number. Owner names are cached between loadTransients and unloadTransients, and the
 * search text is rebuilt from product and user fields by updateSearchField.
 */
#include "foundation/CBCollectible.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBFolderNode.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBSetterSelector.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "platform/CBUserDefaults.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QLocale>
#include <QSet>
#include <libxml/tree.h>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace {

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// The preferences every sort title reads, read again only after one of them changed: sorting a
// list of 50,000 albums asked the preferences three times for each album.
struct TitlePreferences
{
    // Starts below the global counter, which begins at 1, so the first call on a thread finds a
    // mismatch and reads the preferences.
    quint64 generation = 0;
    bool doNotSortOnSortTitle = false;
    bool showSortTitles = false;
    QStringList articles;
};

// Raised by the change observer and compared by the cached copy of each thread. It is atomic
// because a preference may change on one thread while another one sorts.
std::atomic<quint64> titlePreferencesGeneration{1};

// Registers one observer for the whole process, before the first values are read, and keeps one
// cached copy per thread so that readers need no lock. The returned reference points to the
// calling thread's copy, which a later call may rewrite, so it should not be kept or handed to
// another thread.
const TitlePreferences& titlePreferences()
{
    static std::once_flag observing;
    std::call_once(observing, [] {
        defaults().addChangeObserver([](const QString& key) {
            if (key == kPreferencesTitleSort || key == kPreferencesDoNotSortOnSortTitle
                || key == kPreferencesShowSortTitlesForCollectibles)
                titlePreferencesGeneration.fetch_add(1);
        });
    });
    thread_local TitlePreferences known;
    // Read before the values: a change while they are read makes the next call read them again.
    const quint64 now = titlePreferencesGeneration.load();
    if (known.generation != now) {
        known.doNotSortOnSortTitle = defaults().boolForKey(kPreferencesDoNotSortOnSortTitle);
        known.showSortTitles = defaults().boolForKey(kPreferencesShowSortTitlesForCollectibles);
        // The list is filled by appending, so without this the old articles would stay in use next
        // to the new ones.
        known.articles.clear();
        for (const QVariant& entry : defaults().arrayForKey(kPreferencesTitleSort))
            known.articles.append(entry.toString());
        known.generation = now;
    }
    return known;
}

const QStringList& titleArticles()
{
    return titlePreferences().articles;
}

// The current product decides when there is one; the user default counts only without a product.
bool autoIncrementIndexNumber()
{
    const CBProduct* product = CBProduct::current();
    return product ? product->autoIncrementIndexNumber() : defaults().boolForKey(kPreferencesAutoIncrementIndexNumber);
}

// A purchase part as a number; empty and non-numbers count as 0.
int partValue(const QString& part)
{
    return part.trimmed().toInt();
}

// ---- libxml2 helpers ----

bool isXMLElementNamed(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Looks at direct children only, and the last one wins when an element is repeated. A null parent
// answers null, so calls can be nested without checking each level.
xmlNode* lastChild(xmlNode* parent, const char* name)
{
    xmlNode* last = nullptr;
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (isXMLElementNamed(child, name))
            last = child;
    }
    return last;
}

// Null when there is no node.
QString decodedTextOf(xmlNode* node)
{
    if (!node)
        return {};
    // libxml2 hands over an allocated buffer, which is copied into the QString before it is freed.
    // An element without content is passed on as "" rather than null, which keeps it apart from a
    // missing element.
    xmlChar* content = xmlNodeGetContent(node);
    QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QStringLiteral("");
    xmlFree(content);
    return CBItem::decodedXMLText(text);
}

} // namespace

// ---- Life cycle ----

CBCollectible::~CBCollectible() = default;

// A hash that is already there is kept, so the item's identity does not change when this runs on
// an object that has one.
void CBCollectible::awakeFromInsert()
{
    CBItem::awakeFromInsert();
    m_frontCoverVersion = 0;
    if (ConnectHash().isEmpty())
        setConnectHash(CBString::UUID());
}

void CBCollectible::awakeFromFetch()
{
    CBItem::awakeFromFetch();
    m_frontCoverVersion = 0;
    // Image views reload the picture when the version moves.
    m_followsFrontCover = true;
    // Items stored without a search text get one when they are fetched. This may insert a new
    // CBSearchString, so a plain fetch can change the context.
    if (!SearchString())
        updateSearchField();
}

// Counts front cover changes only once awakeFromFetch has set m_followsFrontCover; changes before
// that leave the version at 0. A change of the stored user field XML is passed on to
// userFieldBlobDidChange.
void CBCollectible::ownValueDidChange(const QString& key)
{
    CBItem::ownValueDidChange(key);
    if (m_followsFrontCover && key == u"FrontCover")
        ++m_frontCoverVersion;
    else if (key == u"userDefinedValuesXML")
        userFieldBlobDidChange();
}

// Fills in a missing ConnectHash here as well, so an item that gets its ID without passing through
// awakeFromInsert still has one.
void CBCollectible::autoSetUniqueID()
{
    CBItem::autoSetUniqueID();
    if (ConnectHash().isEmpty())
        setConnectHash(CBString::UUID());
}

// ---- Running number ----

std::optional<int> CBCollectible::indexCounter()
{
    // The open collection keeps its own counter.
    const CBProduct* product = CBProduct::current();
    const QVariant value = product ? product->preferenceForKey(kPreferencesIndexNumber) : defaults().objectForKey(kPreferencesIndexNumber);
    if (CBIsNil(value))
        return std::nullopt;
    return value.toInt();
}

// Chooses between product and user defaults by the same test as indexCounter. The two must stay in
// step, or the number would be read from one place and advanced in another.
void CBCollectible::setIndexCounter(int next)
{
    if (CBProduct* product = CBProduct::current())
        product->setPreference(next, kPreferencesIndexNumber);
    else
        defaults().setObject(next, kPreferencesIndexNumber);
}

// Gives the item the counter's value and then moves the counter on. A counter of 7 gives Index 7
// and leaves 8; with no counter stored the item gets 1 and the counter becomes 2. Without
// automatic increment the counter stays, and the next item gets the same number.
void CBCollectible::autoSetIncrementedIndex()
{
    const int index = indexCounter().value_or(1);
    setPrimitiveValueForKey(index, QStringLiteral("Index"));
    // The last number there is has no next one: the counter stays on it rather than wrap.
    if (autoIncrementIndexNumber() && index < std::numeric_limits<int>::max())
        setIndexCounter(index + 1);
}

// Gives the item the counter's present value before lowering it: a counter of 5 gives Index 5 and
// leaves 4. With no counter stored the item's Index is left as it is and the counter becomes 1.
void CBCollectible::decreaseIndexNumber()
{
    const std::optional<int> counter = indexCounter();
    if (counter)
        setPrimitiveValueForKey(*counter, QStringLiteral("Index"));
    // The counter holds the next number to give; 0 or less would number the next item 0.
    const int next = std::max(1, counter ? *counter - 1 : 1);
    if (autoIncrementIndexNumber())
        setIndexCounter(next);
}

// ---- Titles and groups ----

QString CBCollectible::titleString() const
{
    return defaults().boolForKey(kPreferencesShowSortTitlesForCollectibles) ? theSortTitle() : Title();
}

// Writes Title and leaves TitleSort alone, also when titleString is answering the sort title.
void CBCollectible::setTitleString(const QString& title)
{
    setTitle(title);
}

// The plain title is used only when sorting on sort titles is switched off and they are not shown
// either. Where they are shown the list sorts by them, so its order matches the text on screen. It
// goes through the cached preferences because it runs for each item of a sorted list.
QString CBCollectible::titleForSorting() const
{
    const TitlePreferences& preferences = titlePreferences();
    if (preferences.doNotSortOnSortTitle && !preferences.showSortTitles)
        return Title();
    return theSortTitle();
}

QString CBCollectible::theSortTitle() const
{
    // A sort title of nothing but spaces and tabs counts as missing and gives way to Title. The
    // article is removed from either one: with "The" among the articles, the title "The Wall"
    // loses its first word.
    QString title = TitleSort();
    while (!title.isEmpty() && (title.front() == u' ' || title.front() == u'\t'))
        title.remove(0, 1);
    while (!title.isEmpty() && (title.back() == u' ' || title.back() == u'\t'))
        title.chop(1);
    if (title.isEmpty())
        title = Title();
    // A null title is answered as null, so "no title" stays distinct from an empty text.
    if (title.isNull())
        return title;
    return CBString::stringByRemovingFirstWordInArray(title, titleArticles());
}

bool CBCollectible::isUntitled() const
{
    return Title().isEmpty();
}

QString CBCollectible::firstLetter() const
{
    return CBString::getFirstLetter(Title());
}

QString CBCollectible::TitleFirstLetter() const
{
    // titleString may answer the plain Title with its article still in front, so the article is
    // removed here before the letter is taken.
    const QString title = titleString();
    if (title.isEmpty())
        return {};
    const QString letter = CBString::getFirstLetter(CBString::stringByRemovingFirstWordInArray(title, titleArticles()));
    if (letter.isEmpty())
        return {};
    // Tests a whole code point, so a character stored as a surrogate pair is judged correctly. A
    // title starting with 7 lands in the group "0-9".
    if (QChar::isDigit(letter.toUcs4().value(0)))
        return QStringLiteral("0-9");
    if (letter == u".")
        return QStringLiteral("-..-");
    return letter.toUpper();
}

QString CBCollectible::dynamicFirstLetter() const
{
    return firstLettersAt(firstLetterKeyPath());
}

// Translates the preferred column into the key path it sorts by. No preference, no registry or an
// unknown column gives an empty path, which firstLettersAt answers with a null string and
// readAheadForKeyPath ignores.
QString CBCollectible::firstLetterKeyPath()
{
    const QString key = defaults().objectForKey(kPreferencesFirstLetterField).toString();
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    if (key.isEmpty() || !registry)
        return {};
    const _CBTableColumnMetadata column = registry->tableColumnMetadataForKey(key);
    if (column.columnKey.isEmpty())
        return {};
    return column.columnSortKeyPath;
}

// Objects that are not collectibles are left out. The first collectible found does the reading for
// the whole list, so the items are expected to share its context.
void CBCollectible::readAheadForKeyPath(const QList<CBObject*>& items, const QString& keyPath)
{
    if (keyPath.isEmpty())
        return;
    QList<CBManagedObject*> managed;
    managed.reserve(items.size());
    const CBCollectible* first = nullptr;
    for (CBObject* item : items)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item)) {
            managed.append(collectible);
            if (!first)
                first = collectible;
        }
    if (first)
        first->readAheadForKeyPathOfItems(managed, keyPath);
}

void CBCollectible::readAheadForKeyPathOfItems(const QList<CBManagedObject*>& items, const QString& keyPath) const
{
    CBManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    context->prefetchKeyPath(items, keyPath);
    // A derived key may read values that items read in part do not hold: when it reads the first
    // such item's row, the others' rows are read together rather than one by one as they are asked.
    for (CBManagedObject* item : items)
        if (item->isFault()) {
            // The value itself is not needed; asking for it shows whether the key touches the row.
            // An item that is still a fault afterwards means the key did not need it, and the bulk
            // read is skipped.
            item->valueForKeyPath(keyPath);
            if (!item->isFault())
                context->prefetchObjects(items);
            // One item is enough to find out, so the loop ends at the first fault whatever the
            // outcome.
            break;
        }
}

// Takes one letter from each piece between semicolons: "Jazz; Rock" is split into "Jazz" and "
// Rock", the leading space is trimmed, and the two first letters are joined by ";" without a
// space. Empty pieces are dropped, while repeated letters are kept.
QString CBCollectible::firstLettersAt(const QString& keyPath) const
{
    if (keyPath.isEmpty())
        return {};
    const QString value = valueForKeyPath(keyPath).toString();
    if (value.isEmpty())
        return {};
    QStringList letters;
    for (const QString& piece : value.split(u';')) {
        const QString trimmed = CBString::stringByTrimmingLeadingWhitespace(piece);
        if (!trimmed.isEmpty())
            letters.append(CBString::getFirstLetter(trimmed));
    }
    return letters.join(u';');
}

QString CBCollectible::collectionStatusName(int status)
{
    switch (status) {
    case 0: return QStringLiteral("Not In Collection");
    case 1: return QStringLiteral("Wanted");
    case 2: return QStringLiteral("In Collection");
    case 3: return QStringLiteral("For Sale");
    case 4: return QStringLiteral("On Order");
    default: return QStringLiteral("");
    }
}

QString CBCollectible::collectionStatusString() const
{
    // An item without a status reads as 0, "Not In Collection".
    return collectionStatusName(CollectionStatus().value_or(0));
}

// ---- Last edit and online link ----

void CBCollectible::updateLastEditDate()
{
    setLastEditDate(QDateTime::currentDateTime());
    setDirty(true);
}

QString CBCollectible::lastEditDateString() const
{
    const QDateTime date = LastEditDate();
    if (!date.isValid())
        return QStringLiteral("Never");
    const QLocale locale;
    return locale.toString(date.toLocalTime(), locale.dateTimeFormat(QLocale::ShortFormat));
}

// Besides a missing ID there are two stored values that mean "no link": "0", written by
// clearTavID, and "-999", written by neverAskAboutLinking.
bool CBCollectible::isLinked() const
{
    const QString id = TAVID();
    return !id.isEmpty() && id != u"0" && id != u"-999";
}

// Only the marker "-999" stops the question. After clearTavID the value is "0", so the user may be
// asked again.
bool CBCollectible::shouldAskAboutLinking() const
{
    return TAVID().isNull() || TAVID() != u"-999";
}

// A linked item is left alone, since the marker is kept in the same property and would overwrite
// its ID.
void CBCollectible::neverAskAboutLinking()
{
    if (isLinked())
        return;
    willChangeValueForKey(QStringLiteral("TAVID"));
    setTAVID(QStringLiteral("-999"));
    didChangeValueForKey(QStringLiteral("TAVID"));
}

void CBCollectible::clearTavID()
{
    willChangeValueForKey(QStringLiteral("TAVID"));
    // The edit date moves only if a value was stored before, so clearing an item whose TAVID is
    // null does not mark it as edited. This has to be tested before the value becomes "0".
    if (!TAVID().isNull())
        updateLastEditDate();
    setTAVID(QStringLiteral("0"));
    didChangeValueForKey(QStringLiteral("TAVID"));
}

// Keeps the internal marker "-999" from reaching callers, who see "0" for it and for a null ID. An
// empty ID is returned unchanged.
QString CBCollectible::checkedTavID() const
{
    const QString id = TAVID();
    if (id.isNull() || id == u"-999")
        return QStringLiteral("0");
    return id;
}

// ---- Purchase data ----

QDateTime CBCollectible::purchaseDate() const
{
    const int day = partValue(PurchaseDay());
    const int month = partValue(PurchaseMonth());
    const int year = partValue(PurchaseYear());
    // A part that is missing, not a number or 0 makes the date unknown; a year and month without a
    // day give no date here.
    if (day == 0 || month == 0 || year == 0)
        return {};
    // The parts can be in range separately and still form no date, such as 30 February, so the
    // combination is checked too.
    const QDate date(year, month, day);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

QString CBCollectible::purchaseDateString() const
{
    return CBItem::getDateStringFromYear(PurchaseYear(), PurchaseMonth(), PurchaseDay());
}

// Uses the numbers as they are, without padding, and writes missing parts as 0: a purchase with
// just the year 1999 gives "1999-0-0".
QString CBCollectible::purchaseDateSortString() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(partValue(PurchaseYear()))
        .arg(partValue(PurchaseMonth()))
        .arg(partValue(PurchaseDay()));
}

// Does not refuse a bad value: it turns it into null, clears the stored year as well and still
// answers true, so the edit goes through with an empty field. The accepted range is 0 to 9999, and
// purchaseDate treats a year of 0 as missing.
bool CBCollectible::validatePurchaseYear(QVariant& value)
{
    if (!CBItem::isNumber(value, QStringLiteral("Year"), 0, 9999, nullptr)) {
        value = QVariant();
        setPurchaseYear(QString());
    }
    return true;
}

// Handles a bad month as validatePurchaseYear does a year, with 0 to 12 accepted.
bool CBCollectible::validatePurchaseMonth(QVariant& value)
{
    if (!CBItem::isNumber(value, QStringLiteral("Month"), 0, 12, nullptr)) {
        value = QVariant();
        setPurchaseMonth(QString());
    }
    return true;
}

// Accepts 0 to 31 whatever the month; purchaseDate later sorts out days that the month does not
// have.
bool CBCollectible::validatePurchaseDay(QVariant& value)
{
    if (!CBItem::isNumber(value, QStringLiteral("Day"), 0, 31, nullptr)) {
        value = QVariant();
        setPurchaseDay(QString());
    }
    return true;
}

// The field is a key prefix: "Purchase" fills PurchaseDay, PurchaseMonth and PurchaseYear. Parts
// that already have a value are kept, so a stored day can end up beside today's month and year.
// The date is read once, so the parts cannot come from two different days around midnight.
void CBCollectible::setCurrentDateToField(const QString& field)
{
    const QDate today = QDate::currentDate();
    const std::pair<const char*, int> parts[] = {{"Day", today.day()}, {"Month", today.month()}, {"Year", today.year()}};
    for (const auto& [suffix, number] : parts) {
        const QString key = field + QString::fromLatin1(suffix);
        if (CBIsNil(valueForKey(key)))
            setValueForKey(QString::number(number), key);
    }
}

// ---- Related items as text ----

void CBCollectible::loadTransients()
{
    // Marks the owner's name as not yet read. While the item is waking it stays that way until
    // someone asks for it, which avoids touching the owner for each fetched item; otherwise it is
    // read right away.
    m_ownerStringDeferred = true;
    if (!isLoadingTransientsOnWake())
        ownerString();
    CBItem::loadTransients();
}

const QString& CBCollectible::ownerString() const
{
    if (m_ownerStringDeferred) {
        // Cleared before the owner is touched, so a nested call to ownerString during the read
        // answers the present text instead of starting the read again.
        m_ownerStringDeferred = false;
        const CBOwner* owner = Owner();
        const_cast<CBCollectible*>(this)->m_ownerString = owner ? owner->DisplayName() : QString();
    }
    return m_ownerString;
}

void CBCollectible::setOwnerString(const QString& name)
{
    // Without this a read still pending would replace the name just set with that of the owner.
    m_ownerStringDeferred = false;
    m_ownerString = name;
}

void CBCollectible::unloadTransients()
{
    // Drops a pending read too, so ownerString answers an empty text after unloading until
    // loadTransients runs again.
    m_ownerStringDeferred = false;
    m_ownerString.clear();
    CBItem::unloadTransients();
}

namespace {

// Known classes are asked directly, and other objects through the key of the same name. joinedList
// calls this for both sides of each comparison.
QString sortNameOf(const CBManagedObject* item)
{
    if (auto* lookup = dynamic_cast<const CBLookupItem*>(item))
        return lookup->theSortName();
    if (auto* person = dynamic_cast<const CBPerson*>(item))
        return person->theSortName();
    return item->valueForKey(QStringLiteral("theSortName")).toString();
}

QString displayNameOf(const CBManagedObject* item)
{
    if (auto* lookup = dynamic_cast<const CBLookupItem*>(item))
        return lookup->DisplayName();
    if (auto* person = dynamic_cast<const CBPerson*>(item))
        return person->DisplayName();
    return item->valueForKey(QStringLiteral("DisplayName")).toString();
}

// Takes the list by value because it sorts its own copy. The order follows the sort names
// whichever text is printed, so tagsString and tagsStringSort list the tags in the same order.
// Items with equal sort names keep the order they came in.
QString joinedList(QList<CBManagedObject*> items, QString (*text)(const CBManagedObject*))
{
    std::stable_sort(items.begin(), items.end(), [](const CBManagedObject* a, const CBManagedObject* b) {
        return QString::localeAwareCompare(sortNameOf(a), sortNameOf(b)) < 0;
    });
    QStringList texts;
    for (const CBManagedObject* item : items) {
        const QString value = text(item);
        // Null texts are skipped, but an empty text still takes a place between separators.
        if (!value.isNull())
            texts.append(value);
    }
    return texts.join(QStringLiteral("; "));
}

} // namespace

QString CBCollectible::getLookupItemListString(const QList<CBManagedObject*>& items)
{
    return joinedList(items, displayNameOf);
}

QString CBCollectible::getLookupItemListStringSort(const QList<CBManagedObject*>& items)
{
    return joinedList(items, sortNameOf);
}

QString CBCollectible::tagsString() const
{
    return getLookupItemListString(objectsForKey(QStringLiteral("Tags")));
}

QString CBCollectible::tagsStringSort() const
{
    return getLookupItemListStringSort(objectsForKey(QStringLiteral("Tags")));
}

QString CBCollectible::personString(const QString& role, bool withSort) const
{
    // Both keys are built from the role: "Artist" reads the relationship "Artists" and, on each
    // entry, the key "ArtistPerson". A role that the entity does not have answers "".
    const QString relation = role + u's';
    if (!entity() || !entity()->relationshipNamed(relation))
        return QStringLiteral("");
    QList<CBManagedObject*> roles = objectsForKey(relation);
    // People appear by Rank, not by name. A missing rank reads as 0 and comes before positive
    // ranks, and equal ranks keep their order.
    std::stable_sort(roles.begin(), roles.end(), [](const CBManagedObject* a, const CBManagedObject* b) {
        return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
    });
    QStringList names;
    for (const CBManagedObject* roleObject : roles) {
        auto* person = dynamic_cast<CBPerson*>(CBObjectFromVariant(roleObject->valueForKey(role + QStringLiteral("Person"))));
        if (!person)
            continue;
        const QString name = withSort ? person->theSortName() : person->DisplayNameOrFirstLastName();
        if (!name.isNull())
            names.append(name);
    }
    return names.join(QStringLiteral("; "));
}

// ---- Field defaults, search text, comparison, copies ----

void CBCollectible::setFieldDefaults()
{
    if (const CBMetadataRegistry* registry = CBProduct::currentRegistry()) {
        for (const QString& recordKey : registry->fieldDefaultMetadata()) {
            const _CBFieldDefaultMetadata record = registry->fieldDefaultMetadataForKey(recordKey);
            if (record.attributeKey.isEmpty())
                continue;
            const CBRelationshipDescription* relationship = entity() ? entity()->relationshipNamed(record.attributeKey) : nullptr;
            if (relationship && relationship->isToMany()) {
                // A to-many relationship counts as filled as soon as it has one object, and then
                // the default is not added.
                if (!objectsForKey(record.attributeKey).isEmpty())
                    continue;
            } else {
                const QVariant value = valueForKey(record.attributeKey);
                // Numbers and texts alike count as empty when they read as 0.
                if (!CBIsNil(value) && !(value.canConvert<int>() && value.toInt() == 0)
                    && !CBIsObjectVariant(value))
                    continue;
                // A variant can be of the object kind and still hold null; such a relationship
                // counts as empty and gets the default.
                if (CBIsObjectVariant(value) && CBObjectFromVariant(value))
                    continue;
            }
            const QVariant preference = defaults().objectForKey(record.preferenceKey);
            if (CBIsNil(preference))
                continue;
            QVariant newValue = preference;
            if (!record.lookupEntityName.isEmpty()) {
                // For a lookup field the preference holds a name, which has to become an object of
                // the lookup entity before it can be assigned. An empty name or a failed lookup
                // leaves the field as it is.
                const QString name = preference.toString();
                if (name.isEmpty())
                    continue;
                CBManagedObject* lookup = CBItem::objectWithEntityName(record.lookupEntityName, QStringLiteral("DisplayName"),
                                                                       name, managedObjectContext());
                if (!lookup)
                    continue;
                newValue = CBVariant(lookup);
            }
            // The setter may be an operation ("setPrice:") or the setter of a class key or stored property.
            if (!record.setter.isEmpty() && CBSendSetter(this, record.setter, newValue))
                continue;
            // A to-many relationship gains the object as a member, while other fields are set as a
            // whole.
            if (relationship && relationship->isToMany() && CBIsObjectVariant(newValue))
                addObject(record.attributeKey, static_cast<CBManagedObject*>(CBObjectFromVariant(newValue)));
            else
                setValueForKey(newValue, record.attributeKey);
        }
    }
    // Runs after the registry's defaults, and also without a registry. loadTransients comes last
    // so that the cached owner name can reflect an owner assigned by a default.
    applyUserFieldDefaults();
    loadTransients();
}

void CBCollectible::updateSearchField()
{
    // A product class registers generateSearchField when it builds a search text of its own;
    // until then the stored text stays as it is.
    if (!respondsToSelector(QStringLiteral("generateSearchField"))) {
        CBDebugLog(QStringLiteral("No search text for %1").arg(className()));
        return;
    }
    // The set drops texts that occur twice. It has no fixed order, so the order of the lines in
    // the stored search text means nothing.
    QSet<QString> texts;
    if (const QString own = generateSearchField(); !own.isEmpty())
        texts.insert(own);
    for (const QString& text : userFieldSearchTexts()) {
        if (!text.isEmpty())
            texts.insert(text);
    }
    CBSearchString* search = SearchString();
    // The search text lives in an object of its own, made on first need. An item without a context
    // cannot have one inserted and is left without a search text.
    if (!search) {
        CBManagedObjectContext* context = managedObjectContext();
        search = context ? dynamic_cast<CBSearchString*>(context->insertNewObject(QStringLiteral("SearchString"))) : nullptr;
        if (!search)
            return;
        setSearchString(search);
    }
    search->setSearchString(QStringList(texts.begin(), texts.end()).join(u'\n'));
}

// Compares by the first sort column stored in the preferences. A null item sorts before this one,
// hence 1.
int CBCollectible::compare(const CBCollectible* other) const
{
    if (!other)
        return 1;
    QString key = defaults().objectForKey(kPreferencesListTableSortFormat.arg(1)).toString();
    // The preference may hold a column key rather than a property: "Title_columnKey" becomes
    // "Title".
    const QString suffix = QStringLiteral("_columnKey");
    if (key.contains(suffix))
        key.chop(suffix.size());
    // With no column or a custom order the items count as equal, so a stable sort leaves them
    // where they are.
    if (key.isEmpty() || key == u"custom")
        return 0;
    if (key == u"self")
        key = QStringLiteral("Title");
    auto compareValues = [](const QVariant& a, const QVariant& b) {
        // A missing value sorts before a present one, and two missing values are equal. Values
        // that QVariant cannot order against each other also end as equal below.
        if (CBIsNil(a) || CBIsNil(b))
            return CBIsNil(a) == CBIsNil(b) ? 0 : (CBIsNil(a) ? -1 : 1);
        const QPartialOrdering order = QVariant::compare(a, b);
        if (order == QPartialOrdering::Less)
            return -1;
        if (order == QPartialOrdering::Greater)
            return 1;
        return 0;
    };
    auto compareTexts = [](const QString& a, const QString& b) {
        const int order = a.compare(b);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    };
    const QVariant mine = valueForKeyPath(key);
    const QVariant theirs = other->valueForKeyPath(key);
    // A key the items cannot answer at all falls back to their titles.
    if (!mine.isValid() && !theirs.isValid())
        return compareTexts(Title(), other->Title());
    // One text is enough to compare both as texts: the number 10 against the text "9" gives -1,
    // because "1" comes before "9". The comparison is case-sensitive and ignores the locale.
    if (mine.typeId() == QMetaType::QString || theirs.typeId() == QMetaType::QString)
        return compareTexts(mine.toString(), theirs.toString());
    return compareValues(mine, theirs);
}

// Builds on CBItem::duplicate and then sets what a collectible adds. The steps depend on each
// other: the owner is set before loadTransients reads its name, and the user fields are copied
// before updateSearchField collects their texts. The source must not be null. Null is answered
// when the basic copy fails or is not a collectible.
CBCollectible* CBCollectible::duplicate(CBCollectible* source, CBManagedObjectContext* context)
{
    auto* copy = dynamic_cast<CBCollectible*>(CBItem::duplicate(source, context));
    if (!copy)
        return nullptr;
    copy->duplicateCovers();
    copy->setOwner(source->Owner());
    copy->setPurchaseDay(source->PurchaseDay());
    copy->setPurchaseMonth(source->PurchaseMonth());
    copy->setPurchaseYear(source->PurchaseYear());
    copy->setPurchasePrice(source->PurchasePrice());
    // The copy starts unlinked. With a null ID, isLinked answers false and shouldAskAboutLinking
    // answers true.
    copy->setTAVID(QString());
    copy->addTags(source->Tags());
    // The loans stay with the source: a loan belongs to one item only.
    copy->setLastLoan(nullptr);
    copy->loadTransients();
    source->copyUserFieldValuesTo(copy);
    // The search object that came with the copy is detached before it is deleted, so the copy does
    // not point to a deleted object. updateSearchField then finds none and inserts a new one where
    // the product builds a search text.
    if (CBSearchString* search = copy->SearchString()) {
        copy->setSearchString(nullptr);
        if (search->managedObjectContext())
            search->managedObjectContext()->deleteObject(search);
    }
    copy->updateSearchField();
    return copy;
}

// Makes the folder stand for this single item: it carries the item's ID, and the item is its only
// collectible. A null folder is ignored.
void CBCollectible::folderize(CBFolderNode* folder, const QStringList& structure)
{
    if (!folder)
        return;
    folder->setStructure(structure);
    folder->setIsCollectible(true);
    folder->setNeverShowBadge(true);
    folder->setFolderID(UniqueID());
    folder->setCollectibles({this});
    folder->setTheCollectible(this);
}

// ---- Supplied by the product ----

QString CBCollectible::generateSearchField() const { CBRaiseAbstractMethod("-[CBCollectible generateSearchField]"); }
// These base versions raise an exception instead of answering an empty value, so a product class
// lacking an override shows it at the first call.
QVariant CBCollectible::getImageKeywords() const { CBRaiseAbstractMethod("-[CBCollectible getImageKeywords]"); }
QVariant CBCollectible::getAdditionalKeywords() const { CBRaiseAbstractMethod("-[CBCollectible getAdditionalKeywords]"); }
QVariant CBCollectible::getImageParams() const { CBRaiseAbstractMethod("-[CBCollectible getImageParams]"); }
QVariant CBCollectible::getNotificationParams() const { CBRaiseAbstractMethod("-[CBCollectible getNotificationParams]"); }
QString CBCollectible::getBarcode() const { CBRaiseAbstractMethod("-[CBCollectible getBarcode]"); }
void CBCollectible::setBarcode(const QString&) { CBRaiseAbstractMethod("-[CBCollectible setBarcode:]"); }
QString CBCollectible::itemXPath() const { CBRaiseAbstractMethod("-[CBCollectible itemXPath]"); }
void CBCollectible::updateConflictWithSyncItemWithXML(const QString&)
{
    CBRaiseAbstractMethod("-[CBCollectible updateConflictWithSyncItemWithXML:]");
}

void CBCollectible::exportXMLToString(QString&, bool) const
{
    CBRaise(QStringLiteral("AbstractMethod"),
            QStringLiteral("!!!!!!!!!!!!!!!!!!!! %1 is an abstract method: %2")
                .arg(QStringLiteral("-[CBCollectible exportXMLToString:includeImageTimeStamps:]"), QStringLiteral("dit werkt niet")));
}

void CBCollectible::exportConnectXMLToString(QString&)
{
    CBRaise(QStringLiteral("AbstractMethod"),
            QStringLiteral("!!!!!!!!!!!!!!!!!!!! %1 is an abstract method: %2")
                .arg(QStringLiteral("-[CBCollectible exportConnectXMLToString:]"), QStringLiteral("dit werkt niet")));
}

// ---- Loans read from XML ----

CBLoan* CBCollectible::parseLoan(_xmlNode* loanElement)
{
    // When existing values are not to be overridden the loan is not read at all, and the caller
    // gets null, just as for a missing element or context.
    if (!loanElement || !shouldOverrideExistingValues())
        return nullptr;
    CBManagedObjectContext* context = managedObjectContext();
    if (!context)
        return nullptr;

    CBLoaner* loaner = nullptr;
    xmlNode* loanedTo = lastChild(loanElement, "loanedto");
    const QString loanerName = decodedTextOf(lastChild(loanedTo, "displayname"));
    // A null name means that the element is missing, and the loan then ends up without a loaner.
    // Otherwise the loaner is looked up by name and the rest of its details are read from the same
    // element.
    if (!loanerName.isNull()) {
        loaner = dynamic_cast<CBLoaner*>(
            CBItem::objectWithEntityName(QStringLiteral("Loaner"), QStringLiteral("DisplayName"), loanerName, context));
        if (loaner)
            loaner->parseLoaner(loanedTo);
    }

    auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context));
    if (!loan)
        return nullptr;
    const QString note = decodedTextOf(lastChild(loanElement, "loannotes"));
    if (!note.isNull())
        loan->setNote(note);
    const QString title = decodedTextOf(lastChild(lastChild(loanElement, "title"), "displayname"));
    if (!title.isNull())
        loan->setTitle(title);

    // Answers an invalid date when the element is missing. The checks below then leave the loan's
    // own date untouched instead of setting an invalid one.
    auto dateOf = [loanElement](const char* name) {
        xmlNode* node = lastChild(loanElement, name);
        if (!node)
            return QDateTime();
        return CBLoan::dateFromParts(decodedTextOf(lastChild(node, "year")), decodedTextOf(lastChild(node, "month")),
                                     decodedTextOf(lastChild(node, "day")));
    };
    if (const QDateTime date = dateOf("loandate"); date.isValid())
        loan->setLoanDate(date);
    if (const QDateTime date = dateOf("duedate"); date.isValid())
        loan->setDueDate(date);
    if (const QDateTime date = dateOf("returndate"); date.isValid())
        loan->setReturnDate(date);

    // Sets null when the XML named no loaner. Loaner and dates are in place before the loan is
    // attached to the item, so isReturned below judges the loan as it was read.
    loan->setLoaner(loaner);
    // A loan that came back is history, not the loan in progress.
    if (!loan->isReturned())
        setLastLoan(loan);
    // The history receives returned loans and the loan in progress alike, so the latter is
    // reachable both here and as the last loan.
    addLoanHistoryObject(loan);
    loan->loadTransients();
    return loan;
}

// Ties names to methods for access by key and by selector. The names are plain strings, used for
// instance by preferences and key paths, so renaming one here breaks those uses without a compile
// error. Text such as titleString can also be written by key, because a setter is registered with
// it.
CB_REGISTER_CLASS(CBCollectible, CBItem)
{
    // The static_cast does no check, so this is meant for objects reached through this class's own
    // registration.
    auto constSelf = [](const CBObject* o) { return static_cast<const CBCollectible*>(o); };
    cls.addKey(QStringLiteral("titleString"), &CBCollectible::titleString, &CBCollectible::setTitleString);
    cls.addKey(QStringLiteral("titleForSorting"), &CBCollectible::titleForSorting);
    cls.addKey(QStringLiteral("theSortTitle"), &CBCollectible::theSortTitle);
    cls.addKey(QStringLiteral("firstLetter"), &CBCollectible::firstLetter);
    cls.addKey(QStringLiteral("alphabetBarFirstLetter"), &CBCollectible::alphabetBarFirstLetter);
    cls.addKey(QStringLiteral("TitleFirstLetter"), &CBCollectible::TitleFirstLetter);
    cls.addKey(QStringLiteral("dynamicFirstLetter"), &CBCollectible::dynamicFirstLetter);
    cls.addKey(QStringLiteral("collectionStatusString"), &CBCollectible::collectionStatusString);
    cls.addKey(QStringLiteral("outlineTitle"), &CBCollectible::outlineTitle);
    cls.addKey(QStringLiteral("undoString"), &CBCollectible::undoString);
    cls.addKey(QStringLiteral("lastEditDateString"), &CBCollectible::lastEditDateString);
    cls.addKey(QStringLiteral("tavID"), &CBCollectible::tavID);
    cls.addKey(QStringLiteral("checkedTavID"), &CBCollectible::checkedTavID);
    cls.addKey(QStringLiteral("purchaseDateString"), &CBCollectible::purchaseDateString);
    cls.addKey(QStringLiteral("purchaseDateSortString"), &CBCollectible::purchaseDateSortString);
    cls.addKey(QStringLiteral("tagsString"), &CBCollectible::tagsString);
    cls.addKey(QStringLiteral("tagsStringSort"), &CBCollectible::tagsStringSort);
    cls.addKey(QStringLiteral("isLinked"), &CBCollectible::isLinked);
    cls.addKey(QStringLiteral("isUntitled"), &CBCollectible::isUntitled);
    // The list's tree: a level without children of its own (a sub-track) answers none here, and
    // never inherits its parent's, which would make it its own parent's children.
    cls.addKey(QStringLiteral("children"), &CBCollectible::children);
    cls.addKey(QStringLiteral("childrenCount"), &CBCollectible::childrenCount);
    cls.addKey(QStringLiteral("isLeafNode"), &CBCollectible::isLeafNode);
    // An invalid date is nil here; the member form would answer it as a value.
    cls.addKey(QStringLiteral("purchaseDate"), [constSelf](const CBObject* o) {
        const QDateTime date = constSelf(o)->purchaseDate();
        return date.isValid() ? QVariant(date) : QVariant();
    });
    cls.addKey(QStringLiteral("ownerString"), &CBCollectible::ownerString, &CBCollectible::setOwnerString);
    // The image views cache each picture by imageUID, which changes with the front cover.
    cls.addKey(QStringLiteral("imageUID"), &CBCollectible::imageUID);
    cls.addKey(QStringLiteral("imageRepresentationType"),
               [](const CBObject*) { return QVariant(QStringLiteral("IKImageBrowserNSImageRepresentationType")); });

    cls.addOperation(QStringLiteral("autoSetUniqueID"), &CBCollectible::autoSetUniqueID);
    cls.addOperation(QStringLiteral("autoSetIncrementedIndex"), &CBCollectible::autoSetIncrementedIndex);
    cls.addOperation(QStringLiteral("decreaseIndexNumber"), &CBCollectible::decreaseIndexNumber);
    cls.addOperation(QStringLiteral("updateLastEditDate"), &CBCollectible::updateLastEditDate);
    cls.addOperation(QStringLiteral("neverAskAboutLinking"), &CBCollectible::neverAskAboutLinking);
    cls.addOperation(QStringLiteral("clearTavID"), &CBCollectible::clearTavID);
    cls.addOperation(QStringLiteral("unlink"), &CBCollectible::unlink);
    cls.addOperation(QStringLiteral("setFieldDefaults"), &CBCollectible::setFieldDefaults);
    cls.addOperation(QStringLiteral("updateSearchField"), &CBCollectible::updateSearchField);
    CBCollectible::registerLoadingOperations(cls);
    CBCollectible::registerXMLOperations(cls);
    // A colon stands for an argument, as in setter names such as "setPrice:"; personString, with
    // two arguments, has two colons.
    cls.addOperation(QStringLiteral("setCurrentDateToField:"), &CBCollectible::setCurrentDateToField);
    cls.addOperation(QStringLiteral("personString:withSort:"), &CBCollectible::personString);
    CBCollectible::registerSyncOperations(cls);
}
