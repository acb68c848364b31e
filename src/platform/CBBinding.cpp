/*
 * Connects one key path, on one object or on a selection, with a view that shows and edits it. The
 * constructor puts an observer on each object; a model change runs through modelChanged to the
 * change handler, after which the view can ask state() for a fresh reading, as no value is cached.
 * In the other direction write() reverses the transformer and sets the key on the objects still
 * there. A small link shared with each observer callback lets the binding and its objects be
 * destroyed in either order.
 */
#include "platform/CBBinding.h"

#include "platform/CBSelectionMarkers.h"
#include "platform/CBSystemLog.h"
#include "platform/CBValueTransformer.h"

// The selection markers are the controllers' own, so a binding through a controller's `selection`
// shows the controller's answer.
QVariant CBMarkerValue(CBBindingMarker kind)
{
    switch (kind) {
    case CBBindingMarker::MultipleValues:
        return CBMultipleValuesMarker();
    case CBBindingMarker::NoSelection:
        return CBNoSelectionMarker();
    case CBBindingMarker::NotApplicable:
    case CBBindingMarker::None:
        break;
    }
    // The remaining kinds travel inside a CBMarker. A boxed None is read back by CBMarkerOf as no
    // marker at all.
    return QVariant::fromValue(CBMarker{kind});
}

CBBindingMarker CBMarkerOf(const QVariant& value)
{
    if (CBIsMultipleValuesMarker(value))
        return CBBindingMarker::MultipleValues;
    if (CBIsNoSelectionMarker(value))
        return CBBindingMarker::NoSelection;
    if (value.metaType() != QMetaType::fromType<CBMarker>())
        return CBBindingMarker::None;
    return value.value<CBMarker>().kind;
}

QVariant CBSelectionValue(const QList<CBObject*>& objects, const QString& keyPath)
{
    if (objects.isEmpty())
        return CBMarkerValue(CBBindingMarker::NoSelection);
    QVariant common;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QVariant value = objects[i]->valueForKeyPath(keyPath);
        // Even a single object answering a marker yields multiple values, whichever marker it was.
        // With the values 3, 3 and 5 the loop ends at the third object.
        if (CBMarkerOf(value) != CBBindingMarker::None)
            return CBMarkerValue(CBBindingMarker::MultipleValues);
        if (i == 0)
            common = std::move(value);
        else if (!CBValuesEqual(common, value))
            return CBMarkerValue(CBBindingMarker::MultipleValues);
    }
    return common;
}

// Lives as long as the observer's callback, which the object drops when it is destroyed: so the
// binding hears of the object's end without the object knowing of bindings.
struct CBBinding::Link
{
    CBBinding* binding = nullptr;
    ~Link()
    {
        // Runs when the last holder lets go. The destructor of the binding clears `binding` first,
        // so only a callback dropped from the object's side gets here with it set.
        if (binding)
            binding->objectGone(this);
    }
};

CBBinding::CBBinding(CBObject* object, QString keyPath, CBBindingOptions options)
    : CBBinding(QList<CBObject*>{object}, std::move(keyPath), std::move(options))
{
    // The shared constructor assumes a selection. Clearing the flag makes state() read the object
    // directly, so a marker it answers keeps its kind. A null object is not watched and shows as
    // no selection.
    m_selection = false;
}

CBBinding::CBBinding(const QList<CBObject*>& selection, QString keyPath, CBBindingOptions options)
    : m_keyPath(std::move(keyPath)), m_options(std::move(options)), m_selection(true)
{
    if (!m_options.valueTransformerName.isEmpty()) {
        m_transformer = CBValueTransformer::valueTransformerForName(m_options.valueTransformerName);
        if (!m_transformer)
            CBSystemLog(QStringLiteral("No value transformer named %1; the binding of %2 is read-only")
                            .arg(m_options.valueTransformerName, m_keyPath));
        // A value the view cannot turn back into the model's must never be written.
        m_readOnly = !m_transformer || !m_transformer->allowsReverseTransformation();
    }
    watch(selection);
}

CBBinding::~CBBinding()
{
    *m_alive = false;
    for (Watch& w : m_watches) {
        // A link that can still be locked means the callback is still held, so the object may be
        // told to drop it. The link is cut before that, or its end would call objectGone on a
        // binding being destroyed.
        if (std::shared_ptr<Link> link = w.link.lock()) {
            link->binding = nullptr;
            if (w.object)
                w.object->removeObserver(w.token);
        }
    }
}

