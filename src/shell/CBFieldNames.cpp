/*
 * Walks a widget tree and replaces the texts of tagged controls with the names the registry holds
 * for their tags. CBFieldLabel makes labels that such a walk will find.
 */
#include "shell/CBFieldNames.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

void CBSetFieldNames(const CBMetadataRegistry& registry, QWidget* view)
{
    if (!view)
        return;
    // A view without the property reads as 0 and is left alone, though its children are still
    // visited.
    const int tag = view->property(kCBViewTagProperty).toInt();
    auto* label = qobject_cast<QLabel*>(view);
    auto* lineEdit = qobject_cast<QLineEdit*>(view);
    auto* button = qobject_cast<QAbstractButton*>(view);
    // An editable line edit is skipped, as its text is a value and not a label.
    if ((label || (lineEdit && lineEdit->isReadOnly())) && tag > 0) {
        const _CBFieldNameMetadata record = registry.fieldNameMetadataForKey(QString::number(tag));
        if (!record.fieldName.isNull()) {
            if (label)
                label->setText(record.fieldName);
            else
                lineEdit->setText(record.fieldName);
        } else {
            CBDebugLog(QStringLiteral("Field with tag: \"%1\" metadata not found").arg(tag));
        }
    } else if (button && tag > 0) {
        const _CBFieldNameMetadata record = registry.fieldNameMetadataForKey(QString::number(tag));
        if (!record.fieldName.isNull())
            button->setText(record.fieldName);
    }
    // Direct children only, since the recursion reaches the deeper ones; a recursive search would
    // relabel them repeatedly.
    const QList<QWidget*> children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        CBSetFieldNames(registry, child);
}

QLabel* CBFieldLabel(const QString& text, int tag, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty(kCBViewTagProperty, tag);
    return label;
}
