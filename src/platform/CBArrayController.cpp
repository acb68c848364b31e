/*
 * Keeps a list of content objects, the filtered and sorted arrangement of it and a selection
 * within that arrangement, and announces their changes to key observers. An edit takes a Before
 * snapshot, changes the lists silently through Private and then calls finish(), which places the
 * selection again and announces what differs. The content may be set directly or bound to a key
 * path of another object, and then the controller's own adding and removing is written back there.
 * Content objects are observed on the key paths the filter and order read, so that a changed
 * object can be moved without arranging the rest. A proxy stands for the selected objects and
 * reads and writes their values by key.
 */
#include "platform/CBArrayController.h"

#include "platform/CBSelectionMarkers.h"
#include "platform/CBSystemLog.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// The `selection` proxy

class CBArrayControllerSelectionProxy : public CBObject
{
    CB_OBJECT(CBArrayControllerSelectionProxy)
public:
    explicit CBArrayControllerSelectionProxy(CBArrayController* controller = nullptr) : m_controller(controller) {}
    // The observer callbacks capture this proxy, so none may outlive it.
    ~CBArrayControllerSelectionProxy() override { unwatch(); }

    QVariant valueForKey(const QString& key) const override
    {
        if (!m_controller)
            return {};
        // Reading a key is what subscribes to it: from the first read on, changes of that key in
        // the selected objects are announced by the proxy. The cast is needed because the getter
        // is const.
        const_cast<CBArrayControllerSelectionProxy*>(this)->watch(key);
        return m_controller->selectionValueForKeyPath(key);
    }

    void setValueForKey(const QVariant& value, const QString& key) override
    {
        if (m_controller)
            m_controller->setSelectionValueForKeyPath(value, key);
    }

    // The selected objects changed: watch the new ones.
    void selectionChanged()
    {
        // The tokens carry the objects they came from, so the old ones can be let go although the
        // controller's selection is already the new one.
        unwatch();
        for (const QString& key : std::as_const(m_keys))
            watchSelected(key);
    }

    void unwatch()
    {
        for (const auto& [object, token] : std::as_const(m_tokens))
            object->removeObserver(token);
        m_tokens.clear();
    }

private:
    void watch(const QString& key)
    {
        // One subscription per key is enough, however often it is read.
        if (m_keys.contains(key))
            return;
        m_keys.append(key);
        watchSelected(key);
    }

    void watchSelected(const QString& key)
    {
        for (CBObject* object : m_controller->selectedObjects()) {
            // A change in one selected object is passed on as a change of the proxy's own key. The
            // value itself is not kept here; valueForKey() works it out anew from the whole
            // selection.
            int token = object->addObserver(key, [this, key](CBObject*, const QString&) {
                willChangeValueForKey(key);
                didChangeValueForKey(key);
            });
            m_tokens.append({object, token});
        }
    }

    CBArrayController* m_controller;
    // The keys read so far. They stay when the selection changes or is empty, so that objects
    // selected later are watched for them too.
    QStringList m_keys;
    QList<std::pair<CBObject*, int>> m_tokens;
};

CB_REGISTER_CLASS(CBArrayControllerSelectionProxy, CBObject)
{
}

// ---------------------------------------------------------------------------------------------
// The controller

namespace {

// The keys that are announced together whenever the selection changes, since the values of all of
// them are derived from it.
const QStringList& selectionKeys()
{
    static const QStringList keys = {
        QStringLiteral("selectionIndexes"), QStringLiteral("selectionIndex"), QStringLiteral("selectedObjects"),
        QStringLiteral("selection"),        QStringLiteral("canRemove"),      QStringLiteral("canSelectNext"),
        QStringLiteral("canSelectPrevious"),
    };
    return keys;
}

// Nil gives an empty list, and elements that are not objects are dropped with a log line in which
// `what` names the receiving key, so the result never holds null.
QList<CBObject*> objectsFromVariant(const QVariant& value, const char* what)
{
    QList<CBObject*> objects;
    if (CBIsNil(value))
        return objects;
    const QVariantList list = value.toList();
    objects.reserve(list.size());
    for (const QVariant& element : list) {
        if (CBObject* object = CBObjectFromVariant(element))
            objects.append(object);
        else
            CBSystemLog(QStringLiteral("%1: an element that is not an object is left out").arg(QLatin1String(what)));
    }
    return objects;
}

// Elements that are not numbers are skipped silently. The range is not checked here;
// selectionFromIndexes() does that against the arrangement.
QList<int> indexesFromVariant(const QVariant& value)
{
    QList<int> indexes;
    for (const QVariant& element : value.toList())
        if (CBIsNumberVariant(element, false))
            indexes.append(element.toInt());
    return indexes;
}

} // namespace

// The controller's state and the steps its public methods are built from. The methods that change
// the lists leave them out of step with each other until finish() has run.
struct CBArrayController::Private
{
    CBArrayController* q = nullptr;
    QList<CBObject*> content;
    QList<CBObject*> arranged;
    // In arranged order; the truth of the selection.
    QList<CBObject*> selected;
    // Ascending and without duplicates; after finish() the entry at i is the place of selected[i]
    // in `arranged`. Example: arranged A, B, C with A and C selected gives 0, 2.
    QList<int> selectionIndexes;
    CBObjectFilter filter;
    CBObjectOrder order;

