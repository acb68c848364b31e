/*
 * Turns folder group sets into a keyed archive in the preferences and back. storeSets archives the
 * whole list, which encodes each set and its levels; storedSets decodes it and hands the sets to
 * the caller. While decoding, each level is checked against the folder records of the application
 * delegate, so labels are current and levels without a record disappear.
 */
#include "mainwindow/CBFolderGroupSet.h"

#include "foundation/CBMetadataTypes.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "shell/CBApplicationDelegate.h"

using namespace CBMainWindowSupport;

namespace {

// These strings name both the key-value properties and the fields in the archive. Changing one
// makes that field unreadable in archives already stored.
const QString kDisplayName = QStringLiteral("displayName");
const QString kGroupName = QStringLiteral("groupName");
const QString kFolderKey = QStringLiteral("folderKey");
const QString kSelectedFolders = QStringLiteral("selectedFolders");
const QString kFolderSetName = QStringLiteral("folderSetName");
const QString kUUID = QStringLiteral("UUID");

// Without a delegate this is the null record, so decoding needs the delegate in place: otherwise
// labels stay empty and sets lose their levels.
_CBFolderMetadata folderRecordForKey(const QString& key)
{
    CBApplicationDelegate* d = applicationDelegate();
    return d ? d->folderMetadataForKey(key) : CBFolderMetadataNull;
}

} // namespace

// ---- Levels ----

CB_REGISTER_CLASS(CBFolderGroup, CBObject)
{
    using T = CBFolderGroup;
    cls.addKey(kDisplayName, &T::getDisplayName, &T::setDisplayName);
    cls.addKey(QStringLiteral("getDisplayName"), &T::getDisplayName);
    cls.addKey(kFolderKey, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->folderKey()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setFolderKey(v.toString()); });
    cls.addKey(kGroupName, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->groupName()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setGroupName(v.toString()); });
}

CBFolderGroupPtr CBFolderGroup::folderGroupWithKey(const QString& key)
{
    auto group = std::make_shared<CBFolderGroup>();
    if (applicationDelegate()) {
        // The display name doubles as folder key while the original key is kept as group name.
        // Records are later looked up by either one: the label by group name, the check for
        // dropped levels by folder key.
        const QString name = folderRecordForKey(key).displayName;
        group->m_displayName = name;
        group->m_folderKey = name;
        group->m_groupName = key;
    }
    return group;
}

void CBFolderGroup::encodeWithCoder(CBKeyedArchiver& coder) const
{
    coder.encodeValue(m_displayName, kDisplayName);
    coder.encodeValue(m_groupName, kGroupName);
    coder.encodeValue(m_folderKey, kFolderKey);
}

void CBFolderGroup::initWithCoder(const CBKeyedUnarchiver& coder)
{
    // The display name is only the fallback and is replaced at once when the archive holds a
    // folder key that is not empty.
    m_folderKey = coder.decodeString(kDisplayName);
    const QString folderKey = coder.decodeString(kFolderKey);
    if (!folderKey.isEmpty())
        m_folderKey = folderKey;
    m_groupName = coder.decodeString(kGroupName);
    // The label the user sees now: a field renamed since shows its new name.
    const _CBFolderMetadata record = folderRecordForKey(m_groupName);
    m_displayName = record.displayName;
    // A record tied to a metadata field takes that field's present name as label; an empty name
    // leaves the record's display name in place.
    if (CBApplicationDelegate* d = applicationDelegate(); d && !record.metadataKey.isEmpty()) {
        const QString label = d->fieldNameMetadataForMetaDataKey(record.metadataKey).fieldName;
        if (!label.isEmpty())
            m_displayName = label;
    }
}

// ---- Sets ----

CB_REGISTER_CLASS(CBFolderGroupSet, CBObject)
{
    using T = CBFolderGroupSet;
    cls.addKey(
        kSelectedFolders,
        [](const CBObject* o) {
            QVariantList levels;
            // Readers get the level objects themselves, not copies; the set goes on sharing their
            // ownership.
            for (const CBFolderGroupPtr& group : static_cast<const T*>(o)->selectedFolders())
                levels.append(CBVariant(group.get()));
            return QVariant(levels);
        },
        // Reorders or drops the set's own levels; a level it does not hold is ignored.
        [](CBObject* o, const QVariant& value) {
            auto* set = static_cast<T*>(o);
            // Incoming objects are matched by identity and only the set's own shared pointers are
            // kept, so no second owner is made from a raw pointer. For a set A, B, C the value C,
            // A, C gives C, A.
            QList<CBFolderGroupPtr> kept;
            for (const QVariant& level : value.toList())
                for (const CBFolderGroupPtr& group : set->selectedFolders())
                    if (group.get() == CBObjectFromVariant(level) && !kept.contains(group))
                        kept.append(group);
            set->setSelectedFolders(kept);
        });
    cls.addKey(kFolderSetName, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->folderSetName()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setFolderSetName(v.toString()); });
    cls.addKey(kUUID, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->UUID()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setUUID(v.toString()); });
}

