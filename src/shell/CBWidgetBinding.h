#pragma once

// Bindings of widgets: a widget property kept in step with a CBBinding (platform/CBBinding.h), and
// what the user changes written back. A binding is a child object of its widget, so it ends with
// the widget; unbind ends it sooner. Binding a widget again under the same name replaces the old
// binding.
//
// Names and what they tie, as the interface files name them:
//   "value"          line edit text, spin box value, check box state (tri-state: several values
//                    show as partly checked), combo box text, label text (read-only)
//   "contentValues"  the list of a combo box (read-only)
//   "enabled"        the widget is enabled while the value is true (read-only)
//   "hidden"         the widget is hidden while the value is true (read-only)
// The widget is enabled only while every binding that has a say agrees: the "enabled" binding, and
// a "value" binding that conditionally sets enabled.

#include "platform/CBBinding.h"

#include <QObject>
#include <QString>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

// A line edit with this property true writes its own changes to its "value" binding's object;
// the binding then only shows the model's value.
inline constexpr const char* kWritesOwnValue = "cbWritesOwnValue";

class CBWidgetBinding : public QObject
{
public:
    static CBWidgetBinding* bindValue(QLineEdit* edit, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindValue(QSpinBox* box, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindValue(QCheckBox* box, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindValue(QComboBox* box, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindValue(QLabel* label, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindContentValues(QComboBox* box, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindEnabled(QWidget* widget, std::unique_ptr<CBBinding> binding);
    static CBWidgetBinding* bindHidden(QWidget* widget, std::unique_ptr<CBBinding> binding);

    // The widget's binding of that name; nullptr when there is none.
    static CBWidgetBinding* bindingOf(const QWidget* widget, const QString& name);
    static void unbind(QWidget* widget, const QString& name);

    ~CBWidgetBinding() override;

    const QString& name() const { return m_name; }
    QWidget* widget() const { return m_widget; }
    CBBinding& binding() const { return *m_binding; }
    // Shows the model's value again.
    void refresh();

protected:
    CBWidgetBinding(QWidget* widget, QString name, std::unique_ptr<CBBinding> binding);
    // Puts the state into the widget; called with the widget's own change signals held off.
    virtual void show(const CBBinding::State& state) = 0;
    // Whether this binding has a say in the widget being enabled (by default when it conditionally
    // sets enabled), and what it says.
    virtual bool controlsEnabled() const;
    virtual bool allowsEnabled(const CBBinding::State& state) const;
    // A change the user made: written now, or when editing ends, as the options say.
    void viewChanged(const QVariant& value);
    void editingEnded(const QVariant& value);
    // A change that is a whole edit in itself (a click, a pick from a list): written now.
    void commit(const QVariant& value);
    // True while the binding, or another binding of the same widget, is changing the widget: its
    // change signals then come from the model, not from the user.
    bool widgetIsBeingUpdated() const;

private:
    template<typename Adaptor, typename Widget>
    static CBWidgetBinding* install(Widget* widget, const QString& name, std::unique_ptr<CBBinding> binding);
    static void updateEnabled(QWidget* widget);
    void write(const QVariant& value, bool showAfterwards);

    QWidget* m_widget;
    QString m_name;
    std::unique_ptr<CBBinding> m_binding;
    bool m_allowsEnabled = true;
    bool m_dirty = false;
};
