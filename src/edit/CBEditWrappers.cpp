/*
 * Holds editable copies of a tree of discs, headers, tracks and sub-tracks. Values and user field
 * texts are copied in by the fill, edited in the wrapper and written back by a push, while
 * relations such as credits go straight to the stored object. Child wrappers stand in lists that
 * stay absent until first asked for and belong to the parent wrapper. Moving wrappers with the add
 * methods changes the stored relation at once and the lists along with it. A push first builds
 * missing child lists and only then writes, a parent before its children.
 */
#include "edit/CBEditWrappers.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"

namespace {

// Splitting an empty text would give one empty name, so that case is answered as no names at all.
QStringList checkItems(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(u';');
}

// Children of one parent: the list answers them in the order they came.
template<class Child>
void deleteChildren(std::optional<QList<Child*>>& list)
{
    // The parent wrapper owns its child wrappers. The reset makes the list absent again, so no
    // deleted pointer stays reachable through it.
    if (list)
        qDeleteAll(*list);
    list.reset();
}

// Builds the list from the stored children when it is absent: one filled wrapper each, given its
// back link by `link`.
template<class Child, class Stored, class Link>
QList<Child*>& childList(std::optional<QList<Child*>>& list, const QList<Stored*>& stored, Link link)
{
    // Absent and empty are different states: a list that is present but empty is not built again.
    // A stored child that joins after the first call therefore gets no wrapper from here.
    if (!list) {
        list.emplace();
        list->reserve(stored.size());
        for (Stored* object : stored) {
            auto* child = new Child();
            child->setFromMusicCollectible(object);
            link(child);
            list->append(child);
        }
    }
    return *list;
}

// A wrapper joining a list stands beside no other wrapper of its stored object there (a list
// built after the stored child joined holds one already). Wrappers the caller still hands over
// are left alone.
template<class Child>
void dropOtherWrappersOf(QList<Child*>& list, const Child* joining, const QList<Child*>& handedOver = {})
{
    // Runs from the end, so removing an entry does not shift those still to be looked at.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        Child* other = list.at(i);
        // Wrappers are matched by the stored object they stand for, not by their own address. One
        // that is in `handedOver` must live on, because the caller's loop may still dereference
        // it.
        if (other != joining && other->MusicCollectible() == joining->MusicCollectible()
            && !handedOver.contains(other)) {
            list.removeAt(i);
            delete other;
        }
    }
}

template<class Child>
std::unique_ptr<Child> takeChild(std::optional<QList<Child*>>& list, Child* child)
{
    // Ownership passes to the caller only if the child really stood in this list. A child from
    // elsewhere gives nullptr and is not touched, so it cannot end up with two owners.
    if (!list || !list->removeOne(child))
        return nullptr;
    return std::unique_ptr<Child>(child);
}

// Absence and the empty text are different values.
bool sameValue(const QString& stored, const QString& copy)
{
    // QString's == treats null and "" as equal, so nullness is compared on its own: null against
    // "" differs, "" against "" does not.
    return stored.isNull() == copy.isNull() && stored == copy;
}

// An absent number equals only another absent one; absent against 0 counts as a change.
bool sameValue(const std::optional<int>& stored, const std::optional<int>& copy)
{
    return stored == copy;
}