    // Content objects and their observer tokens, one per observed key path; one callback for all.
    QHash<CBObject*, QVarLengthArray<int, 2>> observed;
    // Made once and shared by every observed object and key path, instead of one closure for each.
    std::shared_ptr<const CBObject::ObserverCallback> objectChanged;
    // The key paths the tokens in `observed` were taken for. observeAll() compares against them to
    // tell whether those tokens still serve.
    QStringList observedKeyPaths;

    // Null when the content is not bound; the key path and token mean something only while it is
    // set.
    CBObject* boundObject = nullptr;
    QString boundKeyPath;
    int boundToken = 0;
    // True while writeBack() sets the bound value, so that the binding's own observer ignores the
    // echo of that write.
    bool writingBack = false;

    std::unique_ptr<CBArrayControllerSelectionProxy> proxy;
    // Owns what newObject() made until the controller goes, even after such an object has left the
    // content.
    std::vector<std::unique_ptr<CBObject>> made;
    QString objectClassName;
    bool selectsInserted = true;
    bool avoidsEmpty = true;
    bool clearsFilter = true;
    bool autoPrepare = false;
    // Set once content was given or its preparation has begun. Until then a new filter or order is
    // only stored, and reports about content objects are ignored.
    bool prepared = false;

    // The selection as it was before a change. It must be taken before the first list is touched,
    // or finish() would find no difference to announce.
    struct Before
    {
        QList<CBObject*> selected;
        QList<int> indexes;
    };
    Before before() const { return {selected, selectionIndexes}; }

    // -- observation of the content's objects

    void observe(CBObject* object)
    {
        // An object that occurs twice in the content still gets a single set of tokens, so
        // unobserve() can release it in one go.
        if (observedKeyPaths.isEmpty() || observed.contains(object))
            return;
        if (!objectChanged)
            objectChanged = std::make_shared<const CBObject::ObserverCallback>(
                [this](CBObject* changed, const QString&) { q->contentObjectChanged(changed); });
        QVarLengthArray<int, 2> tokens;
        for (const QString& keyPath : std::as_const(observedKeyPaths))
            tokens.append(object->addObserver(keyPath, objectChanged));
        observed.insert(object, tokens);
    }

    void unobserve(CBObject* object)
    {
        auto it = observed.find(object);
        if (it == observed.end())
            return;
        for (int token : std::as_const(*it))
            object->removeObserver(token);
        observed.erase(it);
    }

    void unobserveAll()
    {
        for (auto it = observed.cbegin(); it != observed.cend(); ++it)
            for (int token : it.value())
                it.key()->removeObserver(token);
        observed.clear();
    }

    void observeAll()
    {
        // Brings the observation in line with filter, order and content. If the paths are the same
        // as before, the existing tokens stay and only objects not yet observed are added;
        // otherwise all tokens are dropped and taken anew.
        QStringList paths = filter.keyPaths + order.keyPaths;
        paths.removeDuplicates();
        // observesKeyPath() can keep a path out; changes of it then have to be reported through
        // contentObjectChanged() or contentObjectsChanged().
        paths.removeIf([this](const QString& path) { return path.isEmpty() || !q->observesKeyPath(path); });
        if (paths != observedKeyPaths) {
            unobserveAll();
            observedKeyPaths = paths;
        }
        if (paths.isEmpty())
            return;
        observed.reserve(content.size());
        for (CBObject* object : std::as_const(content))
            observe(object);
    }

    // -- arrangement

    bool accepts(CBObject* object) const { return filter.isEmpty() || filter.accepts(object); }

    // The content order breaks ties; read only when the order has one.
    bool precedes(CBObject* a, CBObject* b) const
    {
        // Falling back to the content position gives a strict order even between objects that
        // compare equal, which matches the stable sort in arrange(). The lookup is linear, hence
        // its place last.
        if (!order.isEmpty()) {
            int c = order.compare(a, b);
            if (c != 0)
                return c < 0;
        }
        return content.indexOf(a) < content.indexOf(b);
    }

