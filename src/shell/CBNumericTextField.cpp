#include "shell/CBNumericTextField.h"

#include "foundation/CBString.h"
#include "shell/CBWidgetBinding.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace {

qint32 clamped(qint64 value)
{
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint32 leadingInteger(const QString& text)
{
    return CBString::integerValue(text);
}

} // namespace

CBNumericTextField::CBNumericTextField(QWidget* parent) : QLineEdit(parent)
{
    // The number shown is the number kept: a letter typed into a field that shows the model's 5
    // must write 5 again, not the 0 the field started with.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        static const QRegularExpression wholeNumber(QStringLiteral("^-?\\d+$"));
        if (wholeNumber.match(text).hasMatch())
            m_currentNumber = quint32(leadingInteger(text));
    });
    connect(this, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
}

CBWidgetBinding* CBNumericTextField::bindValue(CBObject* object, const QString& keyPath)
{
    return bindValue(object, keyPath, CBBindingOptions());
}

CBWidgetBinding* CBNumericTextField::bindValue(CBObject* object, const QString& keyPath, const CBBindingOptions& options)
{
    return CBWidgetBinding::bindValue(this, std::make_unique<CBBinding>(object, keyPath, options));
}

void CBNumericTextField::controlTextDidChange()
{
    static const QRegularExpression notDigits(QStringLiteral("[^0-9]+"));
    const QString current = text();
    // The number written is the stored one, as signed: Down from 0 stored -1, and a letter
    // typed after it must write -1 again, not 4294967295.
    const qint32 value = current.contains(notDigits) ? qint32(m_currentNumber) : leadingInteger(current);
    // What the user is typing stays as typed while the model takes the number.
    CBWidgetBinding* binding = CBWidgetBinding::bindingOf(this, QStringLiteral("value"));
    if (binding) {
        CBBinding::Silence silence(binding->binding());
        setCurrentValue(value);
    } else {
        setCurrentValue(value);
    }
}

void CBNumericTextField::setCurrentValue(qint32 value)
{
    m_currentNumber = quint32(value);
    CBWidgetBinding* binding = CBWidgetBinding::bindingOf(this, QStringLiteral("value"));
    if (!binding)
        return;
    const QString keyPath = binding->binding().observedKeyPath();
    if (keyPath.isEmpty())
        return;
    for (CBObject* object : binding->binding().observedObjects())
        object->setValueForKeyPath(QVariant(value), keyPath);
}

void CBNumericTextField::step(int by)
{
    setCurrentValue(clamped(qint64(leadingInteger(text())) + by));
}

void CBNumericTextField::increment()
{
    step(1);
}

void CBNumericTextField::decrement()
{
    step(-1);
}

void CBNumericTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Up) {
            increment();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            decrement();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
