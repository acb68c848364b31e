// A result as the delegate of its own details search: the add window's status while it runs,
// the loading row's reason when it fails, the reply made details or children when it ends, and
// the adding run told to go on.

#include "CBResultsTestSupport.h"

#include "lookup/CBSearchResultMusic.h"

namespace {

// Records every selector it is sent, with the text of a first argument.
class CBTestRecorder : public CBObject
{
    CB_OBJECT(CBTestRecorder)
public:
    // Messages in the order they came. The tests compare whole lists or slices of them, so an
    // added, missing or reordered message fails them.
    QStringList told;
    // What "addController" hands out. It is null unless a test sets it, so the recorders named tab
    // and adding offer no window.
    CBTestRecorder* addWindow = nullptr;
};

// Turns a message's argument into text for the expected lists. A result counts as "loading row" by
// any one of three signs, because a failed row has lost its isLoadingCell flag and carries the
// reason as its title.
QString describe(const QVariant& value)
{
    if (auto* result = dynamic_cast<CBSearchResult*>(CBObjectFromVariant(value)))
        return result->isLoadingCell || result->loadingFailed || result->title().isEmpty() ? QStringLiteral("loading row")
                                                                                           : result->title();
    // Tested before the plain conversion, since QVariant would write a bool as "true" or "false"
    // and not as the YES or NO the tests expect.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    return value.toString();
}

// A details search as the result reads it: its type, reply and exact-match flag.
class CBTestDetailsSearch : public CBObject
{
    CB_OBJECT(CBTestDetailsSearch)
public:
    int queryType = 5;
    QString resultXML;
    bool isExactMatch = false;
};

} // namespace

