// Loading a collectible from XML text and from online lookup results: the override flag around
// the row loader, the after-load steps, the result's covers and the title clean-up.

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBLoadStop.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSearchResultSource.h"
#include "foundation/CBString.h"
#include "foundation/CBTAvUtils.h"
#include "platform/CBUserDefaults.h"
#include "foundation/CBLoan.h"
#include "foundation/CBProduct.h"
#include "store/CBManagedObjectContext.h"

#include <libxml/tree.h>

#include <QFile>

namespace {

// Fills a collectible from XML and from online lookup results. Element handlers, registered by
// selector name, turn single XML elements into property values, while the load functions around
// them set the override flag, update the edit date and search field after a change, and have
// pending changes processed. A lookup result goes through the same XML load, then has its covers
// stored and its title tidied. The override flag matters throughout: some handlers consult it to
// decide whether existing values may be replaced.
constexpr int kHighestCollectionStatus = 4; // "On Order"

// Restores the item's override flag when the load is over, however it ends.
class OverrideScope
{
public:
    // The old flag is saved before the new one is set, so scopes can nest, each restoring what it
    // found. The item is not owned and must outlive the scope.
    OverrideScope(CBItem* item, bool on) : m_item(item), m_saved(item->shouldOverrideExistingValues())
    {
        item->setShouldOverrideExistingValues(on);
    }
    ~OverrideScope() { m_item->setShouldOverrideExistingValues(m_saved); }
    // A copy would restore the flag a second time, possibly after another load has set it.
    OverrideScope(const OverrideScope&) = delete;
    OverrideScope& operator=(const OverrideScope&) = delete;

private:
    CBItem* m_item;
    bool m_saved;
};

// The price an element gives. The collection file writes the price in the user's currency format
// and beside it the plain number ("purchasepricefloat"); the plain number is read when there is
// one, as the currency form loses a price past a thousands separator ("$1,234.56" reads 1.234).
double priceOfElement(_xmlNode* element)
{
    // The twin is a sibling named after the element, "purchaseprice" giving "purchasepricefloat",
    // so it is searched from the parent. A missing or blank twin falls back to the element's own
    // text.
    if (element->parent && element->name) {
        const QString twin = QString::fromUtf8(reinterpret_cast<const char*>(element->name)) + QStringLiteral("float");
        if (const QString plain = CBItem::lastStringForXPath(element->parent, twin); !plain.trimmed().isEmpty())
            return CBTAvUtils::parseCurrency(plain);
    }
    return CBTAvUtils::parseCurrency(CBItem::stringFromXMLNode(element));
}

} // namespace

// Null data is a quiet failure without a log entry.
bool CBCollectible::loadFromXML(const QByteArray& xml, int queryType)
{
    if (xml.isNull())
        return false;
    QString error;
    if (!loadFromXMLData(xml, queryType, &error, itemXPath())) {
        // A requested stop also ends the load with false, but it is no parsing error and is not
        // logged as one.
        if (!CBLoadStop::requested())
            CBSystemLog(QStringLiteral("Error parsing XML. %1").arg(error));
        return false;
    }
    return true;
}

