#pragma once

// Base of every numbered stored object and of the name companions. Its number lives on the
// identity companion, so that every entity's table stays free of it.
//
// Optional operations. Some operations are called by the base (and by tables that name them by
// text) only when the object's class offers them: "updateSortName" (find-or-create),
// "autoSetIncrementedIndex" and "setConnectHash:" (duplicate), "updateSearchField". A subclass
// offers one by registering it in its class record, e.g.
//     CB_REGISTER_CLASS(CBLookupItem, CBItem) { cls.addOperation("updateSortName", ...); }
// and the base asks respondsToSelector() and runs it with performSelector(). Keys the base reads
// only when present ("CollectionStatus", "ConnectHash", "Index") count as present when the class
// record has the key or the entity has the property. The hooks every item has (loadTransients,
// toXML, ...) are plain virtual functions, also registered by selector text for the tables.

#include "store/CBStoredAccessors.h"

#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

class CBManagedObjectContext;
class CBSortDescriptor;
class CBUserDefinedField;
class CBUserDefinedLookupItem;
class CBUserDefinedValue;
struct _CBXMLParsingMetadata;
struct _xmlNode;

CB_STORED_DECLARE(CBItemDelegate)
CB_STORED_DECLARE(CBItem)

// A validation failure for the user: domain "Stashworks", a code and a sentence to show.
struct CBValidationError
{
    QString domain;
    int code = 0;
    QString localizedDescription;
};

class CBItem : public CBManagedObject
{
    CB_OBJECT(CBItem)
public:
    CBItem();
    ~CBItem() override;

    CB_TO_ONE(CBItemDelegate, ItemDelegate)

    // ---- Identity ----

    // The companion's number; 0 when none is assigned or there is no companion.
    qint64 UniqueID() const;
    // UniqueID() of each item, the stored items' numbers read together from what the store keeps
    // beside them rather than from each companion.
    static std::vector<qint64> uniqueIDsOf(const QList<CBItem*>& items);
    // Creates the companion first when the entity has one and it is missing.
    void setUniqueID(qint64 uniqueID);
    // Gives the item the next number of its entity unless it already has one (1 or more).
    // Entities without an ItemDelegate relationship (the companions) are never numbered.
    // Runs under uniqueIDLock(); the last number given out per store and entity is cached, so only
    // the first number of an entity costs a fetch. Factories and loaders call it on new objects;
    // collectibles add their cloud identity.
    virtual void autoSetUniqueID();
    // The one lock of the process under which unique numbers are drawn: those of stored items and
    // those of user-defined fields. It exists before any collection is open and serves background
    // work too. Recursive: a holder may draw a number while it holds it.
    static std::recursive_mutex& uniqueIDLock();
    // Forgets every cached number. Called when a collection is opened.
    static void resetUniqueIDCache();
    // Ascending on "UniqueID".
    static const CBSortDescriptor& uniqueIDSort();

    // Raw stored credit role number (no announcement, no undo); 0 for entities without RoleID.
    int RoleID() const;
    void setRoleID(int roleID);

    // ---- Factories (all return nullptr for an unknown or abstract entity or a null context) ----

    // A new object with a unique number.
    static CBManagedObject* newObjectWithEntityName(const QString& entityName, CBManagedObjectContext* context);
    // The same with its DisplayName set when the name is not null; no sort name is computed.
    static CBManagedObject* newObjectWithEntityName(const QString& entityName, const QString& displayName,
                                                    CBManagedObjectContext* context);
    // The object whose properties equal every given value exactly (case and accents count), else
    // a new one holding them. Keys are key paths; a key of one part is set raw on the new object,
    // of two parts on the object under the first part, longer ones are not set. Nullptr for an
    // empty map, a nil value, or a key path the entity cannot answer. Of several matches the one
    // stored last (highest store key; unsaved ones after stored ones, in insertion order).
    static CBManagedObject* objectWithEntityName(const QString& entityName, const QVariantMap& propertyValues,
                                                 CBManagedObjectContext* context);
    // The object whose name companion ("Delegate") has `property` equal to `value`, else a new
    // one (set through the object's own accessor when it has one, else on the companion).
    // *didAdd tells whether it was inserted; it is left alone when the answer is nullptr (a null
    // name, property or context, a nil value, or an entity without a companion holding the
    // property). An empty text is a value. Several matches: as above.
    static CBManagedObject* objectWithEntityName(const QString& entityName, const QString& property,
                                                 const QVariant& value, CBManagedObjectContext* context,
                                                 bool* didAdd = nullptr);