QVariantMap toVariantMap(const QMap<QString, QString>& map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// A variant that cannot be read as a map gives an empty result, and an entry without a text form
// becomes an empty text.
QMap<QString, QString> fromVariantMap(const QVariant& value)
{
    QMap<QString, QString> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// Expects `cls` in scope and registers four operations per relation. For Credits they are
// "addCreditsObject:", "removeCreditsObject:", "addCredits:" and "removeCredits:", the first two
// for one object and the others for a list.
#define CB_REGISTER_MUTATORS(W, Name)                                                       \
    cls.addOperation(QStringLiteral("add" #Name "Object:"), &W::add##Name##Object);       \
    cls.addOperation(QStringLiteral("remove" #Name "Object:"), &W::remove##Name##Object); \
    cls.addOperation(QStringLiteral("add" #Name ":"), &W::add##Name);                     \
    cls.addOperation(QStringLiteral("remove" #Name ":"), &W::remove##Name);

// Shared by the four level wrappers. The relations get a getter only, so code that works by key
// changes them through the mutator operations registered below.
template<class W>
void registerLevelKeys(CBClass& cls)
{
    cls.addKey(QStringLiteral("Credits"), &W::Credits);
    cls.addKey(QStringLiteral("Studios"), &W::Studios);
    cls.addKey(QStringLiteral("Genres"), &W::Genres);
    cls.addKey(QStringLiteral("Musicians"), &W::Musicians);
    cls.addKey(QStringLiteral("Artists"), &W::Artists);
    cls.addKey(QStringLiteral("Composers"), &W::Composers);
    cls.addKey(QStringLiteral("compositionsString"), &W::compositionsString);
    CB_REGISTER_MUTATORS(W, Credits)
    CB_REGISTER_MUTATORS(W, Studios)
    CB_REGISTER_MUTATORS(W, Genres)
    CB_REGISTER_MUTATORS(W, Musicians)
    CB_REGISTER_MUTATORS(W, Artists)
    CB_REGISTER_MUTATORS(W, Composers)
}

} // namespace

// ---- Base ----

CB_REGISTER_CLASS(CBMusicCollectibleWrapper, CBObject)
{
    using T = CBMusicCollectibleWrapper;
// The same value list is expanded here, in the fill and in the push, which keeps the three in
// step: a value added to the list is registered, copied in and written back.
#define CB_REGISTER_VALUE(Name, Setter) cls.addKey(QStringLiteral(#Name), &T::Name, &T::Setter);
    CB_WRAPPER_VALUES(CB_REGISTER_VALUE, CB_REGISTER_VALUE)
#undef CB_REGISTER_VALUE
    cls.addKey(QStringLiteral("MusicCollectible"), &T::MusicCollectible, &T::setMusicCollectible);
    // The map is held as text to text but travels by key as a QVariantMap, so both directions
    // convert.
    cls.addKey(
        QStringLiteral("userDefinedValues"),
        [](const CBObject* o) { return QVariant(toVariantMap(static_cast<const T*>(o)->userDefinedValues())); },
        [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setUserDefinedValues(fromVariantMap(v)); });
    // The keys from here on have no setter: they answer something computed or passed on from the
    // stored object.
    cls.addKey(QStringLiteral("levelName"), &T::levelName);
    cls.addKey(QStringLiteral("allArtistsString"), &T::allArtistsString);
    cls.addKey(QStringLiteral("allArtistsStringSort"), &T::allArtistsStringSort);
    cls.addKey(QStringLiteral("allComposersString"), &T::allComposersString);
    cls.addKey(QStringLiteral("allComposersStringSort"), &T::allComposersStringSort);
    cls.addKey(QStringLiteral("allCreditsString"), &T::allCreditsString);
    cls.addKey(QStringLiteral("allMusiciansString"), &T::allMusiciansString);
    cls.addKey(QStringLiteral("allMusiciansStringSort"), &T::allMusiciansStringSort);
    cls.addKey(QStringLiteral("Length"), &T::Length);
    cls.addKey(QStringLiteral("secs"), &T::secs);
    cls.addKey(QStringLiteral("isPlayableFromTop"), &T::isPlayableFromTop);
    cls.addOperation(QStringLiteral("setFromMusicCollectible:"), &T::setFromMusicCollectible);
    cls.addOperation(QStringLiteral("pushChangesToMusicCollectible"), &T::pushChangesToMusicCollectible);
    cls.addOperation(QStringLiteral("loadTransients"), &T::loadTransients);
    cls.addOperation(QStringLiteral("unloadTransients"), &T::unloadTransients);
    cls.addOperation(QStringLiteral("processTransientChanges"), &T::processTransientChanges);
    cls.addOperation(QStringLiteral("prepareItemForBeginEdit"), &T::prepareItemForBeginEdit);
    cls.addOperation(QStringLiteral("prepareItemForEndEdit"), &T::prepareItemForEndEdit);
    cls.addOperation(QStringLiteral("getUserDefinedValueForMetaKey:"), &T::getUserDefinedValueForMetaKey);
    cls.addOperation(QStringLiteral("removeUserDefinedValuesForField:"), &T::removeUserDefinedValuesForField);
    // Maps arrive as QVariantMap.
    cls.addOperation(QStringLiteral("addUserDefinedValue:"), [](CBObject* o, const QVariantList& a) {
        // A missing argument reads as an invalid variant and so as an empty map, which makes the
        // call change nothing.
        static_cast<T*>(o)->addUserDefinedValue(fromVariantMap(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addCheckItems:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->addCheckItems(fromVariantMap(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeCheckItems:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removeCheckItems(fromVariantMap(a.value(0)));
        return QVariant();
    });
}

CBMusicCollectibleWrapper::CBMusicCollectibleWrapper() = default;
CBMusicCollectibleWrapper::~CBMusicCollectibleWrapper() = default;

bool CBMusicCollectibleWrapper::setFromMusicCollectible(CBMusicCollectible* object)
{
    // Refused before anything is overwritten, so a wrapper filled earlier keeps its copy.
    if (!object)
        return false;
#define CB_FILL_VALUE(Name, Setter) m_values.Name = object->Name();
    CB_WRAPPER_VALUES(CB_FILL_VALUE, CB_FILL_VALUE)
#undef CB_FILL_VALUE
    m_object = object;
    // Needed when a wrapper is filled a second time; otherwise fields of the former object would
    // be pushed into the new one.
    m_userDefinedValues.clear();
    for (const CBUserDefinedValue* value : object->getUserDefinedValues()) {
        // A value whose field is gone is neither copied nor, at push, removed.
        if (!value->field() || value->stringValue().isEmpty())
            continue;
        // The unformatted text is kept because the push compares against that same form; the
        // formatted one could look like a change that nobody made.
        m_userDefinedValues.insert(value->fieldMetaKey(), value->unformattedStringValue());
    }
    return true;
}

// Works in two passes over the tree. A child list built in the middle of the writing would copy
// children after the parent's setters had run, and could so take over values the edit never saw.
void CBMusicCollectibleWrapper::pushChangesToMusicCollectible()
{
    buildChildLists();
    writeChanges();
}

void CBMusicCollectibleWrapper::writeChanges()
{
    CBMusicCollectible* object = m_object;
    if (!object)
        return;
    // Only what differs from the stored answer: the stored setters normalise some values (a
    // length part without a number becomes "00", a disc's length is its tracks'), so writing an
    // unchanged copy back would still change the object.
#define CB_PUSH_VALUE(Name, Setter)                 \
    if (!sameValue(object->Name(), m_values.Name)) \
        object->Setter(m_values.Name);
    // The stored value is read again just before its own comparison, so if one setter alters a
    // value further down the list, that value is seen as different and gets the copy's text.
    CB_WRAPPER_VALUES(CB_PUSH_VALUE, CB_PUSH_VALUE)
#undef CB_PUSH_VALUE

    // Every change of a stored user field rewrites the level's blob (and a removal the blobs of
    // every level below): a text the stored value already has, or no removal, writes nothing.
    const CBDocumentState* state = CBDocumentState::of(object->managedObjectContext());
    for (auto it = m_userDefinedValues.cbegin(); it != m_userDefinedValues.cend(); ++it) {
        // A field deleted while the edit ran is skipped; its stored value stays.
        const CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(it.key()) : nullptr;
        // Without a document state no field is found and no text is written, but the removal pass
        // below still runs.
        if (!field)
            continue;
        const CBUserDefinedValue* stored = object->getUserDefinedValueForField(field);
        // With "a" stored, the copy "a" is skipped while "b" or the empty text is written. With
        // nothing stored, the empty text is skipped and "b" adds a value.
        if (stored ? stored->unformattedStringValue() == it.value() : it.value().isEmpty())
            continue;
        object->addUserDefinedValueFromString(it.value(), field);
    }
    // Collected first and removed in one call, so the stored values are not changed while they are
    // being walked.
    QList<CBUserDefinedField*> removed;
    for (const CBUserDefinedValue* value : object->getUserDefinedValues()) {
        // The key alone decides. An entry with an empty text keeps its field off the removal list,
        // and a field goes on it only when its key is gone from the copy.
        if (m_userDefinedValues.contains(value->fieldMetaKey()))
            continue;
        if (CBUserDefinedField* field = value->field())
            removed.append(field);
    }
    if (!removed.isEmpty())
        object->removeUserDefinedValuesFromFieldList(removed);
}

QString CBMusicCollectibleWrapper::levelName() const
{
    // "CBTrackWrapper" → "Track".
    const QString name = className();
    // Cuts two characters in front and seven behind: "CBTrackWrapper" has 14, which leaves 5. The
    // sizeof counts the terminating zero, hence the - 1.
    return name.mid(2, name.size() - 2 - int(sizeof("Wrapper") - 1));
}

QString CBMusicCollectibleWrapper::getUserDefinedValueForMetaKey(const QString& metaKey) const
{
    // A key without an entry answers a null text, so callers cannot tell it from an empty entry by
    // isEmpty alone.
    return m_userDefinedValues.value(metaKey);
}

void CBMusicCollectibleWrapper::addUserDefinedValue(const QMap<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // An empty text is taken only where it blanks something. Over "x" it leaves an empty
        // entry, which the push writes; for a field with no entry it adds none.
        if (!it.value().isEmpty() || !m_userDefinedValues.value(it.key()).isEmpty())
            m_userDefinedValues.insert(it.key(), it.value());
    }
}

void CBMusicCollectibleWrapper::addCheckItems(const QMap<QString, QString>& names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        // Names already there keep their order and new ones go to the end: "A;B" plus "B;C" gives
        // "A;B;C".
        QStringList list = checkItems(m_userDefinedValues.value(it.key()));
        for (const QString& name : it.value().split(u';')) {
            if (!list.contains(name))
                list.append(name);
        }
        // An empty first element leaves no separator behind.
        QString joined;
        for (const QString& name : list) {
            if (!joined.isEmpty())
                joined += u';';
            joined += name;
        }
        m_userDefinedValues.insert(it.key(), joined);
    }
}

// Takes names out of the semicolon-separated text by exact match, so "A;B;C" without "B" becomes
// "A;C". When no name is left, the key stays with an empty text, which the push writes as a blank
// and not as a removal.
void CBMusicCollectibleWrapper::removeCheckItems(const QMap<QString, QString>& names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QStringList gone = it.value().split(u';');
        QString joined;
        for (const QString& name : checkItems(m_userDefinedValues.value(it.key()))) {
            if (gone.contains(name))
                continue;
            // The separator is put before a name only when something stands in front of it, so
            // dropping the first name leaves no leading semicolon.
            if (!joined.isEmpty())
                joined += u';';
            joined += name;
        }
        m_userDefinedValues.insert(it.key(), joined);
    }
}

void CBMusicCollectibleWrapper::removeUserDefinedValuesForField(const QString& metaKey)
{
    // Dropping the key, rather than blanking its text, is what makes the push remove the stored
    // value.
    m_userDefinedValues.remove(metaKey);
}

// These texts come from the stored object and not from the copied values, so an edit in the
// wrapper does not show in them before it is pushed. Without an object they are null.
#define CB_PASS_TEXT(Name)                                    \
    QString CBMusicCollectibleWrapper::Name() const           \
    {                                                         \
        return m_object ? m_object->Name() : QString();       \
    }
CB_PASS_TEXT(allArtistsString)
CB_PASS_TEXT(allArtistsStringSort)
CB_PASS_TEXT(allComposersString)
CB_PASS_TEXT(allComposersStringSort)
CB_PASS_TEXT(allCreditsString)
CB_PASS_TEXT(allMusiciansString)
CB_PASS_TEXT(allMusiciansStringSort)
CB_PASS_TEXT(Length)
#undef CB_PASS_TEXT

void CBMusicCollectibleWrapper::loadTransients()
{
    // The transient calls act on the stored object directly and do nothing when the wrapper was
    // not filled.
    if (m_object)
        m_object->loadTransients();
}

void CBMusicCollectibleWrapper::unloadTransients()
{
    if (m_object)
        m_object->unloadTransients();
}

void CBMusicCollectibleWrapper::processTransientChanges()
{
    if (m_object)
        m_object->processTransientChanges();
}

bool CBMusicCollectibleWrapper::prepareItemForBeginEdit()
{
    // Without a stored object the answer is false, the same as when the object itself declines.
    return m_object && m_object->prepareItemForBeginEdit();
}

bool CBMusicCollectibleWrapper::prepareItemForEndEdit()
{
    return m_object && m_object->prepareItemForEndEdit();
}

QString CBMusicCollectibleWrapper::secs() const
{
    // Uses the copied values, so it follows edits before a push, unlike Length. "3" and "25" give
    // "205"; "0" and "7" give "07", padded to two digits.
    const int total = CBItem::integerValue(m_values.LengthMins) * 60 + CBItem::integerValue(m_values.LengthSecs);
    return QString::asprintf("%02i", total);
}

QString CBMusicCollectibleWrapper::tracksCount() const
{
    // The base has no children to count, so a wrapper type that can be asked for a count has to
    // override this.
    CBRaiseAbstractMethod("-[CBMusicCollectibleWrapper tracksCount]");
}

// ---- Relations passed through ----

#define CB_WRAPPER_RELATION_DEFINE(Prefix, Wrapper, Class, Name)                       \
    Prefix QList<Class*> Wrapper::Name() const                                         \
    {                                                                                  \
        auto* object = level();                                                        \
        return object ? object->Name() : QList<Class*>();                              \
    }                                                                                  \
    Prefix void Wrapper::add##Name##Object(Class* o)                                   \
    {                                                                                  \
        if (auto* object = level())                                                    \
            object->add##Name##Object(o);                                              \
    }                                                                                  \
    Prefix void Wrapper::remove##Name##Object(Class* o)                                \
    {                                                                                  \
        if (auto* object = level())                                                    \
            object->remove##Name##Object(o);                                           \
    }                                                                                  \
    Prefix void Wrapper::add##Name(const QList<Class*>& objects)                       \
    {                                                                                  \
        if (auto* object = level())                                                    \
            object->add##Name(objects);                                                \
    }                                                                                  \
    Prefix void Wrapper::remove##Name(const QList<Class*>& objects)                    \
    {                                                                                  \
        if (auto* object = level())                                                    \
            object->remove##Name(objects);                                             \
    }

template<class Level>
Level* CBLevelWrapper<Level>::level() const
{
    // Null both for an unfilled wrapper and for a stored object of another kind. The relation
    // methods rest on this one test: they then answer an empty list or do nothing.
    return dynamic_cast<Level*>(MusicCollectible());
}

// Carries the template header into the relation macro; the wrappers that are not templates pass an
// empty prefix instead.
#define CB_TEMPLATE template<class Level>
// Defines five members per relation: the getter, add and remove for one object, and add and remove
// for a list. Changes made through them reach the stored object at once and do not wait for a
// push.
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBCredit, Credits)
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBLookupItemMusic, Studios)
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBLookupItemMusic, Genres)
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBMusician, Musicians)
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBArtist, Artists)
CB_WRAPPER_RELATION_DEFINE(CB_TEMPLATE, CBLevelWrapper<Level>, CBComposer, Composers)
#undef CB_TEMPLATE

template<class Level>
QString CBLevelWrapper<Level>::compositionsString() const
{
    const Level* object = level();
    return object ? object->compositionsString() : QString();
}

// The member bodies are defined only in this source file, so a level type used elsewhere has to be
// instantiated here or its members will not link.
template class CBLevelWrapper<CBDisc>;
template class CBLevelWrapper<CBHeader>;
template class CBLevelWrapper<CBTrack>;
template class CBLevelWrapper<CBSubTrack>;

// ---- Disc ----

CB_REGISTER_CLASS(CBDiscWrapper, CBMusicCollectibleWrapper)
{
    using T = CBDiscWrapper;
    registerLevelKeys<T>(cls);
    cls.addKey(QStringLiteral("TOC"), &T::TOC, &T::setTOC);
    cls.addKey(QStringLiteral("HexCddbID"), &T::HexCddbID, &T::setHexCddbID);
    cls.addKey(QStringLiteral("TAVDiscID"), &T::TAVDiscID, &T::setTAVDiscID);
    cls.addKey(QStringLiteral("Headers"), &T::Headers);
    cls.addKey(QStringLiteral("Tracks"), &T::Tracks);
    // The getter receives a const object, but asking for the list may build it, hence the
    // const_cast.
    cls.addKey(QStringLiteral("HeaderWrappers"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<T*>(static_cast<const T*>(o))->HeaderWrappers()));
    });
    cls.addKey(QStringLiteral("TrackWrappers"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<T*>(static_cast<const T*>(o))->TrackWrappers()));
    });
    CB_REGISTER_MUTATORS(T, Headers)
    CB_REGISTER_MUTATORS(T, Tracks)
    cls.addOperation(QStringLiteral("addHeaderWrappers:"), &T::addHeaderWrappers);
    cls.addOperation(QStringLiteral("addTrackWrappers:"), &T::addTrackWrappers);
    cls.addKey(QStringLiteral("tracksCount"), &T::tracksCount);
    cls.addKey(QStringLiteral("getPlaylist"), &T::getPlaylist);
    cls.addKey(QStringLiteral("Album"), &T::Album);
}

CB_WRAPPER_RELATION_DEFINE(, CBDiscWrapper, CBHeader, Headers)
CB_WRAPPER_RELATION_DEFINE(, CBDiscWrapper, CBTrack, Tracks)

CBDiscWrapper::CBDiscWrapper() = default;

CBDiscWrapper::~CBDiscWrapper()
{
    // Deletes the child wrappers still in the lists; one that was taken out before belongs to
    // whoever took it.
    deleteChildren(m_headerWrappers);
    deleteChildren(m_trackWrappers);
}

bool CBDiscWrapper::setFromMusicCollectible(CBMusicCollectible* object)
{
    // Its answer can be ignored: a null object also fails the cast below.
    CBMusicCollectibleWrapper::setFromMusicCollectible(object);
    auto* disc = dynamic_cast<CBDisc*>(object);
    if (!disc)
        return false;
    m_TAVDiscID = disc->TAVDiscID();
    setTOC(disc->TOC());
    // The stored ID wins over the one derived from the stored TOC.
    m_HexCddbID = disc->HexCddbID();
    return true;
}

void CBDiscWrapper::setTOC(const QString& toc)
{
    m_TOC = toc;
    // A new TOC replaces an ID that was set earlier, so a caller with an ID of its own has to set
    // it after the TOC.
    m_HexCddbID = CDDBUtils::hexCDDBIDFromTOC(toc);
}

const QList<CBHeaderWrapper*>& CBDiscWrapper::HeaderWrappers()
{
    return childList(m_headerWrappers, Headers(), [this](CBHeaderWrapper* w) { w->setDiscWrapper(this); });
}

const QList<CBTrackWrapper*>& CBDiscWrapper::TrackWrappers()
{
    // Covers the tracks that hang directly on the disc; those under a header stand in that
    // header's list, and tracksCount adds the two.
    return childList(m_trackWrappers, Tracks(), [this](CBTrackWrapper* w) { w->setDiscWrapper(this); });
}

void CBDiscWrapper::appendHeaderWrapper(std::unique_ptr<CBHeaderWrapper> wrapper)
{
    if (!wrapper)
        return;
    // Makes sure the list is present before it is dereferenced. If the stored header has already
    // joined the disc, the build creates a wrapper for it, and the next step drops that one in
    // favour of the wrapper handed in.
    HeaderWrappers();
    dropOtherWrappersOf(*m_headerWrappers, wrapper.get());
    wrapper->setDiscWrapper(this);
    // The list owns the wrapper from here on. The stored relation is not changed, in contrast to
    // addHeaderWrappers.
    m_headerWrappers->append(wrapper.release());
}

void CBDiscWrapper::appendTrackWrapper(std::unique_ptr<CBTrackWrapper> wrapper)
{
    if (!wrapper)
        return;
    TrackWrappers();
    dropOtherWrappersOf(*m_trackWrappers, wrapper.get());
    wrapper->setDiscWrapper(this);
    // A track wrapper hangs under a disc or under a header, so joining one clears the link to the
    // other.
    wrapper->setHeaderWrapper(nullptr);
    m_trackWrappers->append(wrapper.release());
}

std::unique_ptr<CBHeaderWrapper> CBDiscWrapper::takeHeaderWrapper(CBHeaderWrapper* wrapper)
{
    std::unique_ptr<CBHeaderWrapper> taken = takeChild(m_headerWrappers, wrapper);
    // The back link is cleared only when the wrapper stood in this list; one that belongs to
    // another disc keeps its link and nullptr is returned.
    if (taken)
        taken->setDiscWrapper(nullptr);
    return taken;
}

std::unique_ptr<CBTrackWrapper> CBDiscWrapper::takeTrackWrapper(CBTrackWrapper* wrapper)
{
    std::unique_ptr<CBTrackWrapper> taken = takeChild(m_trackWrappers, wrapper);
    if (taken)
        taken->setDiscWrapper(nullptr);
    return taken;
}

namespace {

// Takes the track wrapper out of the list it stands in, if any, keeping it alive.
CBTrackWrapper* detachTrack(CBTrackWrapper* track)
{
    std::unique_ptr<CBTrackWrapper> taken;
    // The link tells which list holds the wrapper. Appending or moving a track sets one link and
    // clears the other, so at most one of the two branches is expected to take it.
    if (CBDiscWrapper* disc = track->discWrapper())
        taken = disc->takeTrackWrapper(track);
    if (CBHeaderWrapper* header = track->headerWrapper())
        taken = header->takeTrackWrapper(track);
    // A wrapper that stood in no list was the caller's and is now the destination's.
    (void)taken.release();
    return track;
}

} // namespace

void CBDiscWrapper::addHeaderWrappers(const QList<CBHeaderWrapper*>& headers)
{
    CBDisc* disc = level();
    if (!disc || headers.isEmpty())
        return;
    // Built before the stored relation changes, so it holds no wrapper of a moved header.
    HeaderWrappers();
    for (CBHeaderWrapper* header : headers) {
        // Null entries and wrappers without a stored header are skipped, and they stay with the
        // caller.
        CBHeader* stored = header ? header->level() : nullptr;
        if (!stored)
            continue;
        // The stored header leaves its old disc before it joins the new one, which may be the same
        // disc.
        if (CBDisc* from = stored->Disc())
            from->removeHeadersObject(stored);
        disc->addHeadersObject(stored);
        std::unique_ptr<CBHeaderWrapper> taken;
        // A header that already stands in this disc's list is taken out first, so the append moves
        // it to the end instead of listing it twice.
        if (CBDiscWrapper* from = header->discWrapper())
            taken = from->takeHeaderWrapper(header);
        (void)taken.release();
        dropOtherWrappersOf(*m_headerWrappers, header, headers);
        m_headerWrappers->append(header);
        // Set after the take, which has just cleared the link.
        header->setDiscWrapper(this);
    }
}

void CBDiscWrapper::addTrackWrappers(const QList<CBTrackWrapper*>& tracks)
{
    CBDisc* disc = level();
    if (!disc || tracks.isEmpty())
        return;
    // Has to come before the loop, as for headers: built after a stored track had joined, the list
    // would hold a second wrapper for it.
    TrackWrappers();
    for (CBTrackWrapper* track : tracks) {
        CBTrack* stored = track ? track->level() : nullptr;
        if (!stored)
            continue;
        // The stored track may hang on a disc or on a header, so both are left before it joins
        // this disc.
        if (CBDisc* from = stored->storedDisc())
            from->removeTracksObject(stored);
        if (CBHeader* from = stored->Header())
            from->removeTracksObject(stored);
        disc->addTracksObject(stored);
        // Brings the wrapper out of its old list without deleting it. It must run before the links
        // are set below, because it finds that list through the old ones.
        detachTrack(track);
        dropOtherWrappersOf(*m_trackWrappers, track, tracks);
        m_trackWrappers->append(track);
        track->setDiscWrapper(this);
        track->setHeaderWrapper(nullptr);
    }
}

// The queries answer from the lists, built on first use like every list.
bool CBDiscWrapper::isPlayableFromTop() const
{
    // The query is const but may have to build the lists, and it builds them for the headers too.
    auto* self = const_cast<CBDiscWrapper*>(this);
    for (const CBTrackWrapper* track : self->TrackWrappers())
        if (track->isPlayableFromTop())
            return true;
    for (const CBHeaderWrapper* header : self->HeaderWrappers())
        if (header->isPlayableFromTop())
            return true;
    return false;
}

QString CBDiscWrapper::tracksCount() const
{
    auto* self = const_cast<CBDiscWrapper*>(this);
    // Header counts come back as text and are turned into numbers again: 3 direct tracks and two
    // headers with 4 and 5 give "12".
    int count = int(self->TrackWrappers().size());
    for (const CBHeaderWrapper* header : self->HeaderWrappers())
        count += CBItem::integerValue(header->tracksCount());
    return QString::asprintf("%d", count);
}

QString CBDiscWrapper::getPlaylist() const
{
    const CBDisc* disc = level();
    return disc ? disc->getPlaylist() : QString();
}

CBAlbum* CBDiscWrapper::Album() const
{
    const CBDisc* disc = level();
    return disc ? disc->Album() : nullptr;
}

void CBDiscWrapper::buildChildLists()
{
    // Asking for the list is what builds it; the loop then passes the step on to the wrappers
    // below.
    for (CBHeaderWrapper* header : HeaderWrappers())
        buildChild(header);
    for (CBTrackWrapper* track : TrackWrappers())
        buildChild(track);
}

void CBDiscWrapper::writeChanges()
{
    CBMusicCollectibleWrapper::writeChanges();
    CBDisc* disc = level();
    if (!disc)
        return;
    // These three are written without the comparison the shared values go through.
    disc->setTAVDiscID(m_TAVDiscID);
    disc->setTOC(m_TOC);
    // Follows the TOC, as in the fill, so the ID held by the wrapper is the last one written.
    disc->setHexCddbID(m_HexCddbID);
    // Children are written after the disc's own values, from lists that buildChildLists has
    // already made during a push.
    for (CBHeaderWrapper* header : HeaderWrappers())
        writeChild(header);
    for (CBTrackWrapper* track : TrackWrappers())
        writeChild(track);
}

// ---- Header ----

CB_REGISTER_CLASS(CBHeaderWrapper, CBMusicCollectibleWrapper)
{
    using T = CBHeaderWrapper;
    registerLevelKeys<T>(cls);
    cls.addKey(QStringLiteral("discWrapper"), &T::discWrapper, &T::setDiscWrapper);
    cls.addKey(QStringLiteral("Tracks"), &T::Tracks);
    cls.addKey(QStringLiteral("TrackWrappers"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<T*>(static_cast<const T*>(o))->TrackWrappers()));
    });
    CB_REGISTER_MUTATORS(T, Tracks)
    cls.addOperation(QStringLiteral("addTrackWrappers:"), &T::addTrackWrappers);
    cls.addKey(QStringLiteral("tracksCount"), &T::tracksCount);
}

