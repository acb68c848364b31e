// The collectible's XML forms: the phone export's item element, the hooks of the full export and
// the details document the templates render.

#include "foundation/CBCollectible.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsDocument.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "platform/CBKeyedArchive.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <optional>

namespace {

// The installed source, held but not owned, and null while there is none. Being atomic, it can be
// read and replaced from different threads without a torn pointer, but that does not keep the
// object alive for a reader.
std::atomic<CBDetailsDocumentSource*> s_detailsSource{nullptr};

using XMLExport::closeElement;
using XMLExport::element;
using XMLExport::openElement;

// A plain value (text or number) through the number and text forms the export tables name.
QString plainValueXML(const QVariant& value, const QString& serialiser, const QString& name)
{
    // Only this form looks at the type: a QString goes through the text form, anything else
    // through the number form. The other forms take the variant as it is.
    if (serialiser == u"toXML:")
        return value.typeId() == QMetaType::QString ? XMLExport::textToXML(value.toString(), name)
                                                    : XMLExport::toXML(value, name);
    if (serialiser == u"toXMLDecimal:")
        return XMLExport::toXMLDecimal(value, name);
    if (serialiser == u"toXMLCurrency:")
        return XMLExport::toXMLCurrency(value, name);
    if (serialiser == u"toXMLYesNo:")
        return XMLExport::toXMLYesNo(value, name);
    if (serialiser == u"toXMLYesNoWithBool:")
        return XMLExport::toXMLYesNoWithBool(value, name);
    // An unknown form yields no element at all, not even an empty one, so a mistyped name in an
    // export table shows up as a missing element plus this debug line.
    CBDebugLog(QStringLiteral("No form %1 for a value of %2").arg(serialiser, name));
    return {};
}

// The value's answer to the serialiser with the element name: an object answers it itself.
QString serialised(const QVariant& value, const QString& serialiser, const QString& name)
{
    if (CBObject* object = CBObjectFromVariant(value)) {
        // Tested before the call, so a selector the object lacks costs one element and a debug
        // line, and the rest of the export goes on.
        if (!object->respondsToSelector(serialiser)) {
            CBDebugLog(QStringLiteral("%1 does not answer %2").arg(object->className(), serialiser));
            return {};
        }
        return object->performSelector(serialiser, {name}).toString();
    }
    return plainValueXML(value, serialiser, name);
}

QString exportRecordXML(const CBCollectible* item, const _CBCollectibleExportMetadata& record)
{
    // listTag decides how the value is read. Without it the key path gives one value, written
    // under elementTag. With it the path gives a list: for listTag "discs" and elementTag "disc",
    // two members are serialised as "disc" one after the other inside a single "discs" element.
    const QVariant value = item->valueForKeyPath(record.keyPath);
    if (record.listTag.isEmpty()) {
        if (CBIsNil(value))
            return QStringLiteral("<%1/>").arg(record.elementTag);
        // Without a serialiser the value is the element's content as it stands: the records that
        // have none answer markup (the date elements).
        if (record.serialiser.isEmpty())
            return openElement(record.elementTag) + value.toString() + closeElement(record.elementTag);
        return serialised(value, record.serialiser, record.elementTag);
    }
    // A nil value turns into an empty list here, so the list element is still written, with
    // nothing inside.
    QVariantList members = value.toList();
    if (!record.sortKey.isEmpty()) {
        // Sorts the local copy, not the collectible's own list. Members with equal keys keep their
        // order, and a member that is no object is compared as an empty variant.
        std::stable_sort(members.begin(), members.end(), [&record](const QVariant& a, const QVariant& b) {
            const CBObject* left = CBObjectFromVariant(a);
            const CBObject* right = CBObjectFromVariant(b);
            return CBCompareValues(left ? left->valueForKeyPath(record.sortKey) : QVariant(),
                                   right ? right->valueForKeyPath(record.sortKey) : QVariant())
                   < 0;
        });
    }
    QString xml = openElement(record.listTag);
    for (const QVariant& member : std::as_const(members))
        xml += serialised(member, record.serialiser, record.elementTag);
    return xml + closeElement(record.listTag);
}

// A file address for the stylesheet instruction and the base address. Everything but "/" and
// the unreserved characters is escaped, so neither a quote nor "&" nor a blank of a folder name
// reaches the instruction, whose references a stylesheet processor need not resolve.
QString templateURL(const QString& path)
{
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")));
}

// The variant as a template object answers it.
CBDetailsTemplate templateOf(const CBObject* variant)
{
    // Folder and XSL file are read from the variant's parent, the CSS file from the variant
    // itself, so variants under one parent differ here only in their CSS.
    return {variant->valueForKeyPath(QStringLiteral("parent.basePath")).toString(),
            variant->valueForKeyPath(QStringLiteral("parent.xslFile")).toString(),
            variant->valueForKeyPath(QStringLiteral("cssFile")).toString()};
}

} // namespace