CB_REGISTER_CLASS(CBTestRecorder, CBObject)
{
    // Every selector here shares one handler. The captured name only points at its characters,
    // which are string literals and so outlive the registration.
    for (const char* selector : {"setEnableSearchButton:", "setShowStatus:", "setStatusValue:", "setIsSpinning:",
                                 "showPreviewForItem:", "addToQueue:", "addNext", "searchDidUpdate:"})
        cls.addOperation(QLatin1String(selector), [name = QLatin1String(selector)](CBObject* o, const QVariantList& a) {
            // Only the first argument is written down: "setIsSpinning:" with true becomes
            // "setIsSpinning: YES", while "addNext" without arguments stays "addNext".
            static_cast<CBTestRecorder*>(o)->told.append(a.isEmpty() ? QString(name) : name + u' ' + describe(a.first()));
            return QVariant();
        });
    // Needs a handler of its own because both arguments matter: the row that is reloaded and
    // whether the selection is cleared. value() gives an invalid QVariant for a missing argument
    // where an index would assert.
    cls.addOperation(QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBTestRecorder*>(o)->told.append("reload " + describe(a.value(0)) + u' ' + describe(a.value(1)));
        return QVariant();
    });
    // Answers without adding to told, so asking for the window never shows up in the expected
    // lists.
    cls.addOperation(QStringLiteral("addController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<CBTestRecorder*>(o)->addWindow); });
}

// The result gets the search as a plain object and reads it by key, so these names must match the
// ones it asks for.
CB_REGISTER_CLASS(CBTestDetailsSearch, CBObject)
{
    cls.addKey(QStringLiteral("queryType"), [](const CBObject* o) { return QVariant(static_cast<const CBTestDetailsSearch*>(o)->queryType); });
    cls.addKey(QStringLiteral("resultXML"), [](const CBObject* o) { return QVariant(static_cast<const CBTestDetailsSearch*>(o)->resultXML); });
    cls.addKey(QStringLiteral("isExactMatch"), [](const CBObject* o) { return QVariant(static_cast<const CBTestDetailsSearch*>(o)->isExactMatch); });
}

// The recorders are declared before the result and so destroyed after it; the result never
// outlives the owner it was given.
class CBSearchResultFetchTest : public CBResultsFixture
{
protected:
    void SetUp() override
    {
        CBResultsFixture::SetUp();
        owner.addWindow = &window;
        result.details().insert(QStringLiteral("title"), QStringLiteral("Kind of Blue"));
        result.setOwner(&owner);
        auto loading = std::make_unique<CBSearchResultMusic>();
        loading->isLoadingCell = true;
        result.setLoadingChild(std::move(loading));
    }

    CBTestRecorder owner;
    CBTestRecorder window;
    CBSearchResultMusic result;
};

TEST_F(CBSearchResultFetchTest, TheAddWindowShowsTheFetchWhileItRuns)
{
    CBTestDetailsSearch search;
    // Sent by selector, with the search under "object", the way a notification would deliver it.
    result.performSelector(QStringLiteral("searchDidStartSearching:"), {QVariantMap{{"object", CBVariant(&search)}}});
    EXPECT_EQ(owner.told, QStringList({"setEnableSearchButton: NO"}));
    EXPECT_EQ(window.told, QStringList({"setShowStatus: YES", "setStatusValue: Fetching Kind of Blue", "setIsSpinning: YES"}));
    // Code 3 is none of the failure codes of the next test and the reply is empty, yet the result
    // must count as loaded and the window's status must be taken down.
    result.performSelector(QStringLiteral("searchDidFinish:"), {QVariantMap{{"object", CBVariant(&search)}, {"returnCode", 3}}});
    EXPECT_TRUE(result.isLoaded);
    // Skips the three messages recorded at the start, leaving what the end added.
    EXPECT_EQ(window.told.mid(3), QStringList({"setShowStatus: NO", "setIsSpinning: NO"}));
    // Takes just the second message; whatever the owner is told after it is left open here.
    EXPECT_EQ(owner.told.mid(1, 1), QStringList({"setEnableSearchButton: YES"}));
}

TEST_F(CBSearchResultFetchTest, AFailedFetchShowsItsReasonOnTheLoadingRow)
{
    const std::pair<int, const char*> cases[] = {
        {1, "Request failed (No internet connection?)"}, {2, "Request timed out"}, {5, "Request failed (Server error)"}};
    for (const auto& [code, reason] : cases) {
        SCOPED_TRACE(code);
        // A new result and a new recorder for each code, so neither messages nor a failed row
        // carry over.
        CBSearchResultMusic fetched;
        fetched.details().insert(QStringLiteral("title"), QStringLiteral("Kind of Blue"));
        CBTestRecorder tab;
        fetched.setOwner(&tab);
        auto loading = std::make_unique<CBSearchResultMusic>();
        loading->isLoadingCell = true;
        fetched.setLoadingChild(std::move(loading));
        CBTestDetailsSearch search;
        // A good reply comes with the failure code on purpose: the details staying empty below
        // shows that the code decides, not the reply.
        search.resultXML = QString::fromUtf8(lookupFixture("results-details.xml"));
        fetched.searchDidFinish({{"object", CBVariant(&search)}, {"returnCode", code}});
        EXPECT_TRUE(fetched.isLoaded);
        EXPECT_EQ(fetched.loadingChild()->title(), reason);
        EXPECT_TRUE(fetched.loadingChild()->loadingFailed);
        EXPECT_FALSE(fetched.loadingChild()->isLoadingCell);
        EXPECT_EQ(fetched.loadingChild()->returnCode(), code);
        EXPECT_TRUE(fetched.detailXML().isEmpty());
        // The row reloaded is the loading row, not the result, and its selection is cleared. It
        // reads "loading row" although its title is now the reason, because loadingFailed is set.
        EXPECT_EQ(tab.told.join(" | ").toStdString(), "setEnableSearchButton: YES | reload loading row YES");
    }
}

TEST_F(CBSearchResultFetchTest, AFinishedFetchKeepsDetailsShowsThePreviewAndTellsTheAddingRun)
{
    const QByteArray details = lookupFixture("results-details.xml");
    struct Case
    {
        const char* name;
        int queryType;
        QByteArray reply;
        bool exactMatch;
        bool withDelegate;
        // Stands for two things at once: detailXML equals the reply, and retrieved is set.
        bool detailsKept;
        const char* loadingRow; // the loading row's title afterwards
        QStringList ownerTold;
        QStringList delegateTold;
    };
    // With a delegate the outline is not reloaded and "addNext" goes to the delegate instead. The
    // broken reply reloads the result itself with NO, unlike a failed fetch, which reloads the
    // loading row with YES.
    const Case cases[] = {
        {"details", 5, details, false, false, true, "", {"showPreviewForItem: Kind of Blue", "reload Kind of Blue NO"}, {}},
        {"details after a search, exact match", 8, details, true, false, true, "",
         {"showPreviewForItem: Kind of Blue", "reload Kind of Blue NO"}, {}},
        {"details in the adding run", 5, details, false, true, true, "", {"showPreviewForItem: Kind of Blue"}, {"addNext"}},
        {"a reply that is no XML", 7, "<musicinfo>", false, false, false, "Parsing error Kind of Blue",
         {"reload Kind of Blue NO"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBSearchResultMusic fetched;
        fetched.details().insert(QStringLiteral("title"), QStringLiteral("Kind of Blue"));
        CBTestRecorder tab;
        CBTestRecorder adding;
        fetched.setOwner(&tab);
        if (c.withDelegate)
            fetched.setSearchDelegate(&adding);
        // This row is not marked as a loading cell and has no title, so an empty title afterwards
        // means that it was left alone.
        fetched.setLoadingChild(std::make_unique<CBSearchResultMusic>());
        CBTestDetailsSearch search;
        search.queryType = c.queryType;
        search.resultXML = QString::fromUtf8(c.reply);
        search.isExactMatch = c.exactMatch;
        fetched.searchDidFinish({{"object", CBVariant(&search)}, {"returnCode", 0}});
        EXPECT_TRUE(fetched.isLoaded);
        EXPECT_EQ(fetched.queryType(), c.queryType);
        // Compares two truths: for the broken reply the stored details must differ from
        // "<musicinfo>", so unreadable text is not kept.
        EXPECT_EQ(fetched.detailXML() == c.reply, c.detailsKept);
        EXPECT_EQ(fetched.retrieved, c.detailsKept);
        EXPECT_EQ(fetched.loadingChild()->title(), c.loadingRow);
        // A title is expected on the row exactly when the parse failed, so the expected flag is
        // derived from the text.
        EXPECT_EQ(fetched.loadingChild()->loadingFailed, QLatin1String(c.loadingRow).size() > 0);
        // The search button is enabled again in every case, before anything else, so that message
        // is put in front here and not repeated in the table.
        EXPECT_EQ(tab.told.join(" | ").toStdString(), QStringList(QStringList{"setEnableSearchButton: YES"} + c.ownerTold).join(" | ").toStdString());
        EXPECT_EQ(adding.told.join(" | ").toStdString(), c.delegateTold.join(" | ").toStdString());
    }
}