    // Where an object of the content that is not arranged belongs among the arranged ones.
    qsizetype arrangedPosition(CBObject* object) const
    {
        if (order.isEmpty()) {
            // The arranged objects are a subsequence of the content: count those before it.
            const qsizetype at = content.indexOf(object);
            // Example: content A, B, C, D with A and D arranged, placing C. C is at 2 in the
            // content; A matches and i becomes 1, B is not D, so the answer is 1 and the
            // arrangement becomes A, C, D.
            qsizetype i = 0;
            for (qsizetype j = 0; j < at && i < arranged.size(); ++j)
                if (content[j] == arranged[i])
                    ++i;
            return i;
        }
        // Binary search for the first arranged object that this one precedes. It works only if
        // `arranged` is in order, so a changed object has to be taken out before its new place is
        // sought.
        qsizetype low = 0, high = arranged.size();
        while (low < high) {
            qsizetype mid = (low + high) / 2;
            if (precedes(object, arranged[mid]))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

    bool inPlace(qsizetype position) const
    {
        // Comparing with the two neighbours is enough because the others have kept their order: if
        // the object fits between them, it fits the whole list.
        CBObject* object = arranged[position];
        return (position == 0 || precedes(arranged[position - 1], object))
               && (position + 1 == arranged.size() || precedes(object, arranged[position + 1]));
    }

    void arrangeAll() { arranged = CBArrangement::arrange(content, filter, order); }

    // -- content changes (no announcements; finish() makes them)

    void insertIntoContent(const QList<CBObject*>& objects, qsizetype at)
    {
        // Any position outside the content means the end.
        if (at < 0 || at > content.size())
            at = content.size();
        // The content must be complete before anything is placed in the arrangement, because
        // arrangedPosition() uses content positions, for ties or for the whole order.
        for (qsizetype i = 0; i < objects.size(); ++i)
            content.insert(at + i, objects[i]);
        for (CBObject* object : objects)
            observe(object);
        // A few objects go to their places; many at once are cheaper arranged anew.
        if (objects.size() > 16 && objects.size() * 8 > arranged.size()) {
            // Example: 20 objects going into 100 arranged ones give 160 > 100 and arrange
            // everything; going into 200 they give 160 < 200 and are placed one by one.
            arrangeAll();
            return;
        }
        for (CBObject* object : objects)
            if (accepts(object))
                arranged.insert(arrangedPosition(object), object);
    }

    // Answers whether the content lost any, and in `firstArranged` the first arranged position of
    // a removed object (-1 for none).
    bool removeFromContent(const QList<CBObject*>& objects, qsizetype* firstArranged)
    {
        const QSet<CBObject*> gone(objects.cbegin(), objects.cend());
        // If nothing was in the content, the arrangement, selection and observers are left alone
        // and the caller has nothing to announce.
        if (content.removeIf([&](CBObject* o) { return gone.contains(o); }) == 0) {
            *firstArranged = -1;
            return false;
        }
        qsizetype first = -1;
        for (qsizetype i = 0; i < arranged.size(); ++i)
            if (gone.contains(arranged[i])) {
                // The position is taken before the removal and then names the next survivor.
                // Example: taking B and C from A, B, C, D gives 1, where D stands afterwards;
                // finish() can select it.
                first = i;
                break;
            }
        if (first >= 0)
            arranged.removeIf([&](CBObject* o) { return gone.contains(o); });
        // selectionIndexes still hold the old places here; finish() brings them up to date.
        selected.removeIf([&](CBObject* o) { return gone.contains(o); });
        for (CBObject* object : gone)
            unobserve(object);
        *firstArranged = first;
        return true;
    }

    // Swaps the content and its observers only. The caller must set `arranged` next and then call
    // finish(), since the arrangement and selection still refer to the old content.
    void replaceContent(const QList<CBObject*>& objects)
    {
        if (!observed.isEmpty()) {
            const QSet<CBObject*> kept(objects.cbegin(), objects.cend());
            // Collected first, because unobserve() erases from the hash that is being walked.
            // Objects that stay in the content keep their tokens.
            QList<CBObject*> leaving;
            for (auto it = observed.cbegin(); it != observed.cend(); ++it)
                if (!kept.contains(it.key()))
                    leaving.append(it.key());
            for (CBObject* object : std::as_const(leaving))
                unobserve(object);
        }
        content = objects;
        // Also takes up the key paths of a filter or order that was stored while nothing was
        // prepared.
        observeAll();
    }

    // -- selection

    void selectionFromIndexes(QList<int> indexes)
    {
        // Accepts indexes in any order, repeated or out of range. Example with 4 arranged objects:
        // 5, 2, 2, -1 is sorted to -1, 2, 2, 5, loses the double 2, and then -1 and 5 for their
        // range, leaving 2.
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        indexes.removeIf([&](int i) { return i < 0 || i >= arranged.size(); });
        selectionIndexes = indexes;
        selected.clear();
        selected.reserve(indexes.size());
        for (int i : std::as_const(indexes))
            selected.append(arranged[i]);
    }

    // The selected objects' places after the arrangement changed; those no longer arranged leave.
    void relocateSelection()
    {
        if (selected.isEmpty()) {
            selectionIndexes.clear();
            return;
        }
        QList<int> indexes;
        // The search for a single object needs no set.
        if (selected.size() == 1) {
            qsizetype i = arranged.indexOf(selected.first());
            if (i >= 0)
                indexes.append(int(i));
        } else {
            const QSet<CBObject*> wanted(selected.cbegin(), selected.cend());
            for (qsizetype i = 0; i < arranged.size(); ++i)
                if (wanted.contains(arranged[i]))
                    indexes.append(int(i));
        }
        // This rebuilds `selected` too, in arranged order, so callers may put objects into it in
        // any order, even ones that are not arranged, before finish().
        selectionFromIndexes(indexes);
    }

    // Ends a change: places the selection, keeps it from going empty when asked, and announces
    // what changed, the selection last.
    void finish(const Before& was, bool contentChanged, bool arrangedChanged, qsizetype removedAt = -1)
    {
        // Has to come before the test for an empty selection, since relocating may drop the last
        // selected object when the filter hides it.
        if (arrangedChanged)
            relocateSelection();
        // The selection moves to what now stands where the removed object was, or to the first
        // object if no place is given. Example: removing the last of three gives removedAt 2, and
        // with two left it is clamped to 1.
        if (avoidsEmpty && selected.isEmpty() && !arranged.isEmpty() && (contentChanged || arrangedChanged))
            selectionFromIndexes({int(std::clamp<qsizetype>(removedAt < 0 ? 0 : removedAt, 0, arranged.size() - 1))});
        // The indexes are compared as well, because the same objects may be selected at other
        // places, as after an insertion before them.
        const bool selectionChanged = selected != was.selected || selectionIndexes != was.indexes;
        // The proxy watches the new objects before observers are told, so a change they make to
        // one of them is already noticed.
        if (selectionChanged && proxy)
            proxy->selectionChanged();
        if (contentChanged) {
            // Both calls come after the lists have changed, so an observer that reads the
            // controller during either one sees the new state.
            q->willChangeValueForKey(QStringLiteral("content"));
            q->didChangeValueForKey(QStringLiteral("content"));
        }
        if (arrangedChanged) {
            q->willChangeValueForKey(QStringLiteral("arrangedObjects"));
            q->didChangeValueForKey(QStringLiteral("arrangedObjects"));
        }
        if (selectionChanged)
            announceSelection();
    }

    void announceSelection()
    {
        for (const QString& key : selectionKeys())
            q->willChangeValueForKey(key);
        for (const QString& key : selectionKeys())
            q->didChangeValueForKey(key);
    }

    // A selection set on its own, the arrangement unchanged.
    bool changeSelection(const QList<int>& indexes)
    {
        // An empty list clears the selection even when avoidsEmpty is set, since only finish()
        // acts on that option.
        const Before was = before();
        selectionFromIndexes(indexes);
        // Compared after normalizing, so asking for the current selection in another order or with
        // repeats announces nothing.
        if (selected == was.selected && selectionIndexes == was.indexes)
            return false;
        if (proxy)
            proxy->selectionChanged();
        announceSelection();
        return true;
    }

    // -- content bound to an observed key path

    QList<CBObject*> boundContent() const
    {
        // Requires a bound object; callers make sure of one.
        return objectsFromVariant(boundObject->valueForKeyPath(boundKeyPath), "CBArrayController content");
    }

    // An edit of a bound content goes back to the observed object; whatever it makes of the list
    // (a set may order it its own way) becomes the content.
    void writeBack()
    {
        // Call it after finish(), when the edit is complete; without a binding it does nothing.
        if (!boundObject)
            return;
        writingBack = true;
        boundObject->setValueForKeyPath(CBVariantList(content), boundKeyPath);
        writingBack = false;
        // Read back rather than assumed. Example: the content is A, B, C but the object stores B,
        // A, C; that order is then taken over, arranged and announced as a further change. If both
        // agree, nothing more is announced.
        const QList<CBObject*> stored = boundContent();
        if (stored != content) {
            const Before was = before();
            replaceContent(stored);
            arrangeAll();
            finish(was, true, true);
        }
    }

    // Ends only the link; the content last read stays.
    void unbind()
    {
        if (boundObject)
            boundObject->removeObserver(boundToken);
        boundObject = nullptr;
        boundKeyPath.clear();
        boundToken = 0;
    }
};

// Makes the controller usable by key and by action name. The getters cast const away because the
// accessors they call may prepare the content first.
CB_REGISTER_CLASS(CBArrayController, CBObject)
{
    using C = CBArrayController;
    cls.addKey(QStringLiteral("content"),
               [](const CBObject* o) { return QVariant(CBVariantList(const_cast<C*>(static_cast<const C*>(o))->content())); },
               [](CBObject* o, const QVariant& v) {
                   static_cast<C*>(o)->setContent(objectsFromVariant(v, "CBArrayController content"));
               });
    // Without a setter, as are `selection` and the can... keys: their values follow from the
    // content, arrangement and selection.
    cls.addKey(QStringLiteral("arrangedObjects"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<C*>(static_cast<const C*>(o))->arrangedObjects()));
    });
    cls.addKey(QStringLiteral("selectionIndexes"),
               [](const CBObject* o) { return CBToVariant(const_cast<C*>(static_cast<const C*>(o))->selectionIndexes()); },
               [](CBObject* o, const QVariant& v) { static_cast<C*>(o)->setSelectionIndexes(indexesFromVariant(v)); });
    cls.addKey(QStringLiteral("selectionIndex"),
               [](const CBObject* o) { return QVariant(const_cast<C*>(static_cast<const C*>(o))->selectionIndex()); },
               [](CBObject* o, const QVariant& v) {
                   // A value that is not a number leaves the selection as it is, whereas the index
                   // -1 clears it.
                   if (CBIsNumberVariant(v, false))
                       static_cast<C*>(o)->setSelectionIndex(v.toInt());
               });
    cls.addKey(QStringLiteral("selectedObjects"),
               [](const CBObject* o) { return QVariant(CBVariantList(const_cast<C*>(static_cast<const C*>(o))->selectedObjects())); },
               [](CBObject* o, const QVariant& v) {
                   static_cast<C*>(o)->setSelectedObjects(objectsFromVariant(v, "CBArrayController selectedObjects"));
               });
    cls.addKey(QStringLiteral("selection"),
               [](const CBObject* o) { return CBVariant(const_cast<C*>(static_cast<const C*>(o))->selection()); });
    cls.addKey(QStringLiteral("canRemove"),
               [](const CBObject* o) { return QVariant(const_cast<C*>(static_cast<const C*>(o))->canRemove()); });
    cls.addKey(QStringLiteral("canSelectNext"),
               [](const CBObject* o) { return QVariant(const_cast<C*>(static_cast<const C*>(o))->canSelectNext()); });
    cls.addKey(QStringLiteral("canSelectPrevious"),
               [](const CBObject* o) { return QVariant(const_cast<C*>(static_cast<const C*>(o))->canSelectPrevious()); });
    // Actions take their sender, which they do not use.
    auto action = [](void (C::*member)()) {
        return [member](CBObject* o, const QVariantList&) {
            (static_cast<C*>(o)->*member)();
            return QVariant();
        };
    };
    cls.addOperation(QStringLiteral("add:"), action(&C::add));
    cls.addOperation(QStringLiteral("insert:"), action(&C::insert));
    cls.addOperation(QStringLiteral("remove:"), action(&C::remove));
    cls.addOperation(QStringLiteral("selectNext:"), action(&C::selectNext));
    cls.addOperation(QStringLiteral("selectPrevious:"), action(&C::selectPrevious));
    cls.addOperation(QStringLiteral("rearrangeObjects"), action(&C::rearrangeObjects));
}

