// The application delegate's share of the folder tree: the alphabet-bar and first-letter
// predicates, and taking a removed user field out of the stored column, sort-field and
// folder-group sets. The sets are the main window's classes, reached here by class name through
// their keyed archives and keys.

#include "shell/CBApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBPropertyList.h"
#include "shell/CBMainWindowAccess.h"
#include "store/CBPredicate.h"

#include <memory>

namespace {

// Unarchived objects belong to whoever unarchived them: these go when the scope ends.
struct OwnedObjects
{
    // Add each pointer once and do not copy the struct: the destructor deletes every entry, so a
    // second copy of a pointer would be freed twice.
    QList<CBObject*> objects;
    ~OwnedObjects() { qDeleteAll(objects); }
};

} // namespace

// ---- Alphabet bar and first-letter folders ----

std::shared_ptr<const CBPredicate> CBApplicationDelegate::getAlphabetBarPredicate() const
{
    // The selection is a character code. Zero, which also stands in when there is no main window,
    // and negative values give a null predicate instead of one that matches nothing.
    const int selection = mainWindowAccess() ? mainWindowAccess()->currentAlphabetSelection() : 0;
    if (selection < 1)
        return nullptr;
    if (selection == '#') {
        // Any of the item's letters (";"-joined) that is not a letter, the first one included.
        return CBPredicate::predicateWithFormat(QStringLiteral("(dynamicFirstLetter MATCHES %@)"),
                                                {QStringLiteral("[^a-zA-Z].*|.*;[^a-zA-Z].*")});
    }
    // The code must fit one UTF-16 unit. Code 65 gives "A", and the predicate then looks for "a"
    // or "A" anywhere in the joined letters, so an item is found by its later letters too.
    const QString letter = QString(QChar(char32_t(selection)));
    return CBPredicate::predicateWithFormat(QStringLiteral("(dynamicFirstLetter CONTAINS %@) OR (dynamicFirstLetter CONTAINS %@)"),
                                            {letter.toLower(), letter.toUpper()});
}

std::shared_ptr<const CBPredicate> CBApplicationDelegate::getFolderFirstLetterPredicate(const QString& letter,
                                                                                        const QString&) const
{
    if (letter.isEmpty())
        return nullptr;
    const QString matches = QStringLiteral("(folderSortName MATCHES %@)");
    // The three special keys overlap. A name starting with 7 matches both "#" and "0-9", and one
    // starting with a bracket matches both "#" and the quote key. Each pattern needs a first
    // character, so an empty sort name matches none of them.
    if (letter == u"#")
        return CBPredicate::predicateWithFormat(matches, {QStringLiteral("[^a-zA-Z].*")});
    if (letter == u"\"")
        return CBPredicate::predicateWithFormat(matches, {QStringLiteral("^[^a-zA-Z0-9].*")});
    if (letter == u"0-9")
        return CBPredicate::predicateWithFormat(matches, {QStringLiteral("^[0-9].*")});
    // Any other text is used as a prefix, so a string of several characters works as well as a
    // single letter.
    return CBPredicate::predicateWithFormat(
        QStringLiteral("(folderSortName BEGINSWITH[c] %@) OR (folderSortName BEGINSWITH[c] %@)"),
        {letter.toLower(), letter.toUpper()});
}

void CBApplicationDelegate::setAlphabetBarCollectibles(const QList<CBObject*>& items) const
{
    if (mainWindowAccess())
        mainWindowAccess()->setAlphabetBarCollectibles(items);
}

// ---- Removing a user-defined field ----

void CBApplicationDelegate::removeUserDefinedField(CBUserDefinedField* field)
{
    if (!field)
        return;
    // With a document state the removal goes through it. Without one, the field clears its own
    // lookup items.
    if (CBDocumentState* state = mainDocumentState())
        state->removeUserDefinedField(field);
    else
        field->removeUserDefinedLookupItems();
    // The stored sets are cleaned last and still read the field's MetaKey and FieldName, so the
    // field object must outlive the removal above.
    removeFieldFromColumnSets(field, 0);
    removeFieldFromSortSets(field, 0);
    removeFieldFromFolderSets(field, 0);
}

void CBApplicationDelegate::removeFieldFromColumnSets(const CBUserDefinedField* field, int)
{
    removeFieldFromSet(field, preferencesColumnsSet());
}

void CBApplicationDelegate::removeFieldFromSortSets(const CBUserDefinedField* field, int)
{
    removeFieldFromSet(field, preferencesSortFieldSet());
}