    // Whether another object of the entity has that display name (the object numbered
    // `uniqueID` itself does not count). `isAdding` is not used.
    static bool itemDoesExist(const QString& entityName, const QString& displayName, qint64 uniqueID,
                              CBManagedObjectContext* context, bool isAdding);
    // The same among the user pick-list values of one user field (its meta key).
    static bool udfItemDoesExist(const QString& displayName, qint64 uniqueID, const QString& metaKey,
                                 CBManagedObjectContext* context, bool isAdding);

    // A new object of the source's entity in `context` with the source's attribute values (no
    // relationships), a next index, a new cloud identity and a new number where it has them.
    // Subclasses add their relationships in their own duplicate.
    static CBManagedObject* duplicate(CBManagedObject* source, CBManagedObjectContext* context);

    // ---- Loading from XML, driven by the product's XML-parsing rows (CBItemXMLLoading.cpp) ----
    // Rows name their setter, getter and handler ("parseArtists:") by selector text: an operation
    // of the class record when there is one, else the key after "set" / the getter's own name as a
    // key of the object. A handler is called with variantFromXMLNode(node) (a null node too) and
    // must not keep the node: it belongs to the caller's document. A row whose handler, setter,
    // getter or transformer cannot be found is skipped with a debug line.

    // Applies one row to one node (which may be null). Raises "getSelector NULL" for a row with a
    // setter but no getter when neither the override flag nor the row's alwaysOverwrite is set.
    void loadValueFromXMLNode(_xmlNode* node, const _CBXMLParsingMetadata& metadata);
    // Applies the rows of the query type to the item's element; a null element applies none. An
    // unknown row key is logged and passed over. Query type 12 stores the covers afterwards.
    // Subclasses add their after-load steps.
    virtual bool loadFromXMLRootItemNode(_xmlNode* element, int queryType);
    // The same with the override flag set to `overrideExistingValues` for this load only.
    bool loadFromXMLRootItemNode(_xmlNode* element, int queryType, bool overrideExistingValues);
    // Parses the text and loads its root element as above, or, with an item path, the last
    // element at that path from the document ("musicinfo/musiclist/music"). Malformed XML, XML
    // without a root element, or no element at the path answers false with the reason in *error,
    // and the item is left exactly as it was: nothing is applied before the whole text has parsed.
    // Entities are not expanded and nothing is fetched from the network.
    bool loadFromXMLData(const QByteArray& xml, int queryType, QString* error = nullptr,
                         const QString& itemPath = QString());
    // Around every pass of XML rows over the item (a load, or a factory filling a new or found
    // object); nothing in the base.
    virtual void xmlRowsWillApply() {}
    virtual void xmlRowsDidApply() {}
    // The row keys a load of this item uses; the base answers them unchanged.
    virtual QStringList modifyResultXML(const QStringList& keys, _xmlNode* element, int queryType);
    // A new object of the entity filled by the rows of the query type, numbered, its sort name
    // computed. Nullptr for a null context or unknown entity, and when a listed row is missing
    // from the registry; that is checked before anything is inserted.
    static CBManagedObject* insertObjectWithEntityNameFromXMLElement(const QString& entityName, _xmlNode* element,
                                                                     int queryType, CBManagedObjectContext* context,
                                                                     bool overrideExistingValues = false);
    // The object whose values equal (exactly) those the rows read from the element, else a new
    // one; then every row is applied to it. Nullptr for a null element or context, an element
    // whose rows yield no values, or a listed row missing from the registry (checked first, so
    // nothing is found, inserted or changed then).
    // With `among`, only those objects are candidates: nothing is fetched from the store.
    static CBManagedObject* objectWithEntityNameFromXMLElement(const QString& entityName, _xmlNode* element,
                                                               int queryType, CBManagedObjectContext* context,
                                                               bool overrideExistingValues = false,
                                                               const QList<CBManagedObject*>* among = nullptr);
    // The object find-or-create would find, left as it is; nullptr when it would create one.
    static CBManagedObject* existingObjectFromXMLElement(const QString& entityName, _xmlNode* element, int queryType,
                                                         CBManagedObjectContext* context,
                                                         const QList<CBManagedObject*>* among = nullptr);
    // The node as handlers receive it, and back (nullptr for anything else).
    static QVariant variantFromXMLNode(_xmlNode* node);
    static _xmlNode* xmlNodeFromVariant(const QVariant& value);
    // The node's text with character entities decoded; null for a null node, "" for an empty one.
    static QString stringFromXMLNode(_xmlNode* node);
    // Text the XML reader gave, with character entities decoded once more (the online database
    // and older peers write some text escaped twice); as it stands while the program's own file
    // is read.
    static QString decodedXMLText(const QString& text);
    // While one lives on a thread, text read from XML is taken as the XML reader gives it: the
    // program's own collection file holds each text escaped once, as typed, so a second decoding
    // would turn a typed "R&amp;B" into "R&B". Loads of that file (load context 12) hold one.
    class OwnFileText
    {
    public:
        OwnFileText();
        ~OwnFileText();
        OwnFileText(const OwnFileText&) = delete;
        OwnFileText& operator=(const OwnFileText&) = delete;
    };
    // The nodes the XPath matches relative to the node, in document order; none for a null node
    // or a malformed path (logged).
    static QList<_xmlNode*> nodesForXPath(_xmlNode* node, const QString& xpath);
    // The last node the XPath matches; nullptr when none does.
    static _xmlNode* lastNodeForXPath(_xmlNode* node, const QString& xpath);
    // Its text, decoded; null when none matches.
    static QString lastStringForXPath(_xmlNode* node, const QString& xpath);
    // The attribute's value as written; null for a missing attribute or node.
    static QString attributeOfXMLNode(_xmlNode* node, const char* name);
    // The node as XML text, for log lines.
    static QString xmlTextOfNode(_xmlNode* node);
    // Registers a handler of XML rows under its selector: the one argument is the node.
    template<class T>
    static void addXMLHandler(CBClass& cls, const QString& selector, void (T::*handler)(_xmlNode*))
    {
        cls.addOperation(selector, [handler](CBObject* object, const QVariantList& arguments) {
            (static_cast<T*>(object)->*handler)(xmlNodeFromVariant(arguments.value(0)));
            return QVariant();
        });
    }