CBArrayController::CBArrayController() : d(std::make_unique<Private>())
{
    // Must be set before any change, since Private announces through it.
    d->q = this;
}

CBArrayController::~CBArrayController()
{
    // The callbacks for the binding and the content capture this controller or its Private. The
    // proxy is released here too because `made` is declared after `proxy` and so destroyed before
    // it: the proxy's own destructor would come too late for watched objects that the controller
    // owns.
    d->unbind();
    d->unobserveAll();
    if (d->proxy)
        d->proxy->unwatch();
}

// -- content

const QList<CBObject*>& CBArrayController::content()
{
    ensureContentPrepared();
    return d->content;
}

void CBArrayController::setContent(const QList<CBObject*>& objects)
{
    // Setting the content directly ends a binding; nothing is written to the object that was
    // bound.
    d->unbind();
    d->prepared = true;
    const Private::Before was = d->before();
    d->replaceContent(objects);
    d->arrangeAll();
    d->finish(was, true, true);
}

void CBArrayController::bindContentArray(CBObject* observed, const QString& keyPath)
{
    d->unbind();
    d->prepared = true;
    // Binding to nothing leaves the controller unbound and empty, not with its former content.
    if (!observed || keyPath.isEmpty()) {
        setContent({});
        return;
    }
    d->boundObject = observed;
    d->boundKeyPath = keyPath;
    d->boundToken = observed->addObserver(keyPath, [this](CBObject*, const QString&) {
        // While writeBack() is storing the list, the content is already right; writeBack() itself
        // looks at what was stored.
        if (d->writingBack)
            return;
        const Private::Before was = d->before();
        d->replaceContent(d->boundContent());
        d->arrangeAll();
        d->finish(was, true, true);
    });
    // The first load takes the same steps as each later change of the bound value.
    const Private::Before was = d->before();
    d->replaceContent(d->boundContent());
    d->arrangeAll();
    d->finish(was, true, true);
}