CB_WRAPPER_RELATION_DEFINE(, CBHeaderWrapper, CBTrack, Tracks)

CBHeaderWrapper::CBHeaderWrapper() = default;

CBHeaderWrapper::~CBHeaderWrapper()
{
    deleteChildren(m_trackWrappers);
}

const QList<CBTrackWrapper*>& CBHeaderWrapper::TrackWrappers()
{
    // Only the header link is set on these tracks; the disc link is for tracks that hang directly
    // on a disc.
    return childList(m_trackWrappers, Tracks(), [this](CBTrackWrapper* w) { w->setHeaderWrapper(this); });
}

void CBHeaderWrapper::appendTrackWrapper(std::unique_ptr<CBTrackWrapper> wrapper)
{
    if (!wrapper)
        return;
    TrackWrappers();
    dropOtherWrappersOf(*m_trackWrappers, wrapper.get());
    wrapper->setHeaderWrapper(this);
    // The counterpart of the disc's append: a track under a header has no direct disc link.
    wrapper->setDiscWrapper(nullptr);
    m_trackWrappers->append(wrapper.release());
}

std::unique_ptr<CBTrackWrapper> CBHeaderWrapper::takeTrackWrapper(CBTrackWrapper* wrapper)
{
    std::unique_ptr<CBTrackWrapper> taken = takeChild(m_trackWrappers, wrapper);
    // Leaves the wrapper without a parent link, so a later move does not search this header's list
    // for it.
    if (taken)
        taken->setHeaderWrapper(nullptr);
    return taken;
}