    // ---- Hooks (base behaviour; subclasses override) ----

    virtual void loadTransients();
    virtual void unloadTransients();
    void reloadTransients();
    // The key paths observed while the item is being edited; none in the base.
    virtual QStringList keyPathsNeedsObserving() const;
    // The identity element: "<name><id>n</id></name>", only "<id>n</id>" for an empty name.
    virtual QString toXML(const QString& elementName) const;
    virtual void saveCovers();
    virtual void prepareForDelete();
    virtual void prepareForUpdate();
    virtual void prepareForInsert();
    // Images as a path or an image name in a QVariant (views make the icons); none in the base.
    virtual QVariant defaultItemLargeIcon() const;
    virtual QVariant defaultItemSmallIcon() const;
    virtual QVariant collectibleDefaultItemSmallIcon() const;
    virtual int getTableViewType() const;
    virtual CBItem* mainParent();
    // The object at the product's keyPathForCollectible / keyPathForCollectibles.
    virtual CBManagedObject* collectible() const;
    virtual QList<CBManagedObject*> collectibles() const;

    // ---- Editing of display values ----

    // Starts observing keyPathsNeedsObserving; false when already being edited.
    virtual bool prepareItemForBeginEdit();
    // Stops; false when not being edited.
    bool prepareItemForEndEdit();
    // Every change of these key paths is recorded in transientChanged and, while the context's
    // undo manager registers, registered for undo as changeKeyPath(path, item, old value).
    void startObservingForKeyPaths(const QStringList& keyPaths);
    void stopObservingForKeypaths(const QStringList& keyPaths);
    static void changeKeyPath(const QString& keyPath, CBObject* object, const QVariant& value);
    // Turns each edited display value back into its relationship through the product's
    // transient records; an empty or null text clears the relationship.
    void processTransientChanges();

