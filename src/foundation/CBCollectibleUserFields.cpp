// The collectible's user-field blob: dirty mark, scaled cover size and user-field values in one
// zipped text, read lazily on first use.

#include "foundation/CBCollectible.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "foundation/CBDocumentState.h"
#include "platform/CBNotificationCenter.h"

#include <QScopeGuard>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

const QString kDirtyPart = QStringLiteral("<dirty>1</dirty>");
constexpr QByteArrayView kDirtyPartUTF8 = "<dirty>1</dirty>";
const QString kDirtyEnd = QStringLiteral("</dirty>");
const QString kSizeEnd = QStringLiteral("</scaledimagesize>");

// The blob's text split into its parts as they are stored.
struct BlobParts
{
    QString dirty;
    QString size;
    QString rest;
};

BlobParts splitBlob(const QString& blob)
{
    BlobParts parts;
    if (blob.isEmpty())
        return parts;
    // A blob that does not unzip counts as text without parts.
    QString text = CBString::unzippedString(blob).value_or(QString());
    qsizetype end = text.indexOf(kDirtyEnd);
    if (end >= 0) {
        parts.dirty = text.left(end + kDirtyEnd.size());
        text = text.mid(end + kDirtyEnd.size());
    }
    end = text.indexOf(kSizeEnd);
    if (end >= 0) {
        parts.size = text.left(end + kSizeEnd.size());
        text = text.mid(end + kSizeEnd.size());
    }
    parts.rest = text;
    return parts;
}

// The text of the last "scaledimagesize" element of the size part, entities decoded.
QString sizeText(const QString& sizePart)
{
    const QByteArray utf8 = sizePart.toUtf8();
    xmlDoc* doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return {};
    QString text;
    for (xmlNode* node = doc->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, BAD_CAST "scaledimagesize"))
            continue;
        xmlChar* content = xmlNodeGetContent(node);
        text = QString::fromUtf8(reinterpret_cast<const char*>(content));
        xmlFree(content);
    }
    xmlFreeDoc(doc);
    return text;
}

} // namespace

void CBCollectible::settleNewCollectible()
{
    // An object never stored and without a blob (a copy may bring one) starts clean, not unknown.
    if (!isInserted() || !userDefinedValuesXML().isEmpty())
        return;
    if (m_itemIsDirty < 0)
        m_itemIsDirty = 0;
    if (m_scaledImageSize < 0)
        m_scaledImageSize = 0;
}

bool CBCollectible::getDirty()
{
    settleNewCollectible();
    // The mark leads the stored text: only the blob's first bytes are unzipped, and the values
    // stay unread (a sync asks every item).
    if (m_itemIsDirty < 0)
        m_itemIsDirty = CBString::zippedStringStartsWith(userDefinedValuesXML(), kDirtyPartUTF8) ? 1 : 0;
    return m_itemIsDirty == 1;
}

void CBCollectible::userFieldBlobDidChange()
{
    // A blob this item did not write (undo, a refresh, a copy, a rollback) holds its own mark.
    if (!m_writingBlob)
        m_itemIsDirty = -1;
}

void CBCollectible::setDirty(bool dirty)
{
    settleNewCollectible();
    // An unread blob that holds the mark already stays as it is: unzipping and zipping it again
    // would write the same text (a merge marks thousands of items, most of them marked before).
    if (dirty && !userDefinedValues() && getDirty())
        return;
    // Read an unread blob first: reading it afterwards, in the rebuild, would put the stored
    // mark back over the new one.
    getUserDefinedValues();
    if (dirty && m_itemIsDirty == 0) {
        // The sync badge lives on the main thread; the marking thread may be a background save,
        // so the post is queued rather than waited for.
        CBNotificationCenter::defaultCenter().postNotificationOnMainThread(
            QStringLiteral("CBDeterminedSyncStatus"), nullptr, {{QStringLiteral("object"), 0}}, false);
    }
    m_itemIsDirty = dirty ? 1 : 0;
    setUDFXML(false);
}

