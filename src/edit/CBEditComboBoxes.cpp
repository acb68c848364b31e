/*
 * Fills the combo boxes for pick lists and date parts. A pick list box waits until showPopup, then
 * reads its names from the open collection, which it asks for through m_document; CBMakeDateBox
 * fills its list at once. In both, the text is set again after the items go in, so that no item is
 * picked by itself.
 */
#include "edit/CBEditComboBoxes.h"

#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDate>

CBPickListComboBox::CBPickListComboBox(QString ownerClass, QString key, std::function<CBDocument*()> document,
                                       QWidget* parent)
    : CBClearableComboBox(parent), m_ownerClass(std::move(ownerClass)), m_key(std::move(key)),
      m_document(std::move(document))
{
}

void CBPickListComboBox::showPopup()
{
    if (!m_filled) {
        m_filled = true;
        fill();
    }
    // The base opens the list only after the fill, so the names are there at the first opening.
    CBClearableComboBox::showPopup();
}

void CBPickListComboBox::fill()
{
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    CBDocument* document = m_document ? m_document() : nullptr;
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!registry || !context)
        return;
    const _CBTransientMetadata record = registry->transientMetadataForObject(m_ownerClass, m_key);
    if (CBTransientMetadataIsNull(record))
        return;
    CBFetchRequest request(record.entityName);
    request.setSortDescriptors({CBSortDescriptor(QStringLiteral("DisplayName"))});
    QStringList names;
    for (CBManagedObject* value : context->executeFetchRequest(request)) {
        const QString name = value->valueForKey(QStringLiteral("DisplayName")).toString();
        // The fetch is sorted by name, so equal names follow each other and comparing with the
        // last one is enough.
        if (!name.isEmpty() && (names.isEmpty() || names.constLast() != name))
            names.append(name);
    }
    // The text shown stays: adding items must not pick the first one.
    const QString shown = currentText();
    addItems(names);
    setEditText(shown);
}

CBClearableComboBox* CBMakeDateBox(const QString& outlet, QWidget* parent)
{
    auto* box = new CBClearableComboBox(parent);
    box->setObjectName(outlet);
    QStringList values;
    if (outlet.endsWith(QLatin1String("YearBox"))) {
        for (int year = QDate::currentDate().year() + 1; year >= 1900; --year)
            values.append(QString::number(year));
        box->setMinimumWidth(72);
    } else {
        // An outlet that is neither a year nor a month box is taken for a day.
        const int last = outlet.endsWith(QLatin1String("MonthBox")) ? 12 : 31;
        for (int value = 1; value <= last; ++value)
            values.append(QString::number(value));
        box->setMinimumWidth(52);
    }
    box->addItems(values);
    // Adding items to an empty combo box picks the first one; an unset date part must show blank.
    box->setEditText(QString());
    return box;
}