// ---- Interfaces of the details document ----

CBDetailsDocumentSource* CBDetailsDocumentSource::current()
{
    return s_detailsSource.load();
}

// Takes no ownership. A new source simply replaces the previous one, and null uninstalls it.
void CBDetailsDocumentSource::setCurrent(CBDetailsDocumentSource* source)
{
    s_detailsSource.store(source);
}

CBDetailsDocumentSource::~CBDetailsDocumentSource()
{
    // Clears the pointer only if it still names this object, so a source that dies after its
    // successor was installed does not uninstall the successor. The local copy is needed because a
    // failed exchange writes the current value into its first argument.
    CBDetailsDocumentSource* self = this;
    s_detailsSource.compare_exchange_strong(self, nullptr);
}

CBDetailsView::~CBDetailsView() = default;

// ---- Item element ----

QString CBCollectible::toXML(const QString& elementName) const
{
    QString xml;
    // An empty name leaves out the enclosing tags and gives the bare children. The base class is
    // asked for its part in just that way, so its elements land directly inside this one.
    if (!elementName.isEmpty())
        xml += openElement(elementName);
    xml += CBItem::toXML(QString());
    xml += element(u"collectionstatus", CollectionStatusToXML());
    xml += element(u"hash", ConnectHash());
    xml += element(u"tavid", checkedTavID());
    if (const QString notes = Notes(); !notes.isEmpty())
        xml += XMLExport::cdataElement(u"notes", notes);
    if (const QString title = Title(); !title.isEmpty())
        xml += element(u"title", title);
    if (const QString sortTitle = theSortTitle(); !sortTitle.isEmpty())
        xml += element(u"sorttitle", sortTitle);
    // Tested for presence, not for zero: an index of 0 is written, a missing one is not.
    if (const std::optional<int> index = Index())
        xml += element(u"index", QString::number(*index));
    if (const CBLoan* loan = LastLoan())
        xml += loan->toXML(QStringLiteral("loan"));
    xml += frontCoverImageLocation().isEmpty() ? QStringLiteral("<cover>no</cover>") : QStringLiteral("<cover>yes</cover>");
    if (const CBMetadataRegistry* registry = CBProduct::currentRegistry()) {
        // The map is walked in key order, so the table-driven elements come out in the same order
        // on each export, whatever order the records were added in.
        const QMap<QString, _CBCollectibleExportMetadata>& records = registry->collectibleExportMetadata();
        for (auto it = records.begin(); it != records.end(); ++it) {
            CBDebugLog(QStringLiteral("toXML: %1").arg(it.key()));
            xml += exportRecordXML(this, *it);
        }
    }
    if (!elementName.isEmpty())
        xml += closeElement(elementName);
    return xml;
}

// ---- Export hooks ----

void CBCollectible::exportXMLToString(QString& exportString) const
{
    exportXMLToString(exportString, false);
}

// Submitting writes the same XML as the plain export, without image time stamps.
void CBCollectible::submitXMLToString(QString& exportString) const
{
    exportXMLToString(exportString);
}

QString CBCollectible::CollectionStatusToXML() const
{
    // Shifts the stored status up by one, so a stored 2 is written as 3. A missing status counts
    // as 0 and is written as 1.
    return QString::number(CollectionStatus().value_or(0) + 1);
}

QString CBCollectible::xmlPurchaseDate() const
{
    // A null result is turned into an empty but non-null string, so callers get a text value even
    // when there is no date to write.
    const QString date = exportYMDToXMLString(PurchaseYear(), PurchaseMonth(), PurchaseDay());
    return date.isNull() ? QStringLiteral("") : date;
}

// ---- Details document ----