void CBHeaderWrapper::addTrackWrappers(const QList<CBTrackWrapper*>& tracks)
{
    CBHeader* header = level();
    if (!header || tracks.isEmpty())
        return;
    // Built while the stored relation is still the old one, so that a moved track is not wrapped a
    // second time.
    TrackWrappers();
    for (CBTrackWrapper* track : tracks) {
        CBTrack* stored = track ? track->level() : nullptr;
        if (!stored)
            continue;
        // The same move as in the disc's addTrackWrappers with the destination changed: the stored
        // track leaves its header and its disc, then joins this header.
        if (CBHeader* from = stored->Header())
            from->removeTracksObject(stored);
        if (CBDisc* from = stored->storedDisc())
            from->removeTracksObject(stored);
        header->addTracksObject(stored);
        detachTrack(track);
        // The full argument list is passed along so that wrappers whose turn in the loop is still
        // to come are not deleted.
        dropOtherWrappersOf(*m_trackWrappers, track, tracks);
        m_trackWrappers->append(track);
        track->setHeaderWrapper(this);
        track->setDiscWrapper(nullptr);
    }
}

bool CBHeaderWrapper::isPlayableFromTop() const
{
    // Stops at the first playable track; a header without tracks answers false.
    for (const CBTrackWrapper* track : const_cast<CBHeaderWrapper*>(this)->TrackWrappers())
        if (track->isPlayableFromTop())
            return true;
    return false;
}