int CBCollectible::getScaledImageSize()
{
    settleNewCollectible();
    if (m_scaledImageSize < 0) {
        m_scaledImageSize = 0;
        loadFromUDFXML();
    }
    return m_scaledImageSize;
}

void CBCollectible::setScaledImageSize(int bytes)
{
    settleNewCollectible();
    getUserDefinedValues(); // as in setDirty: the stored size must not come back over the new one
    m_scaledImageSize = bytes;
    setUDFXML(false);
}

QList<CBUserDefinedValue*>& CBCollectible::getUserDefinedValues()
{
    if (!userDefinedValues()) {
        QList<CBUserDefinedValue*>& values = CBItem::getUserDefinedValues();
        if (!userDefinedValuesXML().isEmpty())
            loadFromUDFXML();
        return values;
    }
    return CBItem::getUserDefinedValues();
}

void CBCollectible::loadFromUDFXML()
{
    QList<CBUserDefinedValue*>& values = CBItem::getUserDefinedValues();
    if (userDefinedValuesXML().isEmpty()) {
        qDeleteAll(values);
        values.clear();
        setUDFXML(false);
        return;
    }
    const BlobParts parts = splitBlob(userDefinedValuesXML());
    if (parts.dirty == kDirtyPart)
        m_itemIsDirty = 1;
    if (!parts.size.isEmpty()) {
        const QString text = sizeText(parts.size);
        if (!text.isEmpty())
            m_scaledImageSize = text.trimmed().toInt();
    }
    qDeleteAll(values);
    values.clear();
    loadUserDefinedValuesFromXML(parts.rest);
}

void CBCollectible::setUDFXML(bool)
{
    settleNewCollectible();
    const QList<CBUserDefinedValue*>& values = getUserDefinedValues();

    BlobParts stored;
    if (m_itemIsDirty < 0 || m_scaledImageSize < 0)
        stored = splitBlob(userDefinedValuesXML());

    QString text;
    if (m_itemIsDirty < 0)
        text += stored.dirty;
    else if (m_itemIsDirty == 1)
        text += kDirtyPart;
    if (m_scaledImageSize < 0)
        text += stored.size;
    else if (m_scaledImageSize >= 1)
        text += QStringLiteral("<scaledimagesize>%1</scaledimagesize>").arg(m_scaledImageSize);
    if (!values.isEmpty())
        text += saveUserDefinedValuesToXML();

    QString blob;
    if (!text.isEmpty()) {
        std::optional<QString> zipped = CBString::zippedString(text);
        if (!zipped) {
            CBDebugLog(QStringLiteral("Zipping the user-field values of %1 failed; the stored values are kept")
                           .arg(UniqueID()));
            return;
        }
        blob = *zipped;
    }
    // Reading the blob ends with a rebuild; an unchanged text is not stored again, so reading
    // leaves the object unchanged.
    if (blob != userDefinedValuesXML()) {
        m_writingBlob = true;
        const auto written = qScopeGuard([this] { m_writingBlob = false; });
        setUserDefinedValuesXML(blob);
    }
}

QStringList CBCollectible::userFieldSearchTexts()
{
    QStringList texts;
    for (CBUserDefinedValue* value : getUserDefinedValues()) {
        const QString text = value->stringValue();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

void CBCollectible::applyUserFieldDefaults()
{
    const CBDocumentState* state = CBDocumentState::of(managedObjectContext());
    if (!state)
        return;
    for (CBUserDefinedField* field : state->userDefinedFields()) {
        if (!field->DefaultValue().isEmpty() && !getUserDefinedValueForField(field))
            addUserDefinedValueFromString(field->DefaultValue(), field);
    }
}

void CBCollectible::copyUserFieldValuesTo(CBCollectible* copy)
{
    for (CBUserDefinedValue* value : getUserDefinedValues()) {
        CBUserDefinedField* field = value->field();
        if (!field)
            continue;
        if (field->FieldType() == CBUserDefinedField::TypeDate)
            copy->addUserDefinedValue(QVariant(value->strValue()), field);
        else
            copy->addUserDefinedValue(value->getValue(), field);
    }
}
