#pragma once

// What an entry widget shows, the way a person reads it, and putting a value into one as typing or
// clicking would (a check box as "on", "off" or "mixed"). False or empty for another kind of widget.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <optional>

inline std::optional<QString> CBShownText(QWidget* widget)
{
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->currentText();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text();
    if (auto* view = qobject_cast<QPlainTextEdit*>(widget))
        return view->toPlainText();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (auto* check = qobject_cast<QCheckBox*>(widget))
        return check->checkState() == Qt::Checked     ? QStringLiteral("on")
               : check->checkState() == Qt::Unchecked ? QStringLiteral("off")
                                                      : QStringLiteral("mixed");
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return std::nullopt;
}

inline bool CBEnterText(QWidget* widget, const QString& text)
{
    if (auto* box = qobject_cast<QComboBox*>(widget))
        box->setEditText(text);
    else if (auto* field = qobject_cast<QLineEdit*>(widget))
        field->setText(text);
    else if (auto* view = qobject_cast<QPlainTextEdit*>(widget))
        view->setPlainText(text);
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(text.toInt());
    else if (auto* check = qobject_cast<QCheckBox*>(widget))
        check->setCheckState(text == QLatin1String("on") ? Qt::Checked : Qt::Unchecked);
    else
        return false;
    return true;
}
