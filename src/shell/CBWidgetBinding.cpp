/*
 * Keeps widget properties in step with model values, in both directions. A bind function goes
 * through install, which drops the widget's old binding of that name, makes the adaptor and
 * refreshes it; after that a model change calls refresh, which hands the new state to the
 * adaptor's show. What the user does arrives as Qt signals and goes through viewChanged,
 * editingEnded or commit to write. A shared table of widgets being updated keeps the signals that
 * show sets off from being written back. Bindings of one widget find each other among its child
 * objects, and together they decide whether it is enabled.
 */
#include "shell/CBWidgetBinding.h"

#include "shell/CBNumericTextField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>

namespace {

const QString kValue = QStringLiteral("value");
const QString kContentValues = QStringLiteral("contentValues");
const QString kEnabled = QStringLiteral("enabled");
const QString kHidden = QStringLiteral("hidden");

// Widgets a binding is changing now; their change signals come from the model then.
QHash<const QWidget*, int>& widgetsBeingUpdated()
{
    static QHash<const QWidget*, int> widgets;
    return widgets;
}

// A count, not a flag, because showing nests: a combo box's list binding refreshes the value
// binding while it is itself showing, so the count runs 1, 2, 1, 0 and the box stays marked until
// the outer one is done.
struct UpdatingWidget
{
    const QWidget* widget;
    explicit UpdatingWidget(const QWidget* w) : widget(w) { ++widgetsBeingUpdated()[widget]; }
    ~UpdatingWidget()
    {
        auto& widgets = widgetsBeingUpdated();
        // widgetIsBeingUpdated only looks for the key, so an entry left behind at 0 would block
        // the user's changes to this widget from then on.
        if (--widgets[widget] <= 0)
            widgets.remove(widget);
    }
};

QString displayText(const QVariant& value)
{
    if (CBIsNil(value) || CBIsObjectVariant(value) || !value.canConvert<QString>())
        return {};
    return value.toString();
}

// Strings follow QVariant: empty, "0" and "false" are false, other text is true. A value that is
// neither nil, number nor string counts as true by being there.
bool isTrue(const QVariant& value)
{
    if (CBIsNil(value))
        return false;
    if (CBIsNumberVariant(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString)
        return value.toBool();
    return true;
}

using Shows = CBBinding::Shows;

class LineEditBinding final : public CBWidgetBinding
{
public:
    LineEditBinding(QLineEdit* edit, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(edit, kValue, std::move(binding)), m_edit(edit),
          // A numeric field writes its own changes, as numbers; a field that says so (the
          // capitalising title field) writes its own as well.
          m_writes(!dynamic_cast<CBNumericTextField*>(edit) && !edit->property(kWritesOwnValue).toBool())
    {
        // textEdited comes from the user's typing only, not from setText.
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_writes)
                viewChanged(text);
        });
        // This also comes when the focus leaves an unchanged field; editingEnded then writes
        // nothing. A field that writes its own value is only shown the model's again.
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (m_writes)
                editingEnded(m_edit->text());
            else
                refresh();
        });
    }

protected:
    void show(const CBBinding::State& s) override
    {
        m_edit->setPlaceholderText(s.shows == Shows::Value ? binding().options().nullPlaceholder : s.placeholder);
        const QString text = s.shows == Shows::Value ? displayText(s.value) : QString();
        // setText moves the cursor to the end and drops the undo history, so a text that is
        // already right is left alone.
        if (m_edit->text() != text)
            m_edit->setText(text);
        if (binding().options().conditionallySetsEditable)
            m_edit->setReadOnly(!s.editable);
    }

private:
    QLineEdit* m_edit;
    // Settled once, at construction, so kWritesOwnValue has to be set on the field before it is
    // bound.
    bool m_writes;
};

