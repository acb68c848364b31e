/*
 * Holds the fields of one album search, turns them into a request address, and hands the reply to
 * a result class reached by name. The query type picks both the endpoint and the ordered field
 * list, which are joined with the base class's leading fields, scrambled and put into the address.
 * The same fields can be set by key, archived and restored, and once a search counts as decoded a
 * changed barcode resets it. At static initialization the file also installs a service that builds
 * such searches and empty results for callers that know only the lookup interface.
 */
#include "lookup/CBSearchMusic.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBProduct.h"
#include "lookup/CBReadTOC.h"
#include "model/CBMusicLookup.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

// Registration lets the class be made from its name, as the service below does, and binds the keys
// that setValueForKey uses. Key writes go through the setters, so a barcode set by key gets the
// same change check as a direct call. "description" has no setter and is read-only.
CB_REGISTER_CLASS(CBSearchMusic, CBSearch)
{
    cls.addKey(QStringLiteral("title"), &CBSearchMusic::title, &CBSearchMusic::setTitle);
    cls.addKey(QStringLiteral("artist"), &CBSearchMusic::artist, &CBSearchMusic::setArtist);
    cls.addKey(QStringLiteral("barcode"), &CBSearchMusic::barcode, &CBSearchMusic::setBarcode);
    cls.addKey(QStringLiteral("catNumber"), &CBSearchMusic::catNumber, &CBSearchMusic::setCatNumber);
    cls.addKey(QStringLiteral("TOC"), &CBSearchMusic::TOC, &CBSearchMusic::setTOC);
    cls.addKey(QStringLiteral("hexID"), &CBSearchMusic::hexID, &CBSearchMusic::setHexID);
    cls.addKey(QStringLiteral("tavAlbumID"), &CBSearchMusic::tavAlbumID, &CBSearchMusic::setTavAlbumID);
    cls.addKey(QStringLiteral("tavDiscID"), &CBSearchMusic::tavDiscID, &CBSearchMusic::setTavDiscID);
    cls.addKey(QStringLiteral("freedbID"), &CBSearchMusic::freedbID, &CBSearchMusic::setFreedbID);
    cls.addKey(QStringLiteral("language"), &CBSearchMusic::language, &CBSearchMusic::setLanguage);
    cls.addKey(QStringLiteral("description"), &CBSearchMusic::description);
}

// Every text listed here starts empty but not null. m_tavAlbumID is left out and stays null, which
// encodeWithCoder takes as "no album ID" and does not write.
CBSearchMusic::CBSearchMusic()
    : m_title(QLatin1String("")), m_artist(QLatin1String("")), m_barcode(QLatin1String("")),
      m_catNumber(QLatin1String("")), m_tavDiscID(QLatin1String("")), m_freedbID(QLatin1String("")),
      m_TOC(QLatin1String("")), m_hexID(QLatin1String("")), m_language(QLatin1String(""))
{
}

std::unique_ptr<CBSearchMusic> CBSearchMusic::newSearchWithType(int queryType, const QVariantMap& parameters)
{
    auto search = std::make_unique<CBSearchMusic>();
    search->setSearchStatus(QStringLiteral("Not Searched"));
    search->setQueryType(queryType);
    // The map's keys must be names the class answers by key, such as "title" or "TOC". They are
    // applied after the status and query type, in the map's sorted key order.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        search->setValueForKey(it.value(), it.key());
    return search;
}

// Must cover the same types as queryFieldsForType: makeQueryForType stops on a type without fields
// before it asks for a path, so the empty default is not reached from there.
QString CBSearchMusic::endpointPathForType(int queryType)
{
    switch (queryType) {
    case CBSearchQueryTypeDetails:
    case CBSearchQueryTypeUpdateLinked:
    case CBSearchQueryTypeResultDetails:
        return QStringLiteral("/details.php");
    case CBSearchQueryTypeUpdateSearch:
    case CBSearchQueryTypeSearch:
        return QStringLiteral("/search.php");
    case CBSearchQueryTypeMissing:
        return QStringLiteral("/missing.php");
    default:
        return {};
    }
}