void CBArrayController::unbindContentArray()
{
    d->unbind();
}

CBObject* CBArrayController::observedObject() const
{
    return d->boundObject;
}

QString CBArrayController::observedKeyPath() const
{
    return d->boundKeyPath;
}

// -- arrangement

const CBObjectFilter& CBArrayController::filter() const
{
    return d->filter;
}

void CBArrayController::setFilter(const CBObjectFilter& filter)
{
    d->filter = filter;
    // The stored filter takes effect when content is first set, because replaceContent() observes
    // its key paths and the arrangement is made with it.
    if (!d->prepared)
        return;
    // Observed before rearranging, so that the key paths match the new filter when observers hear
    // of the change.
    d->observeAll();
    arrangementDidChange();
}

const CBObjectOrder& CBArrayController::order() const
{
    return d->order;
}

void CBArrayController::setOrder(const CBObjectOrder& order)
{
    d->order = order;
    // As with the filter, an order set early waits for the content.
    if (!d->prepared)
        return;
    d->observeAll();
    arrangementDidChange();
}

const QList<CBObject*>& CBArrayController::arrangedObjects()
{
    ensureContentPrepared();
    return d->arranged;
}

CBObject* CBArrayController::objectAtArrangedObjectIndex(qsizetype index)
{
    ensureContentPrepared();
    // An index outside the arrangement gives null.
    return index >= 0 && index < d->arranged.size() ? d->arranged[index] : nullptr;
}