CBFolderGroupSet::CBFolderGroupSet() : m_folderSetName(QStringLiteral("New Group")), m_uuid(CBString::UUID()) {}

std::unique_ptr<CBFolderGroupSet> CBFolderGroupSet::initWithFolderGroupSet(const CBFolderGroupSet& source)
{
    auto copy = std::make_unique<CBFolderGroupSet>();
    copy->m_folderSetName = QStringLiteral("%1 copy").arg(source.m_folderSetName);
    // Only the list is copied, the levels in it are shared. Adding, removing or moving levels in
    // one set leaves the other alone, but a change to a level object shows in both.
    copy->m_selectedFolders = source.m_selectedFolders;
    // The constructor has already made a UUID; it is cleared so that encodeWithCoder gives the
    // copy one when it is first stored.
    copy->m_uuid.clear();
    return copy;
}

QStringList CBFolderGroupSet::folderKeys() const
{
    QStringList keys;
    for (const CBFolderGroupPtr& group : m_selectedFolders)
        keys.append(group->folderKey());
    return keys;
}

void CBFolderGroupSet::encodeWithCoder(CBKeyedArchiver& coder) const
{
    // m_uuid is mutable for this line: archiving is const, yet the UUID must stay with the set so
    // that later archives and the current-set preference name the same one.
    if (m_uuid.isEmpty())
        m_uuid = CBString::UUID();
    QVariantList levels;
    for (const CBFolderGroupPtr& group : m_selectedFolders)
        levels.append(CBVariant(group.get()));
    coder.encodeValue(levels, kSelectedFolders);
    coder.encodeValue(m_folderSetName, kFolderSetName);
    coder.encodeValue(m_uuid, kUUID);
}

void CBFolderGroupSet::initWithCoder(const CBKeyedUnarchiver& coder)
{
    // An archive without a name keeps the constructor's "New Group".
    if (coder.containsValueForKey(kFolderSetName))
        m_folderSetName = coder.decodeString(kFolderSetName);
    m_selectedFolders.clear();
    // Decoded objects belong to this method: a level passes to a shared pointer, anything else is
    // deleted. Deleting null is harmless when a value holds no object.
    for (const QVariant& value : coder.decodeValue(kSelectedFolders).toList()) {
        CBObject* object = CBObjectFromVariant(value);
        if (auto* group = dynamic_cast<CBFolderGroup*>(object))
            m_selectedFolders.append(CBFolderGroupPtr(group));
        else
            delete object;
    }
    const QString uuid = coder.decodeString(kUUID);
    // A UUID made here is not written back, so an archive without one yields a different UUID at
    // each reading until the set is stored.
    m_uuid = uuid.isEmpty() ? CBString::UUID() : uuid;
    m_selectedFolders.removeIf([](const CBFolderGroupPtr& group) { return CBFolderMetadataIsNull(folderRecordForKey(group->folderKey())); });
}

QString CBFolderGroupSet::preferenceKeyForTreeType(int treeType)
{
    // Tree type 0 has the plain key without a number; other types put their number into the
    // format.
    return treeType == 0 ? kPreferencesFolderGroupSets : kPreferencesFolderGroupSetsFormat.arg(treeType);
}

std::vector<std::unique_ptr<CBFolderGroupSet>> CBFolderGroupSet::storedSets(const QString& key, const CBDocument* document)
{
    std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
    const QVariant stored = applicationPreference(key, document);
    if (stored.typeId() != QMetaType::QByteArray)
        return sets;
    // As with the levels, each decoded object is either taken over by a unique pointer or deleted.
    for (const QVariant& value : CBKeyedUnarchiver::unarchivedData(stored.toByteArray()).toList()) {
        CBObject* object = CBObjectFromVariant(value);
        if (auto* set = dynamic_cast<CBFolderGroupSet*>(object))
            sets.emplace_back(set);
        else
            delete object;
    }
    return sets;
}

void CBFolderGroupSet::storeSets(const std::vector<std::unique_ptr<CBFolderGroupSet>>& sets, const QString& key,
                                 CBDocument* document)
{
    // The list holds bare pointers, so the sets must outlive the archiving below. The result
    // replaces all sets under the key, and an empty vector is stored as an archive of an empty
    // list.
    QVariantList list;
    for (const auto& set : sets)
        list.append(CBVariant(set.get()));
    setApplicationPreference(CBKeyedArchiver::archivedData(list), key, document);
}