// The fields are told apart by position alone, so order and count are part of the request format.
// No value at all means the type cannot be queried, which differs from a list of empty texts.
std::optional<QStringList> CBSearchMusic::queryFieldsForType(int queryType) const
{
    switch (queryType) {
    case CBSearchQueryTypeDetails:
    case CBSearchQueryTypeUpdateLinked:
    case CBSearchQueryTypeResultDetails:
        // The empty third entry holds a place: without it the language would move from fourth to
        // third.
        return QStringList{m_tavAlbumID, m_tavDiscID, QString(), m_language};
    case CBSearchQueryTypeUpdateSearch:
    case CBSearchQueryTypeSearch:
        return QStringList{m_title, m_artist, m_barcode, m_catNumber, m_TOC, m_hexID, m_language};
    case CBSearchQueryTypeMissing:
        return QStringList{m_TOC, m_hexID, m_barcode};
    default:
        return std::nullopt;
    }
}

// Returns an empty string when the type has no fields, there is no application delegate, or
// scrambling gives nothing. Callers must take that as "do not send".
QString CBSearchMusic::makeQueryForType(int queryType) const
{
    const std::optional<QStringList> fields = queryFieldsForType(queryType);
    if (!fields)
        return {};
    const CBApplicationDelegate* application = CBApplication::sharedApplication()->delegate();
    if (!application) {
        CBDebugLog(QStringLiteral("No application delegate: no address for the lookup"));
        return {};
    }
    // The base class's fields come first, so a change in their number shifts each field listed
    // above.
    const QString scrambled = mangleQueryArray(basicQuery() + *fields);
    if (scrambled.isEmpty()) {
        CBDebugLog(QStringLiteral("The query could not be scrambled: nothing sent"));
        return {};
    }
    // Both values go into one arg call, so a percent sign followed by a digit in the address is
    // not taken for a placeholder.
    return QStringLiteral("%1?q=%2").arg(application->serviceURL(CBServiceHost::MusicXML, endpointPathForType(queryType)),
                                         scrambled);
}

CBSearch::Results CBSearchMusic::searchResultsFromXML(const QString& xml, int queryType, CBObject* owner) const
{
    // Parsing replies is the result class's work, reached by name: its instances answer
    // "searchResultsFromXML:queryType:owner:" with the list of results they made.
    std::unique_ptr<CBObject> parser(CBClass::instantiate(QStringLiteral("CBSearchResultMusic")));
    // The selector text must match the parser's registration exactly, and the arguments below must
    // keep its order: xml, queryType, owner.
    const QString selector = QStringLiteral("searchResultsFromXML:queryType:owner:");
    if (!parser || !parser->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("No result parser: the reply gives no results"));
        return {};
    }
    Results results;
    const QVariant answer = parser->performSelector(selector, {xml, queryType, CBVariant(owner)});
    // Each object in the answer passes into a shared pointer of its own, so the parser must give
    // up ownership and list an object only once; a repeated one would be deleted twice. Values
    // that hold no object are skipped.
    for (const QVariant& value : answer.toList())
        if (CBObject* result = CBObjectFromVariant(value))
            results.append(std::shared_ptr<CBObject>(result));
    return results;
}

void CBSearchMusic::resetQueueSearch()
{
    CBSearch::resetQueueSearch();
    // Set after the base reset so that this type stands whatever the base does. A details search,
    // for example, asks /search.php the next time.
    setQueryType(CBSearchQueryTypeSearch);
}

// Two cases qualify: exactly one result together with a TOC, or the status "No Results" with a
// barcode and no title. With three results and a TOC the first test fails, and the status then
// decides. The status is compared as literal text, so rewording it elsewhere changes the answer.
bool CBSearchMusic::canSubmitMissing() const
{
    if (nrResults() == 1 && !m_TOC.isEmpty())
        return true;
    return searchStatus() == QStringLiteral("No Results") && m_title.isEmpty() && !m_barcode.isEmpty();
}

QString CBSearchMusic::description() const
{
    return QStringLiteral("title: %1, TOC: %2, artist: %3, barcode: %4 catalog Nr: %5")
        .arg(m_title, m_TOC, m_artist, m_barcode, m_catNumber);
}

// Qt treats a null and an empty string as equal, so the null check is what lets a change between
// the two through. Before the decoded flag is set the value is just stored; afterwards a change
// also resets the search.
void CBSearchMusic::setBarcode(const QString& value)
{
    // A text has no identity here: an equal barcode is the same barcode.
    if (value == m_barcode && value.isNull() == m_barcode.isNull())
        return;
    m_barcode = value;
    if (isDecoded())
        resetSearch(true);
}