void CBBinding::watch(const QList<CBObject*>& objects)
{
    for (CBObject* object : objects) {
        if (!object)
            continue;
        auto link = std::make_shared<Link>();
        link->binding = this;
        Watch w;
        w.object = object;
        w.link = link;
        // By the time ~Link runs the weak pointer has expired, so objectGone recognises the entry
        // by this address, which is compared and not followed.
        w.linkAddress = link.get();
        // The callback takes the only lasting share of the link; the local one ends with this turn
        // of the loop.
        w.token = object->addObserver(m_keyPath, [link](CBObject*, const QString&) {
            if (link->binding)
                link->binding->modelChanged();
        });
        m_watches.push_back(std::move(w));
    }
}

CBObject* CBBinding::observedObject() const
{
    return m_selection || m_watches.empty() ? nullptr : m_watches.front().object;
}

QList<CBObject*> CBBinding::observedObjects() const
{
    QList<CBObject*> objects;
    // Entries of destroyed objects stay in the list with a null pointer and are passed over.
    for (const Watch& w : m_watches)
        if (w.object)
            objects.append(w.object);
    return objects;
}

CBBinding::State CBBinding::placeholderState(Shows shows) const
{
    State s;
    s.shows = shows;
    switch (shows) {
    case Shows::Value:
        break;
    case Shows::Null:
        s.placeholder = m_options.nullPlaceholder;
        break;
    case Shows::MultipleValues:
        s.placeholder = m_options.multipleValuesPlaceholder;
        break;
    case Shows::NoSelection:
        s.placeholder = m_options.noSelectionPlaceholder;
        break;
    case Shows::NotApplicable:
        s.placeholder = m_options.notApplicablePlaceholder;
        break;
    }
    // A nil value can be replaced and several values overwritten alike; with nothing selected, or
    // a key that does not apply, there is nothing to write to.
    s.editable = !m_readOnly && (shows == Shows::Null || shows == Shows::MultipleValues);
    return s;
}

CBBinding::State CBBinding::state() const
{
    const QList<CBObject*> objects = observedObjects();
    if (objects.isEmpty())
        return placeholderState(Shows::NoSelection);
    // CBSelectionValue turns a marker from any object into multiple values, while a single
    // object's marker passes through. So one object bound at a controller's "selection.name" can
    // still show no selection.
    const QVariant raw = m_selection ? CBSelectionValue(objects, m_keyPath) : objects.first()->valueForKeyPath(m_keyPath);
    // Markers are sorted out before the transformer, which therefore gets real values or nil.
    switch (CBMarkerOf(raw)) {
    case CBBindingMarker::MultipleValues:
        return placeholderState(Shows::MultipleValues);
    case CBBindingMarker::NoSelection:
        return placeholderState(Shows::NoSelection);
    case CBBindingMarker::NotApplicable:
        return placeholderState(Shows::NotApplicable);
    case CBBindingMarker::None:
        break;
    }
    // A transformer sees nil too: it may turn it into a value.
    QVariant value = m_transformer ? m_transformer->transformedValue(raw) : raw;
    if (CBIsNil(value))
        return placeholderState(Shows::Null);
    State s;
    s.shows = Shows::Value;
    s.value = std::move(value);
    s.editable = !m_readOnly;
    return s;
}

bool CBBinding::write(const QVariant& viewValue)
{
    // This reads the model first, so a write is refused when no object is left, when the key does
    // not apply or when the binding is read-only.
    if (!state().editable)
        return false;
    const QVariant modelValue = m_transformer ? m_transformer->reverseTransformedValue(viewValue) : viewValue;
    // An observer of the model may destroy the view, and this binding with it, during the write.
    const std::shared_ptr<bool> alive = m_alive;
    // Lowers the count on the way out, but only if the binding still exists. It uses the local
    // copy of the flag, because m_alive goes with the binding.
    struct Writing
    {
        CBBinding* binding;
        const std::shared_ptr<bool>& alive;
        ~Writing()
        {
            if (*alive)
                --binding->m_writing;
        }
    } writing{this, alive};
    // A count and not a flag, so a write started inside another does not end the outer one's
    // silence.
    ++m_writing;
    for (size_t i = 0; i < m_watches.size(); ++i) {
        if (CBObject* object = m_watches[i].object)
            object->setValueForKeyPath(modelValue, m_keyPath);
        // Checked after each object, before the loop looks at m_watches again, which is gone if
        // the binding was destroyed.
        if (!*alive)
            break;
    }
    return true;
}

void CBBinding::modelChanged()
{
    // A change heard during a write or a Silence is dropped, not kept for later.
    if (m_writing || m_silenced || !m_changeHandler)
        return;
    m_changeHandler();
}

void CBBinding::objectGone(const Link* link)
{
    for (Watch& w : m_watches)
        if (w.linkAddress == link) {
            // Cleared before the handler runs, so a view that calls state() from it does not read
            // the object being destroyed. Unlike modelChanged, this is told even during a write or
            // a Silence.
            w.object = nullptr;
            w.token = 0;
        }
    if (m_changeHandler)
        m_changeHandler();
}