    bool itemPrepared() const { return m_itemPrepared; }
    // Created empty on first read.
    QStringList& transientChanged();
    void setTransientChanged(const QStringList& keys);
    bool shouldOverrideExistingValues() const { return m_shouldOverrideExistingValues; }
    void setShouldOverrideExistingValues(bool on) { m_shouldOverrideExistingValues = on; }
    const QString& currentCollectible() const;
    void setCurrentCollectible(const QString& name);

    // ---- Validation ----

    // Nil is valid; so is an integer within the limits (inclusive). Otherwise false, with
    // "<field> must be in range <lower> to <upper>" in *error.
    static bool isNumber(const QVariant& value, const QString& fieldName, int lowerLimit, int upperLimit,
                         CBValidationError* error);

    // ---- Dates. Year, month and day are texts or numbers; a part counts when it is above 0. ----

    // All three: the long date of the user's locale; month and year: "MMMM yyyy"; year: the
    // year as given; else null.
    static QString getDateStringFromYear(const QVariant& year, const QVariant& month, const QVariant& day);
    // Missing parts become 2002, 12 and 10 to build a date; all three: long date; year and month:
    // "MMMM yyyy"; day and month: "d MMMM"; otherwise (or no such date) null.
    static QString stringFromDateYear(const QVariant& year, const QVariant& month, const QVariant& day);
    // <year><displayname>…</displayname></year>, <month>, <day> for the parts given, then <date>
    // when the year was written and the date exists. `dateFormat` (a date pattern as the user
    // writes it, "d MMMM y") replaces the choice of form.
    static QString exportYMDToXMLString(const QVariant& year, const QVariant& month, const QVariant& day,
                                        const QString& dateFormat = {});
    static void exportDateToXMLString(QString& exportString, const QVariant& year, const QVariant& month,
                                      const QVariant& day, const QString& nodeName);
    // <node><date>yyyy-MM-dd</date><year/><month/><day/></node> in local time; nothing for an
    // invalid date.
    static void exportDateToXMLString(QString& exportString, const QDateTime& date, const QString& nodeName);
    // "y/mm/dd", "y/mm", "mm/dd", "y" or "".
    static QString exportDateToConnectString(const QVariant& year, const QVariant& month, const QVariant& day);
    // Today (local time) formatted with the pattern, read as an integer ("yyyy" gives the year).
    static int getCurrentDateComponent(const QString& pattern);
    // The integer a text or number holds: a text's leading digits (after blanks and a sign); 0 for
    // nil or a text that does not start with a number.
    static int integerValue(const QVariant& value);

    // ---- Texts ----

    // Null for an empty text; else "%23" becomes "#", then "%25" becomes "%".
    static QString decodeBPString(const QString& text);
    // "Last, First" becomes "First Last" (parts at ", " joined in reverse with spaces).
    static QString reverseBack(const QString& text);
    // The absolute text of the object's URI.
    QString URIRepresentation() const;
    // The item's Title against the text (CBString::alphaNumericCompare).
    int alphaNumericCompare(const QString& other) const;

    // For the card and thumbnail views: small icon (or ""), the text of the main list's first
    // column, the collection-status icon (or "") and the item itself.
    QVariantList mainContent();
    // The main window tells which column key its list shows first.
    static void setMainListFirstColumnProvider(std::function<QString()> provider);

    // ---- User-field values ----
    // One value object per user field that has a value, owned by the item. Every change calls
    // setUDFXML(false), which the base ignores and the collectible turns into its stored blob.
    // Key-value access answers the user-field key forms: "<metaKey>xUDFxstring" (the typed value
    // or the field's empty value; settable), "<metaKey>xUDFxsortString" (the sort value; the
    // item's UniqueID for a missing field), "UDFItemsxUDFx<metaKey>" (the entries of a pick list
    // or check list), "UDFItemxUDFx<metaKey>" (the single entry) and "..._columnKey" (the item).