QString CBHeaderWrapper::tracksCount() const
{
    // Counts the track wrappers only; sub-tracks do not add to the number.
    return QString::asprintf("%d", int(const_cast<CBHeaderWrapper*>(this)->TrackWrappers().size()));
}

void CBHeaderWrapper::buildChildLists()
{
    for (CBTrackWrapper* track : TrackWrappers())
        buildChild(track);
}

void CBHeaderWrapper::writeChanges()
{
    CBMusicCollectibleWrapper::writeChanges();
    // The base call returns quietly when there is no stored object, so the check is repeated here
    // before the children are written.
    if (!level())
        return;
    for (CBTrackWrapper* track : TrackWrappers())
        writeChild(track);
}

// ---- Track ----

CB_REGISTER_CLASS(CBTrackWrapper, CBMusicCollectibleWrapper)
{
    using T = CBTrackWrapper;
    registerLevelKeys<T>(cls);
    cls.addKey(QStringLiteral("Offset"), &T::Offset, &T::setOffset);
    cls.addKey(QStringLiteral("discWrapper"), &T::discWrapper, &T::setDiscWrapper);
    cls.addKey(QStringLiteral("headerWrapper"), &T::headerWrapper, &T::setHeaderWrapper);
    cls.addKey(QStringLiteral("SubTracks"), &T::SubTracks);
    cls.addKey(QStringLiteral("SubTrackWrappers"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<T*>(static_cast<const T*>(o))->SubTrackWrappers()));
    });
    CB_REGISTER_MUTATORS(T, SubTracks)
    cls.addOperation(QStringLiteral("addSubTrackWrappers:"), &T::addSubTrackWrappers);
    cls.addKey(QStringLiteral("tracksCount"), &T::tracksCount);
}

