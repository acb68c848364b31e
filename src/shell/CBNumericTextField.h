#pragma once

// A text field for whole numbers. Every change the user types is written at once to the object and
// key path of its "value" binding, as a number; the Up and Down arrow keys step the number. A typed
// text with anything but digits keeps the last number (so a minus sign cannot be typed, though
// Down can go below zero). What the field shows follows the model as any bound line edit does.

#include <QLineEdit>

class CBObject;
class CBWidgetBinding;
struct CBBindingOptions;

class CBNumericTextField : public QLineEdit
{
public:
    explicit CBNumericTextField(QWidget* parent = nullptr);

    // Binds "value" (CBWidgetBinding::bindValue works as well).
    CBWidgetBinding* bindValue(CBObject* object, const QString& keyPath);
    CBWidgetBinding* bindValue(CBObject* object, const QString& keyPath, const CBBindingOptions& options);

    // The last value set through setCurrentValue or shown as a whole number, kept when the typed
    // text is not a number.
    quint32 currentNumber() const { return m_currentNumber; }
    // Writes nothing through the binding.
    void setCurrentNumber(quint32 number) { m_currentNumber = number; }
    // Stores the value and writes it to the bound object at once.
    void setCurrentValue(qint32 value);
    // The number of the current text plus or minus one.
    void increment();
    void decrement();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void controlTextDidChange();
    void step(int by);

    quint32 m_currentNumber = 0;
};
