#pragma once

// The model side of a binding: the key path of one object, or the same key path on a selection of
// objects, read through a value transformer named by class and written back through its reverse.
// A view reads what to show (state), writes what the user changed (write) and is told when the
// model changes by anything else. The widget side is in shell (CBWidgetBinding); this part needs
// QtCore only, so it can be tested and used without widgets.
//
// Main thread only, like the observation it rests on. Either side may go first: the binding removes
// its observers when it is destroyed, and an observed object that is destroyed takes them with it,
// after which the binding no longer counts it.

#include "platform/CBObject.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class CBValueTransformer;

// Markers a key path may answer in place of a value (the selection markers are those of
// CBSelectionMarkers.h): a selection answers them when its objects
// disagree or when there are none; a key that means nothing for the object is not applicable.
enum class CBBindingMarker { None, MultipleValues, NoSelection, NotApplicable };

struct CBMarker
{
    CBBindingMarker kind = CBBindingMarker::None;
};
Q_DECLARE_METATYPE(CBMarker)

QVariant CBMarkerValue(CBBindingMarker kind);
// None for every value that is not a marker, nil included.
CBBindingMarker CBMarkerOf(const QVariant& value);

// The value of the key path that every object shares (equal as CBValuesEqual says): the
// multiple-values marker when two differ or one answers a marker, the no-selection marker for no
// objects.
QVariant CBSelectionValue(const QList<CBObject*>& objects, const QString& keyPath);

struct CBBindingOptions
{
    // A CBValueTransformer class name; empty for none. One without reverse transformation (or a
    // name that finds none) makes the binding read-only.
    QString valueTransformerName;
    // Write on every change of the view, not only when its editing ends.
    bool continuouslyUpdatesValue = false;
    // What the view shows in place of a value.
    QString nullPlaceholder;
    QString noSelectionPlaceholder = QStringLiteral("No Selection");
    QString multipleValuesPlaceholder = QStringLiteral("[var]");
    QString notApplicablePlaceholder;
    // Whether the view is disabled, or made read-only, while the binding cannot write.
    bool conditionallySetsEnabled = false;
    bool conditionallySetsEditable = true;
};

class CBBinding
{
public:
    enum class Shows { Value, Null, MultipleValues, NoSelection, NotApplicable };

    struct State
    {
        Shows shows = Shows::NoSelection;
        // The transformed value; nil unless shows is Value.
        QVariant value;
        // The placeholder of what is shown; empty for a value.
        QString placeholder;
        // Whether a write would reach the model now.
        bool editable = false;
    };

    CBBinding(CBObject* object, QString keyPath, CBBindingOptions options = {});
    // Bound to a selection: the value the objects share (see CBSelectionValue); a write reaches
    // every one of them.
    CBBinding(const QList<CBObject*>& selection, QString keyPath, CBBindingOptions options = {});
    ~CBBinding();
    CBBinding(const CBBinding&) = delete;
    CBBinding& operator=(const CBBinding&) = delete;

    // The one object bound; nullptr for a selection and once the object is gone.
    CBObject* observedObject() const;
    // The objects still there, in their order.
    QList<CBObject*> observedObjects() const;
    const QString& observedKeyPath() const { return m_keyPath; }
    const CBBindingOptions& options() const { return m_options; }

    State state() const;
    // A one-way (or unknown) transformer: the view may show but never write.
    bool isReadOnly() const { return m_readOnly; }

    // Writes a value of the view to the model, through the reverse transformer, to every object.
    // The change it causes is not told back to the view. False when the binding cannot write now.
    bool write(const QVariant& viewValue);

    // Told after the model changed by anything but write(), and when a bound object is destroyed.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // While one lives, model changes are not told: for a view that writes to the model itself and
    // must keep what the user is typing.
    class Silence
    {
    public:
        explicit Silence(CBBinding& binding) : m_binding(binding) { ++m_binding.m_silenced; }
        ~Silence() { --m_binding.m_silenced; }
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;

    private:
        CBBinding& m_binding;
    };

private:
    struct Link;
    struct Watch
    {
        CBObject* object = nullptr;
        int token = 0;
        // Expires when the observer's callback goes: removed here, or with the object.
        std::weak_ptr<Link> link;
        const Link* linkAddress = nullptr;
    };

    void watch(const QList<CBObject*>& objects);
    void modelChanged();
    void objectGone(const Link* link);
    State placeholderState(Shows shows) const;

    QString m_keyPath;
    CBBindingOptions m_options;
    bool m_selection;
    const CBValueTransformer* m_transformer = nullptr;
    bool m_readOnly = false;
    std::vector<Watch> m_watches;
    std::function<void()> m_changeHandler;
    int m_writing = 0;
    int m_silenced = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