CB_WRAPPER_RELATION_DEFINE(, CBTrackWrapper, CBSubTrack, SubTracks)
#undef CB_REGISTER_MUTATORS
#undef CB_WRAPPER_RELATION_DEFINE

CBTrackWrapper::CBTrackWrapper() = default;

CBTrackWrapper::~CBTrackWrapper()
{
    // Sub-track wrappers belong to the track wrapper and go with it.
    deleteChildren(m_subTrackWrappers);
}

bool CBTrackWrapper::setFromMusicCollectible(CBMusicCollectible* object)
{
    CBMusicCollectibleWrapper::setFromMusicCollectible(object);
    auto* track = dynamic_cast<CBTrack*>(object);
    if (!track)
        return false;
    // Copied only once the cast has shown a track; for another kind of object the base values are
    // filled but the answer is false.
    m_Offset = track->Offset();
    return true;
}

const QList<CBSubTrackWrapper*>& CBTrackWrapper::SubTrackWrappers()
{
    return childList(m_subTrackWrappers, SubTracks(), [this](CBSubTrackWrapper* w) { w->setTrackWrapper(this); });
}

void CBTrackWrapper::appendSubTrackWrapper(std::unique_ptr<CBSubTrackWrapper> wrapper)
{
    if (!wrapper)
        return;
    SubTrackWrappers();
    // The wrapper handed in replaces one already built for the same stored sub-track, so a push
    // does not write two competing copies.
    dropOtherWrappersOf(*m_subTrackWrappers, wrapper.get());
    wrapper->setTrackWrapper(this);
    m_subTrackWrappers->append(wrapper.release());
}