qsizetype CBArrayController::arrangedObjectsCount()
{
    ensureContentPrepared();
    return d->arranged.size();
}

void CBArrayController::rearrangeObjects()
{
    ensureContentPrepared();
    const Private::Before was = d->before();
    // Kept to find out whether anything moved; if not, neither the arrangement nor the selection
    // is announced.
    const QList<CBObject*> old = d->arranged;
    d->arrangeAll();
    d->finish(was, false, d->arranged != old);
}

// -- selection

QList<int> CBArrayController::selectionIndexes()
{
    ensureContentPrepared();
    return d->selectionIndexes;
}

int CBArrayController::selectionIndex()
{
    ensureContentPrepared();
    // The indexes ascend, so this is the lowest one, or -1 for no selection.
    return d->selectionIndexes.isEmpty() ? -1 : d->selectionIndexes.first();
}

bool CBArrayController::setSelectionIndexes(const QList<int>& indexes)
{
    ensureContentPrepared();
    return d->changeSelection(indexes);
}

bool CBArrayController::setSelectionIndex(int index)
{
    // An index out of range, such as -1, is dropped on the way and thereby clears the selection.
    return setSelectionIndexes({index});
}

bool CBArrayController::addSelectionIndexes(const QList<int>& indexes)
{
    ensureContentPrepared();
    // Overlaps are harmless, as duplicates are removed later: 1, 3 plus 3, 4 becomes 1, 3, 4.
    return d->changeSelection(d->selectionIndexes + indexes);
}

bool CBArrayController::removeSelectionIndexes(const QList<int>& indexes)
{
    ensureContentPrepared();
    QList<int> kept = d->selectionIndexes;
    kept.removeIf([&](int i) { return indexes.contains(i); });
    return d->changeSelection(kept);
}

QList<CBObject*> CBArrayController::selectedObjects()
{
    ensureContentPrepared();
    return d->selected;
}

// Objects that are not arranged are passed over; if none of them is, the selection becomes empty.
bool CBArrayController::setSelectedObjects(const QList<CBObject*>& objects)
{
    ensureContentPrepared();
    QList<int> indexes;
    if (!objects.isEmpty()) {
        const QSet<CBObject*> wanted(objects.cbegin(), objects.cend());
        for (qsizetype i = 0; i < d->arranged.size(); ++i)
            if (wanted.contains(d->arranged[i]))
                indexes.append(int(i));
    }
    return d->changeSelection(indexes);
}

// Moves on from the end of the selection and leaves a single object selected. Example: with 1 and
// 3 selected, next selects 4 and previous selects 0.
void CBArrayController::selectNext()
{
    if (canSelectNext())
        setSelectionIndex(d->selectionIndexes.last() + 1);
}

void CBArrayController::selectPrevious()
{
    if (canSelectPrevious())
        setSelectionIndex(d->selectionIndexes.first() - 1);
}

bool CBArrayController::canSelectNext()
{
    ensureContentPrepared();
    return !d->selectionIndexes.isEmpty() && d->selectionIndexes.last() + 1 < d->arranged.size();
}

bool CBArrayController::canSelectPrevious()
{
    ensureContentPrepared();
    return !d->selectionIndexes.isEmpty() && d->selectionIndexes.first() > 0;
}

CBObject* CBArrayController::selection()
{
    // Made on first use and the same object from then on, owned by the controller.
    if (!d->proxy)
        d->proxy = std::make_unique<CBArrayControllerSelectionProxy>(this);
    return d->proxy.get();
}

QVariant CBArrayController::selectionValueForKeyPath(const QString& keyPath)
{
    ensureContentPrepared();
    // No selection gives one marker and differing values another; only a value that all selected
    // objects share is returned itself. The comparison stops at the first difference.
    if (d->selected.isEmpty())
        return CBNoSelectionMarker();
    const QVariant first = d->selected.first()->valueForKeyPath(keyPath);
    for (qsizetype i = 1; i < d->selected.size(); ++i)
        if (!CBValuesEqual(first, d->selected[i]->valueForKeyPath(keyPath)))
            return CBMultipleValuesMarker();
    return first;
}

void CBArrayController::setSelectionValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    ensureContentPrepared();
    // A copy: a write may move the selected objects, or change the selection.
    const QList<CBObject*> targets = d->selected;
    for (CBObject* object : targets)
        object->setValueForKeyPath(value, keyPath);
}

// -- options

bool CBArrayController::selectsInsertedObjects() const
{
    return d->selectsInserted;
}

void CBArrayController::setSelectsInsertedObjects(bool on)
{
    d->selectsInserted = on;
}

bool CBArrayController::avoidsEmptySelection() const
{
    return d->avoidsEmpty;
}

void CBArrayController::setAvoidsEmptySelection(bool on)
{
    d->avoidsEmpty = on;
}