class SpinBoxBinding final : public CBWidgetBinding
{
public:
    SpinBoxBinding(QSpinBox* box, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(box, kValue, std::move(binding)), m_box(box)
    {
        // valueChanged also comes from setValue, so this relies on viewChanged ignoring a widget
        // that is being updated.
        connect(box, &QSpinBox::valueChanged, this, [this](int value) { viewChanged(value); });
        connect(box, &QSpinBox::editingFinished, this, [this] { editingEnded(m_box->value()); });
    }

protected:
    void show(const CBBinding::State& s) override
    {
        if (s.shows == Shows::Value) {
            // Without this a real value equal to the minimum would still show as the placeholder.
            m_box->setSpecialValueText({});
            // The box clamps to its range: with 0 to 99, a model value of 150 shows as 99. That
            // change is not written back, since the box is marked as being updated.
            m_box->setValue(s.value.toInt());
        } else {
            // The lowest value stands for "no value" and shows the placeholder instead.
            m_box->setSpecialValueText(s.placeholder);
            m_box->setValue(m_box->minimum());
        }
        if (binding().options().conditionallySetsEditable)
            m_box->setReadOnly(!s.editable);
    }

private:
    QSpinBox* m_box;
};

class CheckBoxBinding final : public CBWidgetBinding
{
public:
    CheckBoxBinding(QCheckBox* box, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(box, kValue, std::move(binding)), m_box(box)
    {
        // clicked, unlike a state-change signal, does not come from setCheckState, so show cannot
        // set off a write here.
        connect(box, &QCheckBox::clicked, this, [this] {
            // A click on a mixed box checks it; from then on it is on or off again.
            const bool checked = m_box->checkState() == Qt::Checked;
            // A tri-state box steps through unchecked, partly checked and checked (0, 1, 2) on
            // each click; left on, the user could click the box back into the mixed state.
            m_box->setTristate(false);
            commit(checked);
        });
    }

protected:
    void show(const CBBinding::State& s) override
    {
        if (s.shows == Shows::MultipleValues) {
            // Setting the partial state also turns tri-state on in Qt, which is why the other path
            // has to turn it off.
            m_box->setCheckState(Qt::PartiallyChecked);
            return;
        }
        m_box->setCheckState(s.shows == Shows::Value && isTrue(s.value) ? Qt::Checked : Qt::Unchecked);
        m_box->setTristate(false);
    }
    // A check box has no read-only state: not editable means disabled.
    bool controlsEnabled() const override
    {
        return binding().options().conditionallySetsEnabled || binding().options().conditionallySetsEditable;
    }
    bool allowsEnabled(const CBBinding::State& s) const override { return s.editable; }

private:
    QCheckBox* m_box;
};

class ComboValueBinding final : public CBWidgetBinding
{
public:
    ComboValueBinding(QComboBox* box, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(box, kValue, std::move(binding)), m_box(box)
    {
        // A list-only box has no line edit; its changes come through activated alone.
        if (QLineEdit* edit = box->lineEdit()) {
            connect(box, &QComboBox::editTextChanged, this, [this](const QString& text) { viewChanged(text); });
            connect(edit, &QLineEdit::editingFinished, this, [this] { editingEnded(m_box->currentText()); });
        }
        // activated comes only from the user's choice, not from setCurrentIndex. In an editable
        // box the text change has been through viewChanged already; commit then settles the edit.
        connect(box, &QComboBox::activated, this, [this] { commit(m_box->currentText()); });
    }

protected:
    void show(const CBBinding::State& s) override
    {
        const QString placeholder = s.shows == Shows::Value ? binding().options().nullPlaceholder : s.placeholder;
        const QString text = s.shows == Shows::Value ? displayText(s.value) : QString();
        if (QLineEdit* edit = m_box->lineEdit()) {
            edit->setPlaceholderText(placeholder);
            if (m_box->currentText() != text)
                m_box->setEditText(text);
            if (binding().options().conditionallySetsEditable)
                edit->setReadOnly(!s.editable);
        } else {
            m_box->setPlaceholderText(placeholder);
            // A text that is not in the list gives index -1: nothing is selected, the placeholder
            // shows and the model keeps its value.
            m_box->setCurrentIndex(m_box->findText(text));
        }
    }
    // A list-only combo box cannot be read-only: not editable means disabled.
    bool controlsEnabled() const override
    {
        const CBBindingOptions& o = binding().options();
        return o.conditionallySetsEnabled || (!m_box->isEditable() && o.conditionallySetsEditable);
    }
    bool allowsEnabled(const CBBinding::State& s) const override { return s.editable; }

private:
    QComboBox* m_box;
};

class ComboContentBinding final : public CBWidgetBinding
{
public:
    ComboContentBinding(QComboBox* box, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(box, kContentValues, std::move(binding)), m_box(box)
    {
    }

protected:
    void show(const CBBinding::State& s) override
    {
        QStringList items;
        if (s.shows == Shows::Value)
            for (const QVariant& v : s.value.toList())
                items.append(displayText(v));
        // Taken before clear, which empties an editable box's text too. Refilling an empty box can
        // also select its first item, so the old choice has to be put back afterwards.
        const QString text = m_box->currentText();
        m_box->clear();
        m_box->addItems(items);
        // The value stays: the model's when it is bound, else what the box showed.
        if (CBWidgetBinding* value = bindingOf(m_box, kValue))
            value->refresh();
        else if (m_box->isEditable())
            m_box->setEditText(text);
        else
            m_box->setCurrentIndex(m_box->findText(text));
    }
    // The list has no say in enabling, whatever its options, so a list that cannot be edited does
    // not disable a box whose value can.
    bool controlsEnabled() const override { return false; }

private:
    QComboBox* m_box;
};

class LabelBinding final : public CBWidgetBinding
{
public:
    LabelBinding(QLabel* label, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(label, kValue, std::move(binding)), m_label(label)
    {
    }

protected:
    void show(const CBBinding::State& s) override
    {
        // A label has no placeholder of its own, so the placeholder becomes its text. A nil value
        // shows as empty.
        m_label->setText(s.shows == Shows::Value ? displayText(s.value) : s.placeholder);
    }
    bool controlsEnabled() const override { return false; }

private:
    QLabel* m_label;
};

class EnabledBinding final : public CBWidgetBinding
{
public:
    EnabledBinding(QWidget* widget, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(widget, kEnabled, std::move(binding))
    {
    }

protected:
    // Nothing to show: refresh stores what allowsEnabled says and applies it through
    // updateEnabled.
    void show(const CBBinding::State&) override {}
    bool controlsEnabled() const override { return true; }
    // Several values, or none, do not enable.
    bool allowsEnabled(const CBBinding::State& s) const override
    {
        return s.shows == Shows::Value && isTrue(s.value);
    }
};

class HiddenBinding final : public CBWidgetBinding
{
public:
    HiddenBinding(QWidget* widget, std::unique_ptr<CBBinding> binding)
        : CBWidgetBinding(widget, kHidden, std::move(binding))
    {
    }

protected:
    void show(const CBBinding::State& s) override
    {
        // With nothing or several selected the widget is visible.
        widget()->setHidden(s.shows == Shows::Value && isTrue(s.value));
    }
    bool controlsEnabled() const override { return false; }
};

} // namespace

// The first refresh is left to install: show is still pure virtual while this constructor runs.
CBWidgetBinding::CBWidgetBinding(QWidget* widget, QString name, std::unique_ptr<CBBinding> binding)
    : QObject(widget), m_widget(widget), m_name(std::move(name)), m_binding(std::move(binding))
{
    setObjectName(QStringLiteral("CBBinding ") + m_name);
    m_binding->setChangeHandler([this] { refresh(); });
}

// This also runs while the widget destroys its children, when the widget's own class part is
// already gone, so m_widget must not be used here.
CBWidgetBinding::~CBWidgetBinding()
{
    // Its observers go first: nothing may reach the widget once the binding is on its way out.
    m_binding.reset();
}

template<typename Adaptor, typename Widget>
CBWidgetBinding* CBWidgetBinding::install(Widget* widget, const QString& name, std::unique_ptr<CBBinding> binding)
{
    // A null argument leaves the binding already in place untouched.
    if (!widget || !binding)
        return nullptr;
    // The old one goes before the new one is made: bindingOf returns the first match, and two live
    // bindings would both write the user's changes.
    delete bindingOf(widget, name);
    auto* adaptor = new Adaptor(widget, std::move(binding));
    adaptor->refresh();
    return adaptor;
}

CBWidgetBinding* CBWidgetBinding::bindValue(QLineEdit* edit, std::unique_ptr<CBBinding> binding)
{
    return install<LineEditBinding>(edit, kValue, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindValue(QSpinBox* box, std::unique_ptr<CBBinding> binding)
{
    return install<SpinBoxBinding>(box, kValue, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindValue(QCheckBox* box, std::unique_ptr<CBBinding> binding)
{
    return install<CheckBoxBinding>(box, kValue, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindValue(QComboBox* box, std::unique_ptr<CBBinding> binding)
{
    return install<ComboValueBinding>(box, kValue, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindValue(QLabel* label, std::unique_ptr<CBBinding> binding)
{
    return install<LabelBinding>(label, kValue, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindContentValues(QComboBox* box, std::unique_ptr<CBBinding> binding)
{
    return install<ComboContentBinding>(box, kContentValues, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindEnabled(QWidget* widget, std::unique_ptr<CBBinding> binding)
{
    return install<EnabledBinding>(widget, kEnabled, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindHidden(QWidget* widget, std::unique_ptr<CBBinding> binding)
{
    return install<HiddenBinding>(widget, kHidden, std::move(binding));
}

CBWidgetBinding* CBWidgetBinding::bindingOf(const QWidget* widget, const QString& name)
{
    if (!widget)
        return nullptr;
    // Only direct children are looked at. The class has no Q_OBJECT macro, so qobject_cast could
    // not pick it out.
    for (QObject* child : widget->children())
        if (auto* b = dynamic_cast<CBWidgetBinding*>(child); b && b->m_name == name)
            return b;
    return nullptr;
}

void CBWidgetBinding::unbind(QWidget* widget, const QString& name)
{
    // The widget keeps what it showed last.
    delete bindingOf(widget, name);
}

void CBWidgetBinding::refresh()
{
    const CBBinding::State s = m_binding->state();
    {
        UpdatingWidget updating(m_widget);
        show(s);
    }
    // The widget shows the model's value now, so an unfinished edit is dropped and the end of
    // editing writes nothing.
    m_dirty = false;
    // Kept so that another binding of this widget can work out the common answer without reading
    // this one's state again.
    m_allowsEnabled = allowsEnabled(s);
    if (controlsEnabled())
        updateEnabled(m_widget);
}

bool CBWidgetBinding::controlsEnabled() const
{
    return m_binding->options().conditionallySetsEnabled;
}

bool CBWidgetBinding::allowsEnabled(const CBBinding::State& state) const
{
    return state.editable;
}

// One refusal is enough: an "enabled" binding that says true and a "value" binding that says false
// leave the widget disabled. When no binding has a say, the widget's enabled state is left as
// other code set it.
void CBWidgetBinding::updateEnabled(QWidget* widget)
{
    bool any = false;
    bool enabled = true;
    for (QObject* child : widget->children())
        if (auto* b = dynamic_cast<CBWidgetBinding*>(child); b && b->controlsEnabled()) {
            any = true;
            enabled = enabled && b->m_allowsEnabled;
        }
    if (any)
        widget->setEnabled(enabled);
}

bool CBWidgetBinding::widgetIsBeingUpdated() const
{
    return widgetsBeingUpdated().contains(m_widget);
}

void CBWidgetBinding::viewChanged(const QVariant& value)
{
    if (widgetIsBeingUpdated())
        return;
    // Without continuous updates typing only marks the edit as pending; editingEnded then writes
    // the final value once.
    if (m_binding->options().continuouslyUpdatesValue)
        write(value, false);
    else
        m_dirty = true;
}

void CBWidgetBinding::editingEnded(const QVariant& value)
{
    if (m_dirty)
        commit(value);
}

void CBWidgetBinding::commit(const QVariant& value)
{
    write(value, true);
}

void CBWidgetBinding::write(const QVariant& value, bool showAfterwards)
{
    if (widgetIsBeingUpdated())
        return;
    // This value settles the edit: after a pick in a combo box, the editingFinished that follows
    // does not write it again.
    m_dirty = false;
    // An observer of the model may destroy the widget, and this binding with it.
    const QPointer<CBWidgetBinding> self(this);
    const bool written = m_binding->write(value);
    if (!self)
        return;
    // A write refused (nothing selected, a one-way transformer) puts the model's value back. After
    // a whole edit the widget shows what the model took; while the user types it keeps the text.
    if (!written || showAfterwards)
        refresh();
}