QString CBCollectible::detailsDocument(const CBDetailsTemplate& variant) const
{
    // The null string returned here is the signal for "no document"; showInWebview tests for it.
    // It is given when the collectible's context has no document state or the variant names no
    // stylesheet.
    if (!CBDocumentState::of(managedObjectContext()) || variant.xslFile.isEmpty())
        return {};
    const CBProduct* product = CBProduct::current();
    const QString tag = product ? product->baseXMLTag() : QString();
    using EscapedStrings::escapedXMLString;

    QString xml;
    xml.reserve(2000);
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The instruction has to stand before the root element for an XML processor to take it as the
    // document's stylesheet. The address is percent-encoded first and XML-escaped second.
    xml += QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"%1\"?>\n")
               .arg(escapedXMLString(templateURL(variant.basePath + u'/' + variant.xslFile)));
    // The tag prefixes the element names: "music" gives "musicinfo" and later "musiclist", and
    // without a product they are plain "info" and "list". Both values go into one arg call, which
    // substitutes in a single pass, so a "%1" within the file name is not replaced.
    xml += QStringLiteral("<%1info>\n<metadata>\n<stylesheet>%2</stylesheet>\n").arg(tag, escapedXMLString(variant.cssFile));
    // The slash at the end makes this a folder address: a relative reference resolved against it
    // stays inside basePath, while without the slash the last folder name would be dropped.
    xml += QStringLiteral("<baseurl>%1</baseurl>\n").arg(escapedXMLString(templateURL(variant.basePath) + u'/'));
    xml += QStringLiteral("</metadata>\n");
    if (const CBDetailsDocumentSource* source = CBDetailsDocumentSource::current())
        xml += source->localizedTemplateTextXML() + source->metadataXML();
    else
        CBDebugLog(QStringLiteral("No collection document: the details document has no template texts"));
    xml += QStringLiteral("<%1list>").arg(tag);
    // Appends the collectible's own element to the text built so far; true asks for the image time
    // stamps that the plain export leaves out.
    exportXMLToString(xml, true);
    xml += QStringLiteral("</%1list></%1info>").arg(tag);
    return xml;
}

void CBCollectible::showInWebview(CBDetailsView* view, const CBObject* templateVariant) const
{
    if (!view || !templateVariant)
        return;
    // The variant is read into plain strings first, so detailsDocument needs no template object.
    const QString document = detailsDocument(templateOf(templateVariant));
    if (!document.isNull())
        view->showDetailsDocument(document.toUtf8());
}

// ---- Phone export row ----

std::unique_ptr<CBObject> CBCollectible::generateExportInfo() const
{
    const CBProduct* product = CBProduct::current();
    // The row class comes from the product, so this code knows rows only as CBObject and fills
    // them through selectors. Without a product or a class that can be instantiated, the result is
    // null and callers must expect that.
    const CBClass* rowClass = product ? product->syncCollectibleClass() : nullptr;
    if (!rowClass || !rowClass->canInstantiate()) {
        CBDebugLog(QStringLiteral("No change-list row class"));
        return nullptr;
    }
    std::unique_ptr<CBObject> row(rowClass->instantiate());
    const CBMetadataRegistry& registry = product->registry();
    // Each column title leads to a record that pairs a key path on this collectible with a setter
    // on the row. Titles without a record are skipped and leave that part of the row as
    // instantiated.
    for (const QString& title : registry.syncItemColumnTitles()) {
        const _CBSyncItemMetadata record = registry.syncItemMetadataForKey(title);
        if (!CBSyncItemMetadataIsNull(record))
            row->performSelector(record.setter, {valueForKeyPath(record.keyPath)});
    }
    return row;
}

// ---- Data ranks ----