// Record by record (the XML import) takes the same after-load steps as a whole text.
bool CBCollectible::loadFromXMLRootItemNode(_xmlNode* element, int queryType)
{
    // Cleared before the load, so a failed or unchanged one does not keep the mark of an earlier
    // update.
    m_didUpdate = false;
    // A load its pass stopped half-way is dropped: nothing more is worked out for it.
    if (!CBItem::loadFromXMLRootItemNode(element, queryType))
        return false;
    if (hasBeenChanged()) {
        updateLastEditDate();
        updateSearchField();
        m_didUpdate = true;
    }
    // Pending changes are processed before loadTransients, also when nothing was changed.
    if (CBManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    loadTransients();
    return true;
}

bool CBCollectible::loadFromXML(const QByteArray& xml, int queryType, bool overrideExistingValues)
{
    OverrideScope scope(this, overrideExistingValues);
    return loadFromXML(xml, queryType);
}

// The item that receives a result's covers, here this one. The caller accepts null and then stores
// no cover.
CBCollectible* CBCollectible::getSearchItem(const CBSearchResultSource&) { return this; }

// The return value speaks for the XML alone; whether a cover was stored is kept in
// m_didUpdateCover. The title steps at the end run even after a failed load.
bool CBCollectible::loadWithSearchResult(const CBSearchResultSource& result, bool overrideExistingValues)
{
    m_didUpdateCover = false;
    // Must be read before the load, which may supply the title. Only an item that had none gets
    // its title capitalised below, so an existing title keeps its spelling.
    const bool wasUntitled = isUntitled();
    bool loaded = false;
    {
        // The scope ends with this block: the covers are saved under the requested flag, the title
        // steps run under the previous one.
        OverrideScope scope(this, overrideExistingValues);
        const CBQueryTypeScope queryType(result.queryType);
        loaded = loadFromXML(result.detailXML, result.queryType);
        if (loaded) {
            for (int tag : {1, 2, 3, 4, 5})
                saveCoverFromSearchResult(result, tag);
        }
    }

    if (wasUntitled && CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesAutoCapAdding)) {
        // An unknown capitalisation method answers an empty text; the title is kept then.
        const QString capitalized = CBString::capitalizedTitle(Title());
        if (!capitalized.isEmpty() && capitalized != Title())
            setTitle(capitalized);
    }
    // Fills in a missing sort title only; one that came with the result or was there before stays.
    if (!Title().isEmpty() && TitleSort().isEmpty()) {
        const QString sortTitle = theSortTitle();
        if (!sortTitle.isEmpty())
            setTitleSort(sortTitle);
    }
    return loaded;
}

// Bytes held in the result take precedence, and the downloaded file is read only when there are
// none.
void CBCollectible::saveCoverFromSearchResult(const CBSearchResultSource& result, int tag)
{
    QByteArray data = result.coverData.value(tag);
    const QString file = result.coverFiles.value(tag);
    if (data.isEmpty() && !file.isEmpty()) {
        QFile downloaded(file);
        if (downloaded.open(QIODevice::ReadOnly))
            data = downloaded.readAll();
        else
            CBSystemLog(QStringLiteral("Downloaded cover %1 could not be read").arg(file));
    }
    CBCollectible* receiver = getSearchItem(result);
    // A cover that came with the result counts as an update of the item.
    if (receiver && !data.isEmpty() && receiver->saveDownloadedCover(data, tag))
        m_didUpdateCover = true;
    // The download is temporary and goes in every case, even if it could not be read or its cover
    // was refused, so a result's files serve one load only.
    if (!file.isEmpty())
        QFile::remove(file);
}

void CBCollectible::parseCollectionStatus(_xmlNode* element)
{
    if (!element)
        return;
    const QString listId = attributeOfXMLNode(element, "listid");
    if (listId.isNull())
        return;
    bool isNumber = false;
    // List ids count from one, statuses from zero: "1" gives 0 and "5" gives 4. "6" gives 5, above
    // the highest status, and is ignored; "0" gives -1, which is raised to 0 below.
    const int status = listId.trimmed().toInt(&isNumber) - 1;
    if (!isNumber || status > kHighestCollectionStatus) {
        CBDebugLog(QStringLiteral("Collection status %1 ignored").arg(listId));
        return;
    }
    setCollectionStatus(std::max(status, 0));
}

void CBCollectible::parseTAVID(_xmlNode* element)
{
    // A result without an id leaves the link alone.
    if (!element)
        return;
    const QString text = stringFromXMLNode(element);
    // An id of "0" does not replace a link id of "-999"; any other text is stored, an empty one
    // included.
    if (text == QLatin1String("0") && TAVID() == QLatin1String("-999"))
        return;
    setTAVID(text);
}

// A missing element resets the rating to 0. The last "displayname" child is preferred to the
// element's own text, and text that is no whole number also gives 0.
void CBCollectible::parseMyRating(_xmlNode* element)
{
    if (!element) {
        setMyRating(0);
        return;
    }
    const QList<_xmlNode*> names = nodesForXPath(element, QStringLiteral("displayname"));
    const QString text = stringFromXMLNode(names.isEmpty() ? element : names.last());
    setMyRating(text.trimmed().toInt());
}