void CBApplicationDelegate::removeFieldFromSet(const CBUserDefinedField* field, const QString& prefKey)
{
    if (!field)
        return;
    // The preference maps a set's key to its archived bytes. With nothing stored the method
    // returns without writing an empty map.
    const QVariantMap stored = applicationPreferenceForKey(prefKey).toMap();
    if (stored.isEmpty())
        return;
    QVariantMap rewritten;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Declared inside the loop so that each set is freed at the end of its own pass, after it
        // has been archived again.
        OwnedObjects owned;
        CBObject* set = CBObjectFromVariant(CBKeyedUnarchiver::unarchivedData(it.value().toByteArray()));
        if (set)
            owned.objects.append(set);
        const QString uuid = set ? set->valueForKey(QStringLiteral("UUID")).toString() : QString();
        QByteArray archived;
        // A set is edited only if it decoded, has a UUID and knows the selector. If one of these
        // fails, archived stays empty and the original bytes are kept.
        if (set && !uuid.isEmpty() && set->respondsToSelector(QStringLiteral("removeColumnForKey:"))) {
            set->performSelector(QStringLiteral("removeColumnForKey:"), {field->MetaKey()});
            archived = CBKeyedArchiver::archivedData(CBVariant(set));
        }
        if (archived.isEmpty()) {
            // Not a set this program can read: dropping it would lose the user's work.
            CBDebugLog(QStringLiteral("Set %1 under %2 kept as it was").arg(it.key(), prefKey));
            rewritten.insert(it.key(), it.value());
        } else {
            // An edited set is filed under its own UUID, whatever key it had before: one stored
            // under "old" with UUID "A1" returns as "A1". Sets kept unread retain their old key.
            rewritten.insert(uuid, archived);
        }
    }
    // The whole map replaces the stored one, so each entry must have been carried over by one of
    // the two branches above.
    setApplicationPreference(rewritten, prefKey);
}

void CBApplicationDelegate::removeFieldFromFolderSets(const CBUserDefinedField* field, int)
{
    if (!field)
        return;
    const QString key = preferencesFolderGroupSets();
    const QVariant stored = applicationPreferenceForKey(key);
    // Folder groups are one archive holding a list, unlike the map of archives used for columns
    // and sort fields. Any other stored type is left alone.
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    const QVariant sets = CBKeyedUnarchiver::unarchivedData(stored.toByteArray());
    if (CBIsNil(sets))
        return;
    // The list in sets holds these same pointers, so owned must live until the final archivedData
    // call has read them.
    OwnedObjects owned;
    for (const QVariant& value : sets.toList())
        if (CBObject* set = CBObjectFromVariant(value))
            owned.objects.append(set);
    // A set that does not read back would be left out of the archive written again: keep it all.
    const std::optional<QVariant> archived = CBPropertyList::fromXml(stored.toByteArray());
    // The raw property list gives the expected count. With three archived entries and only two
    // objects read back, the method returns and the stored data keeps all three.
    if (!archived || archived->toList().size() != owned.objects.size()) {
        CBDebugLog(QStringLiteral("Folder group sets under %1 kept as they were").arg(key));
        return;
    }
    const QString metaKey = field->MetaKey();
    const QString name = field->FieldName();
    for (CBObject* set : owned.objects) {
        QVariantList kept;
        for (const QVariant& value : set->valueForKey(QStringLiteral("selectedFolders")).toList()) {
            const CBObject* group = CBObjectFromVariant(value);
            const QString folderKey = group ? group->valueForKey(QStringLiteral("folderKey")).toString() : QString();
            const QString displayName = group ? group->valueForKey(QStringLiteral("displayName")).toString() : QString();
            // The empty checks matter: without them a field with no meta key would match each
            // group that has no folderKey. A field named "Shelf" also matches a group displayed as
            // "Shelf", even when its folderKey differs.
            const bool ofField = (!metaKey.isEmpty() && folderKey == metaKey)
                                 || (!name.isEmpty() && (folderKey == name || displayName == name));
            // An entry that does not hold an object is dropped along with the field's own groups.
            if (group && !ofField)
                kept.append(value);
        }
        // This changes the object that sets also points to, which is how the shortened folder list
        // gets into the archive written below.
        set->setValueForKey(kept, QStringLiteral("selectedFolders"));
    }
    setApplicationPreference(CBKeyedArchiver::archivedData(sets), key);
}