    // The list as it stands; nullptr while it has not been created.
    const QList<CBUserDefinedValue*>* userDefinedValues() const;
    // The list, created empty on first use (the collectible reads its blob then).
    virtual QList<CBUserDefinedValue*>& getUserDefinedValues();
    // Takes ownership; nullptr is ignored.
    void addUserDefinedValueToValues(CBUserDefinedValue* value);
    // The first value whose meta key is the field's; nullptr when none.
    CBUserDefinedValue* getUserDefinedValueForField(const CBUserDefinedField* field);
    CBUserDefinedValue* getUserDefinedValueForMetaKey(const QString& metaKey);
    // Set from text / from a typed object; a new value object is made only for a non-empty
    // argument. Answer the value object or nullptr.
    CBUserDefinedValue* addUserDefinedValueFromString(const QString& text, const CBUserDefinedField* field);
    CBUserDefinedValue* addUserDefinedValue(const QVariant& value, const CBUserDefinedField* field);
    // The field with that name, type and levels (created when none exists) gets the text;
    // nullptr when a field had to be made and no meta key was free.
    CBUserDefinedValue* addUserDefinedValue(const QString& text, const QString& fieldName, int fieldType,
                                            const QString& tableViewTypes);
    virtual void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields);
    // Empty list when there is no value or it is empty.
    QList<CBUserDefinedLookupItem*> userLookupItemsForMetaKey(const QString& metaKey);
    virtual void removeAllUserLookupItemsForKey(const QString& metaKey);
    // `itemsToMerge` and `into` are ";"-joined UniqueID texts.
    void mergeItemsForMetaKey(const QString& metaKey, const QString& itemsToMerge, const QString& into);
    virtual void changeFieldType(int newType, const QString& metaKey);
    virtual void changeTableViewType(const QString& tableViewTypes, const QString& metaKey);
    // Move an old fixed pick-list relationship / text attribute into a user field.
    void migrateUserLookup(const QString& key, const QString& name, const QString& tableTypes);
    void migrateUserText(const QString& key, const QString& name, const QString& tableTypes);
    virtual void migrateOldUserFields(const QVariant& data);
    // Appends the values read from "<userdefinedvalues>"; unparsable text changes nothing.
    void loadUserDefinedValuesFromXML(const QString& xml);
    void parseUserDefinedValues(_xmlNode* element);
    // Sorts the list by field index, then appends the values in their export form.
    void exportUDFXMLToString(QString& exportString);
    // The storage form, in list order.
    QString saveUserDefinedValuesToXML();
    // Hooks for the collectible's blob; nothing in the base.
    virtual void setUDFXML(bool includeChildren);
    virtual void loadFromUDFXML();

    QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QVariant& value, const QString& key) override;

protected:
    // Creates the identity companion, then loadTransients.
    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // Texts kept on the name companion ("Delegate") of pick-list values and persons: nil without
    // a companion; a setter makes the missing companion first, so it never loses its value.
    QString companionValue(const QString& key) const;
    void setCompanionValue(const QString& key, const QString& value);

    // Whether loadTransients runs for a waking item: names of related items may then be read when
    // first asked for rather than at once (waking thousands of items must not read their values).
    bool isLoadingTransientsOnWake() const { return m_loadingOnWake; }

private:
    // What editing needs, made when an edit first needs it: most items are never edited.
    struct EditState;
    std::unique_ptr<EditState> m_edit;
    EditState& edit();
    bool m_itemPrepared = false;
    bool m_shouldOverrideExistingValues = false;
    bool m_loadingOnWake = false;
    // Expires with the item: undo actions registered for it become no-ops. Made with the first.
    std::shared_ptr<char> m_alive;
    // The user-field values; null until created. Shared only for its type-erased deleter.
    struct UserValueList;
    std::shared_ptr<UserValueList> m_userValues;
};