bool CBArrayController::clearsFilterOnInsertion() const
{
    return d->clearsFilter;
}

void CBArrayController::setClearsFilterOnInsertion(bool on)
{
    d->clearsFilter = on;
}

// -- editing

QString CBArrayController::objectClassName() const
{
    return d->objectClassName;
}

void CBArrayController::setObjectClassName(const QString& className)
{
    d->objectClassName = className;
}

CBObject* CBArrayController::newObject()
{
    CBObject* object = d->objectClassName.isEmpty() ? nullptr : CBClass::instantiate(d->objectClassName);
    if (!object) {
        CBSystemLog(QStringLiteral("CBArrayController: cannot make an object of class \"%1\"").arg(d->objectClassName));
        return nullptr;
    }
    // Owned from here on, whether or not the caller adds it to the content.
    d->made.emplace_back(object);
    return object;
}

void CBArrayController::add()
{
    ensureContentPrepared();
    if (CBObject* object = newObject())
        addObject(object);
}

void CBArrayController::insert()
{
    ensureContentPrepared();
    const int at = selectionIndex();
    // Without a selection the index equals the count, which insertObject() takes as a request to
    // append.
    if (CBObject* object = newObject())
        insertObject(object, at < 0 ? int(d->arranged.size()) : at);
}

void CBArrayController::remove()
{
    removeObjects(selectedObjects());
}

void CBArrayController::addObject(CBObject* object)
{
    // A negative index means the end of the content.
    insertObject(object, -1);
}

void CBArrayController::addObjects(const QList<CBObject*>& objects)
{
    ensureContentPrepared();
    QList<CBObject*> added = objects;
    // Nulls are dropped here, so later steps can call each object without a check.
    added.removeAll(nullptr);
    if (added.isEmpty())
        return;
    const Private::Before was = d->before();
    // A single added object that the filter would hide is enough to clear the filter for good.
    // Otherwise that object would be in the content but could be neither seen nor selected.
    if (d->clearsFilter && !d->filter.isEmpty()
        && std::any_of(added.cbegin(), added.cend(), [&](CBObject* o) { return !d->accepts(o); })) {
        d->filter = {};
        d->observeAll();
        // The arrangement must match the cleared filter before the insertion, which only adds the
        // new objects to what is arranged already.
        d->arrangeAll();
    }
    d->insertIntoContent(added, d->content.size());
    if (d->selectsInserted)
        d->selected = added;
    d->finish(was, true, true);
    d->writeBack();
}

void CBArrayController::insertObject(CBObject* object, int arrangedIndex)
{
    ensureContentPrepared();
    if (!object)
        return;
    // There is no arranged object to insert before, so the object is appended.
    if (arrangedIndex < 0 || arrangedIndex >= d->arranged.size()) {
        addObjects({object});
        return;
    }
    const Private::Before was = d->before();
    if (d->clearsFilter && !d->accepts(object)) {
        d->filter = {};
        d->observeAll();
        d->arrangeAll();
    }
    // The new object goes just before the one shown at that index. Example: content A, B, C, D
    // shows B and D; inserting an accepted X at 1 finds D, at 3 in the content, which becomes A,
    // B, C, X, D. Under an order this position only settles ties.
    d->insertIntoContent({object}, d->content.indexOf(d->arranged[arrangedIndex]));
    if (d->selectsInserted)
        d->selected = {object};
    d->finish(was, true, true);
    d->writeBack();
}

void CBArrayController::removeObject(CBObject* object)
{
    removeObjects({object});
}

void CBArrayController::removeObjects(const QList<CBObject*>& objects)
{
    ensureContentPrepared();
    // Reduced to what really leaves: nulls, repeats and objects outside the content are ignored,
    // and didRemoveObjects() gets exactly these.
    QList<CBObject*> gone;
    for (CBObject* object : objects)
        if (object && d->content.contains(object) && !gone.contains(object))
            gone.append(object);
    if (gone.isEmpty())
        return;
    const Private::Before was = d->before();
    qsizetype at = -1;
    d->removeFromContent(gone, &at);
    // If all removed objects were hidden, `at` is -1 and only the content is announced.
    d->finish(was, true, at >= 0, at);
    d->writeBack();
    // Comes last, when observers have been told and a bound object has the new list.
    didRemoveObjects(gone);
}

void CBArrayController::removeObjectAtArrangedObjectIndex(int index)
{
    ensureContentPrepared();
    if (index >= 0 && index < d->arranged.size())
        removeObjects({d->arranged[index]});
}

bool CBArrayController::canRemove()
{
    ensureContentPrepared();
    return !d->selected.isEmpty();
}

// -- preparation

bool CBArrayController::automaticallyPreparesContent() const
{
    return d->autoPrepare;
}

void CBArrayController::setAutomaticallyPreparesContent(bool on)
{
    d->autoPrepare = on;
}

bool CBArrayController::isContentPrepared() const
{
    return d->prepared;
}

void CBArrayController::prepareContent()
{
}