std::unique_ptr<CBSubTrackWrapper> CBTrackWrapper::takeSubTrackWrapper(CBSubTrackWrapper* wrapper)
{
    std::unique_ptr<CBSubTrackWrapper> taken = takeChild(m_subTrackWrappers, wrapper);
    // As with the other levels, a sub-track that was not in this list keeps the link it has.
    if (taken)
        taken->setTrackWrapper(nullptr);
    return taken;
}

void CBTrackWrapper::addSubTrackWrappers(const QList<CBSubTrackWrapper*>& subTracks)
{
    CBTrack* track = level();
    if (!track || subTracks.isEmpty())
        return;
    // Comes before the stored moves for the same reason as in the disc and the header: the build
    // must not see the sub-tracks that are about to arrive.
    SubTrackWrappers();
    for (CBSubTrackWrapper* subTrack : subTracks) {
        CBSubTrack* stored = subTrack ? subTrack->level() : nullptr;
        if (!stored)
            continue;
        // The stored relation moves first, then the wrapper. Both end at this track even if the
        // sub-track was already here.
        if (CBTrack* from = stored->Track())
            from->removeSubTracksObject(stored);
        track->addSubTracksObject(stored);
        std::unique_ptr<CBSubTrackWrapper> taken;
        // A wrapper with no parent was the caller's; after the append below this track owns it.
        if (CBTrackWrapper* from = subTrack->trackWrapper())
            taken = from->takeSubTrackWrapper(subTrack);
        (void)taken.release();
        dropOtherWrappersOf(*m_subTrackWrappers, subTrack, subTracks);
        m_subTrackWrappers->append(subTrack);
        subTrack->setTrackWrapper(this);
    }
}