// The element's content is not read: its presence in an overriding load stamps the current time.
void CBCollectible::parseLastEditDate(_xmlNode* element)
{
    if (element && shouldOverrideExistingValues())
        setLastEditDate(QDateTime::currentDateTime());
}

// A quantity of 2 or more survives a load that does not override. Otherwise a missing element
// means 1, and unreadable text gives 0.
void CBCollectible::parseQuantity(_xmlNode* element)
{
    if (Quantity() >= 2 && !shouldOverrideExistingValues())
        return;
    setQuantity(element ? stringFromXMLNode(element).trimmed().toInt() : 1);
}

// A missing element leaves the stored price as it is, unlike a missing rating.
void CBCollectible::parsePurchasePrice(_xmlNode* element)
{
    if (element)
        setPurchasePrice(priceOfElement(element));
}

void CBCollectible::parseCurrentPrice(_xmlNode* element)
{
    if (element)
        setCurrentValue(priceOfElement(element));
}

// The element's tags replace the present ones and are not merged with them. The removal comes
// before the null test, so a missing element leaves the item without tags.
void CBCollectible::parseTags(_xmlNode* element)
{
    removeTags(Tags());
    if (!element)
        return;
    for (_xmlNode* tag : nodesForXPath(element, QStringLiteral("tag")))
        parseTag(tag);
}

void CBCollectible::parseTag(_xmlNode* element)
{
    if (!element)
        return;
    const QList<_xmlNode*> names = nodesForXPath(element, QStringLiteral("displayname"));
    if (names.isEmpty())
        return;
    // The last "displayname" names the tag, as with the rating. The lookup runs in this item's
    // context, so the tag added belongs to the same context.
    const QString name = stringFromXMLNode(names.last());
    if (CBManagedObject* tag = objectWithEntityName(QStringLiteral("Tag"), QStringLiteral("DisplayName"), name, managedObjectContext()))
        addObject(QStringLiteral("Tags"), tag);
}

// Ties selector names to member functions so that handlers can be called by text. The cast is
// unchecked, so these operations must be called on a CBCollectible.
void CBCollectible::registerLoadingOperations(CBClass& cls)
{
    auto handler = [&cls](const char* selector, void (CBCollectible::*method)(_xmlNode*)) {
        // The member pointer is captured by value because the operation outlives this call; cls is
        // used by reference during registration only. A missing argument reaches the handler as an
        // empty variant.
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<CBCollectible*>(o)->*method)(xmlNodeFromVariant(a.value(0)));
            return QVariant();
        });
    };
    handler("parseCollectionStatus:", &CBCollectible::parseCollectionStatus);
    handler("parseTAVID:", &CBCollectible::parseTAVID);
    handler("parseMyRating:", &CBCollectible::parseMyRating);
    handler("parseLastEditDate:", &CBCollectible::parseLastEditDate);
    handler("parseQuantity:", &CBCollectible::parseQuantity);
    handler("parsePurchasePrice:", &CBCollectible::parsePurchasePrice);
    handler("parseCurrentPrice:", &CBCollectible::parseCurrentPrice);
    handler("parseTags:", &CBCollectible::parseTags);
    handler("parseTag:", &CBCollectible::parseTag);
    handler("parseFrontCover:", &CBCollectible::parseFrontCover);
    handler("parseBackCover:", &CBCollectible::parseBackCover);
    handler("parseMoviePoster:", &CBCollectible::parseMoviePoster);
    handler("parseBackdrop:", &CBCollectible::parseBackdrop);
    handler("parsePreviewCover:", &CBCollectible::parsePreviewCover);
    // The collection file's loan row.
    cls.addOperation(QStringLiteral("parseLoan:"), [](CBObject* o, const QVariantList& a) {
        // Unlike the handlers above, which answer an empty variant, this one passes the result of
        // parseLoan back to the caller.
        return CBVariant(static_cast<CBCollectible*>(o)->parseLoan(xmlNodeFromVariant(a.value(0))));
    });
}
