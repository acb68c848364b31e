/*
 * Answers which record class the values of a named pick list have, and uses that answer to find or
 * make a value in a database's list. The rows come from initLists when the single shared manager
 * is built, and setLists can replace them later. itemWithName ties the parts together: it gets the
 * list from the database, looks for the name there, and only for a new value consults the registry
 * row and the archive factory for its class. The manager keeps no values itself; they live in the
 * lists of the database passed in.
 */
#include "olddb/CBOldListManager.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldLookupList.h"

#include "platform/CBObject.h"

CBOldListManager& CBOldListManager::listManager()
{
    // A function-local static is built on the first call, and the language guarantees that
    // concurrent first calls build it once.
    static CBOldListManager manager;
    return manager;
}

CBOldListManager::CBOldListManager()
    : m_lists(initLists())
{
}

// Each row gives the name, field tag, category and item class, in the member order of
// CBOldListInfo. Name and field tag can't be derived from one another: "composers" has the tag
// "composers", "conductors" has "conductor" and "loaners" has "loanedto".
QList<CBOldListInfo> CBOldListManager::initLists()
{
    const QString person = QStringLiteral("CBOldPersonLookupItem");
    const QString sortable = QStringLiteral("CBOldSortableLookupItem");
    const QString plain = QStringLiteral("CBOldLookupItem");
    const QString musician = QStringLiteral("CBOldMusicianLookupItem");
    const QString main = QStringLiteral("Main");
    const QString people = QStringLiteral("People");
    const QString personal = QStringLiteral("Personal");
    const QString details = QStringLiteral("Details");
    return {
        {QStringLiteral("artists"), QStringLiteral("artists"), main, person},
        {QStringLiteral("composers"), QStringLiteral("composers"), main, person},
        {QStringLiteral("compositions"), QStringLiteral("composition"), main, sortable},
        {QStringLiteral("conductors"), QStringLiteral("conductor"), main, person},
        {QStringLiteral("orchestras"), QStringLiteral("orchestra"), main, sortable},
        {QStringLiteral("chorusus"), QStringLiteral("chorus"), main, sortable},
        {QStringLiteral("formats"), QStringLiteral("format"), main, sortable},
        {QStringLiteral("genres"), QStringLiteral("genres"), main, sortable},
        {QStringLiteral("labels"), QStringLiteral("label"), main, sortable},
        {QStringLiteral("packagings"), QStringLiteral("packaging"), main, sortable},
        {QStringLiteral("years"), QString(), main, plain},
        {QStringLiteral("producers"), QStringLiteral("Producer"), people, person},
        {QStringLiteral("engineers"), QStringLiteral("Engineer"), people, person},
        {QStringLiteral("musicians"), QStringLiteral("musicians"), people, musician},
        {QStringLiteral("songwriters"), QStringLiteral("Songwriter"), people, person},
        {QStringLiteral("usercredits1"), QStringLiteral("User Credit 1"), people, person},
        {QStringLiteral("usercredits2"), QStringLiteral("User Credit 2"), people, person},
        {QStringLiteral("condition"), QStringLiteral("condition"), personal, sortable},
        {QStringLiteral("albumlookups1"), QStringLiteral("albumlookup1"), personal, sortable},
        {QStringLiteral("albumlookups2"), QStringLiteral("albumlookup2"), personal, sortable},
        {QStringLiteral("loaners"), QStringLiteral("loanedto"), personal, person},
        {QStringLiteral("locations"), QStringLiteral("location"), personal, sortable},
        {QStringLiteral("owners"), QStringLiteral("owner"), personal, person},
        {QStringLiteral("stores"), QStringLiteral("store"), personal, sortable},
        {QStringLiteral("tracklookups1"), QStringLiteral("tracklookup1"), personal, sortable},
        {QStringLiteral("tags"), QStringLiteral("tags"), personal, plain},
        {QStringLiteral("countries"), QStringLiteral("country"), details, sortable},
        {QStringLiteral("extras"), QStringLiteral("extras"), details, sortable},
        {QStringLiteral("instruments"), QString(), details, sortable},
        {QStringLiteral("sounds"), QStringLiteral("sounds"), details, sortable},
        {QStringLiteral("spars"), QStringLiteral("spars"), details, plain},
        {QStringLiteral("studios"), QStringLiteral("studio"), details, sortable},
    };
}

// Compares names exactly, case included, and stops at the first match, so a second row of the same
// name is never reached. The pointer leads into m_lists and must not be kept across a call to
// setLists.
const CBOldListInfo* CBOldListManager::infoForList(const QString& listName) const
{
    for (const CBOldListInfo& info : m_lists) {
        if (info.name == listName)
            return &info;
    }
    return nullptr;
}

const CBOldListInfo& CBOldListManager::requireInfoForList(const QString& listName) const
{
    if (const CBOldListInfo* info = infoForList(listName))
        return *info;
    throw CBException(QStringLiteral("NSInternalInconsistencyException"),
                      QStringLiteral("No CBListInfo found for named '%1'").arg(listName));
}

// An existing value is returned as it is, whatever its class; the registry's item class matters
// only for a value made here.
std::shared_ptr<CBOldDatabaseObject> CBOldListManager::itemWithName(const QString& itemName, const QString& listName,
                                                                    CBOldDatabase& root) const
{
    // The list is fetched before the name is tested, so an empty name still goes through
    // autoCreatedLookupList.
    const std::shared_ptr<CBOldLookupList> list = root.autoCreatedLookupList(listName);
    if (itemName.isEmpty())
        return nullptr;
    if (auto existing = list->objectForName(itemName))
        return existing;
    const CBOldListInfo& info = requireInfoForList(listName);
    const CBOldArchivable::Factory factory = CBOldArchivable::factoryForClass(info.itemClass);
    // The cast turns a factory product that is not a lookup item into null, so an unregistered
    // class and an unsuitable one both end in the exception below.
    auto value = factory ? std::dynamic_pointer_cast<CBOldLookupItem>(factory()) : nullptr;
    if (!value) {
        throw CBException(QStringLiteral("NSInternalInconsistencyException"),
                          QStringLiteral("no value class %1 for list %2").arg(info.itemClass, listName));
    }
    // The new value gets its ID and name before it joins the list, so addItem receives a finished
    // record.
    value->setOID(CBOldDatabase::nextUniqueID());
    value->setDisplayName(itemName);
    list->addItem(value);
    return value;
}

// The casts accept derived classes: a CBOldMusicianLookupItem passes for "CBOldPersonLookupItem",
// but a plain CBOldLookupItem does not.
bool CBOldListManager::valueIsOfItemClass(const CBOldDatabaseObject& value, const QString& itemClass)
{
    if (itemClass == QLatin1String("CBOldMusicianLookupItem"))
        return dynamic_cast<const CBOldMusicianLookupItem*>(&value);
    if (itemClass == QLatin1String("CBOldPersonLookupItem"))
        return dynamic_cast<const CBOldPersonLookupItem*>(&value);
    if (itemClass == QLatin1String("CBOldURLLookupItem"))
        return dynamic_cast<const CBOldURLLookupItem*>(&value);
    if (itemClass == QLatin1String("CBOldSortableLookupItem"))
        return dynamic_cast<const CBOldSortableLookupItem*>(&value);
    if (itemClass == QLatin1String("CBOldLookupItem"))
        return dynamic_cast<const CBOldLookupItem*>(&value);
    // A class name not handled above has no cast to test with, so here only the value's own class
    // name matches, not a derived one.
    return value.className() == itemClass;
}