// Called before the lists are read, so that the content is made at the first need. Without
// automatic preparation the lists are returned as they stand.
void CBArrayController::ensureContentPrepared()
{
    if (d->prepared || !d->autoPrepare)
        return;
    // Marked first: the preparation itself reads and sets the content.
    d->prepared = true;
    prepareContent();
}

// Keeps later reads from calling prepareContent(), without touching the content.
void CBArrayController::setContentPrepared()
{
    d->prepared = true;
}

void CBArrayController::discardContent()
{
    if (!d->prepared)
        return;
    d->unbind();
    const Private::Before was = d->before();
    d->replaceContent({});
    d->arranged.clear();
    // Still prepared while observers hear it, so that one reading the objects gets the empty list
    // rather than a fetch of what is about to go.
    d->finish(was, true, true);
    // From here on the next read prepares the content again, if that is automatic.
    d->prepared = false;
}

// Takes over an arrangement made elsewhere without checking it. It must agree with the current
// filter and order, because later changes place single objects by binary search in it.
void CBArrayController::setArrangedContent(const QList<CBObject*>& content, const QList<CBObject*>& arranged)
{
    d->unbind();
    d->prepared = true;
    const Private::Before was = d->before();
    d->replaceContent(content);
    d->arranged = arranged;
    d->finish(was, true, true);
}

void CBArrayController::contentObjectsRemoved(const QList<CBObject*>& objects)
{
    // Takes in a removal that happened elsewhere: unlike removeObjects() it neither writes back to
    // a binding nor calls didRemoveObjects(). Before preparation there is no content to correct.
    if (!d->prepared || objects.isEmpty())
        return;
    const Private::Before was = d->before();
    qsizetype at = -1;
    if (d->removeFromContent(objects, &at))
        d->finish(was, true, at >= 0, at);
}

void CBArrayController::contentObjectsAdded(const QList<CBObject*>& objects)
{
    if (!d->prepared || objects.isEmpty())
        return;
    const Private::Before was = d->before();
    // Appended as a report, not as a user's edit: the filter stays, and the new objects are not
    // selected for being new.
    d->insertIntoContent(objects, d->content.size());
    d->finish(was, true, true);
}

void CBArrayController::contentObjectChanged(CBObject* object)
{
    if (!d->prepared)
        return;
    // Position and acceptance decide the case: hidden before and now means nothing to do, shown
    // and still in place likewise; otherwise the object appears, disappears or moves.
    const qsizetype position = d->arranged.indexOf(object);
    const bool accepted = d->accepts(object);
    if (position < 0 && !accepted)
        return;
    // Without an order the place comes from the content alone, so a changed value cannot move the
    // object.
    if (position >= 0 && accepted && (d->order.isEmpty() || d->inPlace(position)))
        return;
    if (position < 0 && !d->content.contains(object))
        return;
    const Private::Before was = d->before();
    // Taken out first, since the search for the new place needs the remaining objects to be in
    // order.
    if (position >= 0)
        d->arranged.removeAt(position);
    if (accepted)
        d->arranged.insert(d->arrangedPosition(object), object);
    // An object the filter now hides leaves its place to the next one.
    d->finish(was, false, true, accepted ? -1 : position);
}

void CBArrayController::contentObjectsChanged(const QList<CBObject*>& objects)
{
    // A single object is dealt with here, and the size test that follows then ends the call.
    if (objects.size() == 1)
        contentObjectChanged(objects.first());
    if (!d->prepared || objects.size() < 2)
        return;
    // Several changed at once: each one's neighbours may be among them, so all leave their
    // places first and then go to their new ones among the others.
    const QSet<CBObject*> changed(objects.cbegin(), objects.cend());
    const QList<CBObject*> old = d->arranged;
    const Private::Before was = d->before();
    // The first place, in the old arrangement, of an object the filter now hides; finish() selects
    // there if the selection would go empty.
    qsizetype hiddenAt = -1;
    for (qsizetype i = 0; i < old.size() && hiddenAt < 0; ++i)
        if (changed.contains(old[i]) && !d->accepts(old[i]))
            hiddenAt = i;
    if (changed.size() > 16 && changed.size() * 8 > old.size()) {
        d->arrangeAll();
    } else {
        // Example: A 1, B 2, C 3 become A 9, B 8, C 3. With only A taken out, B 8, C 3 is out of
        // order and a binary search in it can go wrong; with both out, each insertion finds a
        // sorted list.
        d->arranged.removeIf([&](CBObject* o) { return changed.contains(o); });
        // The set is walked in no particular order, which does not matter: ties are settled by
        // content position, so the result is the same.
        for (CBObject* object : changed)
            if (d->accepts(object) && d->content.contains(object))
                d->arranged.insert(d->arrangedPosition(object), object);
    }
    if (d->arranged != old)
        d->finish(was, false, true, hiddenAt);
}

void CBArrayController::didRemoveObjects(const QList<CBObject*>&)
{
}

// setFilter() and setOrder() end here once content is prepared. By default the arrangement is made
// again from the content in memory.
void CBArrayController::arrangementDidChange()
{
    rearrangeObjects();
}

// By default every key path the filter and order name is observed.
bool CBArrayController::observesKeyPath(const QString&) const
{
    return true;
}