bool CBTrackWrapper::isPlayableFromTop() const
{
    // The test on which the header and disc answers rest: a stored track with a non-empty
    // MusicFile. Sub-tracks are not asked.
    const CBTrack* track = level();
    return track && !track->MusicFile().isEmpty();
}

void CBTrackWrapper::buildChildLists()
{
    // Called only for its effect of building the list; the descent ends here, as the sub-tracks
    // are not asked to build lists of their own.
    SubTrackWrappers();
}

void CBTrackWrapper::writeChanges()
{
    CBMusicCollectibleWrapper::writeChanges();
    CBTrack* track = level();
    if (!track)
        return;
    // Written without a comparison, like the disc's own fields.
    track->setOffset(m_Offset);
    // Goes through the sub-track's whole push, its building pass included, and not just the
    // writing step.
    for (CBSubTrackWrapper* subTrack : SubTrackWrappers())
        subTrack->pushChangesToMusicCollectible();
}

// ---- Sub-track ----

CB_REGISTER_CLASS(CBSubTrackWrapper, CBMusicCollectibleWrapper)
{
    using T = CBSubTrackWrapper;
    // The lowest level: besides the shared keys it registers only the link back to its track and
    // no children.
    registerLevelKeys<T>(cls);
    cls.addKey(QStringLiteral("trackWrapper"), &T::trackWrapper, &T::setTrackWrapper);
}

CBSubTrackWrapper::CBSubTrackWrapper() = default;