void CBSearchMusic::encodeWithCoder(CBKeyedArchiver& coder) const
{
    CBSearch::encodeWithCoder(coder);
    coder.encodeValue(m_TOC, QStringLiteral("TOC"));
    coder.encodeValue(m_hexID, QStringLiteral("hexID"));
    coder.encodeValue(m_title, QStringLiteral("title"));
    coder.encodeValue(m_artist, QStringLiteral("artist"));
    coder.encodeValue(m_barcode, QStringLiteral("barcode"));
    coder.encodeValue(m_catNumber, QStringLiteral("catNumber"));
    // Written only when not null, so that a missing key restores as null and an empty ID stays
    // distinct from none.
    if (!m_tavAlbumID.isNull())
        coder.encodeValue(m_tavAlbumID, QStringLiteral("tavAlbumID"));
    coder.encodeValue(m_tavDiscID, QStringLiteral("tavDiscID"));
    coder.encodeValue(m_freedbID, QStringLiteral("freedbID"));
    coder.encodeValue(m_language, QStringLiteral("language"));
}

void CBSearchMusic::initWithCoder(const CBKeyedUnarchiver& coder)
{
    CBSearch::initWithCoder(coder);
    // Turns a missing or null text into an empty one, matching the constructor, so archives
    // lacking a key still load.
    const auto text = [&coder](const char* key) {
        const QString value = coder.decodeString(QLatin1String(key));
        return value.isNull() ? QString(QLatin1String("")) : value;
    };
    m_TOC = text("TOC");
    m_hexID = text("hexID");
    m_title = text("title");
    m_artist = text("artist");
    setBarcode(text("barcode"));
    m_catNumber = text("catNumber");
    m_tavAlbumID = coder.containsValueForKey(QStringLiteral("tavAlbumID")) ? coder.decodeString(QStringLiteral("tavAlbumID"))
                                                                           : QString();
    m_tavDiscID = text("tavDiscID");
    m_freedbID = text("freedbID");
    m_language = text("language");
    // Raised after the last field is restored, because setBarcode resets the search once this flag
    // is set.
    setIsDecoded(true);
}

// ---- The lookup as the model and the product reach it ----

namespace {

// Searches and results are made by class name, so what is registered answers.
class CBMusicLookupService : public CBMusicLookup
{
public:
    std::unique_ptr<CBObject> generateSearch(const CBMusicSearchRequest& request) override
    {
        std::unique_ptr<CBObject> object(CBClass::instantiate(QStringLiteral("CBSearchMusic")));
        // Borrowed pointer into object, which keeps ownership until it is returned. If the name is
        // unregistered or yields another kind of object, the cast gives null and whatever was made
        // is destroyed on return.
        auto* search = dynamic_cast<CBSearchMusic*>(object.get());
        if (!search)
            return nullptr;
        search->setSearchStatus(QStringLiteral("Not Searched"));
        search->setCollectible(request.collectible);
        search->setQueryType(request.queryType);
        // Empty request fields are skipped, leaving the constructor's values. This matters for
        // tavAlbumID, which stays null and so is left out of an archive.
        const auto setIfGiven = [](const QString& value, auto&& set) {
            if (!value.isEmpty())
                set(value);
        };
        setIfGiven(request.TOC, [search](const QString& v) { search->setTOC(v); });
        setIfGiven(request.artist, [search](const QString& v) { search->setArtist(v); });
        setIfGiven(request.title, [search](const QString& v) { search->setTitle(v); });
        setIfGiven(request.barcode, [search](const QString& v) { search->setBarcode(v); });
        setIfGiven(request.tavAlbumID, [search](const QString& v) { search->setTavAlbumID(v); });
        setIfGiven(request.tavDiscID, [search](const QString& v) { search->setTavDiscID(v); });
        return object;
    }

    std::unique_ptr<CBObject> createNewSearchResult() override
    {
        // May return null, after logging, when no class is registered under this name; callers
        // must check.
        std::unique_ptr<CBObject> result(CBClass::instantiate(QStringLiteral("CBSearchResultMusic")));
        if (!result)
            CBDebugLog(QStringLiteral("No search result class: no result made"));
        return result;
    }

    QString readTOC(const QString& devicePath) override { return CBReadTOC(devicePath); }
};

// Installed by address, so it needs static lifetime. It is defined before g_lookupInstalled
// because objects in one source file are initialized in order of definition.
CBMusicLookupService g_lookup;

// The constant exists for its initializer, which installs the service at startup. An
// implementation that is already installed is kept.
const bool g_lookupInstalled = [] {
    if (!CBMusicLookup::installed())
        CBMusicLookup::install(&g_lookup);
    return true;
}();

} // namespace