namespace {

// Reads the archived map from UniqueID text to rank. Data that holds no map gives nullopt, which
// the callers treat differently: both updateDataRank forms start from an empty map, while
// assignTempRank and lookupItemWithLowestRank give up.
std::optional<QVariantMap> readDataRank(const QByteArray& dataRank)
{
    const QVariant read = CBKeyedUnarchiver::unarchivedData(dataRank);
    if (read.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return read.toMap();
}

// The dictionary's key of a value: its UniqueID as text; empty for a value without one.
QString rankKey(const CBObject* item)
{
    const QVariant uniqueID = item ? item->valueForKey(QStringLiteral("UniqueID")) : QVariant();
    return uniqueID.isNull() ? QString() : QString::number(uniqueID.toLongLong());
}

} // namespace

// Only adds: ranks already stored stay as they are, and items without a key are passed over. With
// {"7": 0, "9": 1} and the items 9 and 12, the first is found and the second gets rank 2, the size
// of the map before the insertion.
QByteArray CBCollectible::updateDataRank(const QByteArray& dataRank, const QList<CBLookupItem*>& items)
{
    QVariantMap ranks = readDataRank(dataRank).value_or(QVariantMap());
    for (const CBLookupItem* item : items) {
        const QString key = rankKey(item);
        if (!key.isEmpty() && !ranks.contains(key))
            ranks.insert(key, ranks.size());
    }
    return CBKeyedArchiver::archivedData(ranks);
}

// Works in three steps whose order matters: drop the unchecked, close the gaps, append the newly
// checked. From {"7": 0, "8": 1, "9": 2} with 8 unchecked and 12 newly checked, the result is
// {"7": 0, "9": 1, "12": 2}.
QByteArray CBCollectible::updateDataRank(const QByteArray& dataRank, const QList<CBObject*>& proxies)
{
    QVariantMap ranks = readDataRank(dataRank).value_or(QVariantMap());
    auto isChecked = [](const CBObject* proxy) { return proxy->valueForKey(QStringLiteral("isChecked")).toInt() != 0; };
    auto lastItem = [](const CBObject* proxy) {
        return CBObjectFromVariant(proxy->valueForKey(QStringLiteral("lastManagedItem")));
    };
    for (const CBObject* proxy : proxies)
        if (!isChecked(proxy))
            ranks.remove(rankKey(lastItem(proxy)));
    // The rest keep their order, numbered 0, 1, 2 ...
    QStringList keys = ranks.keys();
    // Sorted by the number, since the map itself orders its keys as text, with "10" before "9".
    // That text order decides only between equal ranks.
    std::stable_sort(keys.begin(), keys.end(), [&ranks](const QString& a, const QString& b) {
        return ranks.value(a).toLongLong() < ranks.value(b).toLongLong();
    });
    // Has to be done before new entries are added: the map's size is the next free rank only while
    // the ranks run from 0 without gaps.
    for (qsizetype i = 0; i < keys.size(); ++i)
        ranks.insert(keys[i], qlonglong(i));
    for (CBObject* proxy : proxies) {
        if (!isChecked(proxy)) {
            // Unchecked proxies all get this same fixed value and no entry in the map. The
            // tempRank of checked ones is not touched here.
            proxy->setValueForKey(9999, QStringLiteral("tempRank"));
            continue;
        }
        const QString key = rankKey(lastItem(proxy));
        if (!key.isEmpty() && !ranks.contains(key))
            ranks.insert(key, ranks.size());
    }
    return CBKeyedArchiver::archivedData(ranks);
}

void CBCollectible::assignTempRank(const QByteArray& dataRank, const QList<CBLookupItem*>& items)
{
    // Unreadable data leaves the items' present ranks alone. With readable data each item is set,
    // and one that has no entry is given an empty value in place of its old rank.
    const std::optional<QVariantMap> ranks = readDataRank(dataRank);
    if (!ranks)
        return;
    for (CBLookupItem* item : items)
        item->setTempRank(ranks->value(rankKey(item)));
}

CBLookupItem* CBCollectible::lookupItemWithLowestRank(const QList<CBLookupItem*>& items, const QByteArray& dataRank)
{
    const std::optional<QVariantMap> ranks = readDataRank(dataRank);
    if (!ranks)
        return nullptr;
    CBLookupItem* current = nullptr;
    for (CBLookupItem* item : items) {
        const qlonglong number = ranks->value(rankKey(item)).toLongLong();
        // Keeps the current item only while its rank is strictly lower, so on a tie the later item
        // wins. For the ranks 2, 0, 1 the first item is taken, the second replaces it and the
        // third is passed over.
        if (current && current->tempRank().toLongLong() < number)
            continue;
        current = item;
        // The next comparison reads the rank back from tempRank, so it must be set here. As a side
        // effect, items that led only for a while keep the value too.
        current->setTempRank(number);
    }
    return current;
}

void CBCollectible::registerXMLOperations(CBClass& cls)
{
    using T = CBCollectible;
    cls.addKey(QStringLiteral("CollectionStatusToXML"), &T::CollectionStatusToXML);
    cls.addKey(QStringLiteral("xmlPurchaseDate"), &T::xmlPurchaseDate);
    // Texts travel by value: the text so far in, the text with the element appended out.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        // The cast is unchecked, so these operations may be registered only on classes whose
        // instances are collectibles.
        static_cast<const T*>(o)->exportXMLToString(text);
        return QVariant(text);
    });
    cls.addOperation(QStringLiteral("exportXMLToString:includeImageTimeStamps:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<const T*>(o)->exportXMLToString(text, a.value(1).toBool());
        return QVariant(text);
    });
    cls.addOperation(QStringLiteral("submitXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<const T*>(o)->submitXMLToString(text);
        return QVariant(text);
    });
    cls.addOperation(QStringLiteral("showInWebview:template:"), [](CBObject* o, const QVariantList& a) {
        // The view interface is not derived from CBObject, hence the dynamic cast across. An
        // object that is no view becomes null, and showInWebview then does nothing.
        static_cast<const T*>(o)->showInWebview(dynamic_cast<CBDetailsView*>(CBObjectFromVariant(a.value(0))),
                                                CBObjectFromVariant(a.value(1)));
        return QVariant();
    });
}
