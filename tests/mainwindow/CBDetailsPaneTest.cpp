// The main window's details pane: the settling timer, what it renders, its links, the rating
// popover and pictures dropped on it. Pages are recorded, not shown in a web engine.

#include "CBDetailsWindowFixture.h"

#include "foundation/CBXSLT.h"
#include "mainwindow/CBTemplateManager.h"
#include "platform/CBTreeController.h"
#include "CBTestPaths.h"

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThreadPool>

// Opens a main window over a small collection and judges its details pane by what the fixture
// records: pages, each with HTML and a base folder, and opened, the URLs handed out for opening. A
// test asks for an album through showDetailsForCollectible, which lets the selection settle first,
// or calls timedUpdateInfoPanel directly, and then runs the event loop until an entry arrives in
// pages. The link, rating and drop tests call the window's entry points instead and look at the
// album and the stored defaults. The template manager and the memory floor are shared beyond one
// test, so tests that change them put them back through scope guards.
class CBDetailsPaneTest : public CBDetailsWindowFixture
{
};

// One page for three requests shows that a new request replaces the pending one and does not queue
// behind it.
TEST_F(CBDetailsPaneTest, ThreeQuickSelectionChangesRenderOnlyTheLastOnceItHasSettled)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"), QStringLiteral("Zebra Crossing")}));
    CBAlbum* albums[] = {albumTitled(document, QStringLiteral("Blue Hour")), albumTitled(document, QStringLiteral("Kind of Green")),
                         albumTitled(document, QStringLiteral("Zebra Crossing"))};
    // Each change starts the 0.3 s anew (no waiting between them, so that a loaded machine cannot
    // stretch a gap past the delay): nothing is shown until the last one has settled.
    for (CBAlbum* album : albums) {
        window->showDetailsForCollectible(album);
        // Running the loop here gives a page that was rendered without any delay the chance to
        // arrive, so that the check on the next line would catch it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(pages.isEmpty());
    }
    processEventsUntil([this] { return !pages.isEmpty(); });
    // Timers of the first two albums, had they survived, get time to fire before the count is
    // taken. Without this wait the count of one could be read too early.
    waitForDetailsTimers();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("Zebra Crossing")));
    EXPECT_FALSE(pages[0].html.contains(QStringLiteral("Blue Hour")));
    // The root element of the source document in the page would mean that the XML was shown as it
    // is and not transformed.
    EXPECT_FALSE(pages[0].html.contains(QStringLiteral("<musicinfo")));
    EXPECT_FALSE(pages[0].base.isEmpty());
}

TEST_F(CBDetailsPaneTest, ATimerWhoseItemIsNoLongerSelectedShowsNothing)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    window->showDetailsForCollectible(blue);
    // This moves the selection without asking for a page, so the timer started for the first album
    // comes due with an item that is no longer the selected one.
    window->setCurrentSelectedCollectible(green);
    waitForDetailsTimers();
    EXPECT_TRUE(pages.isEmpty());
    // The payload is compared with the shown item itself too.
    window->timedUpdateInfoPanel(blue);
    EXPECT_TRUE(pages.isEmpty());
    // The direct call skips the settling delay, and the count is read without running the event
    // loop. The page of a small album therefore has to be recorded by the time the call returns,
    // unlike that of the 40,000-track album further down.
    window->timedUpdateInfoPanel(green);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("Kind of Green")));
}

TEST_F(CBDetailsPaneTest, WithNothingSelectedThePageOnlyLinksTheVariantsStyleSheetInTheTemplatesFolder)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBTemplateSubItem* variant = window->currentDetailsTemplate();
    // The variant gives the style sheet's name and its parent the folder that name is relative to,
    // so both are needed for the checks below.
    ASSERT_TRUE(variant && variant->parent());
    window->showDetailsForCollectible(nullptr);
    processEventsUntil([this] { return !pages.isEmpty(); });
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].base, variant->parent()->basePath());
    // The page is compared as one string. A change to the order, the line breaks or the meta tags
    // of the empty page has to be made here as well.
    EXPECT_EQ(pages[0].html, QStringLiteral("<html>\n<HEAD>\n<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"%1\"></LINK>\n"
                                            "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" "
                                            "CONTENT=\"-1\"/><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                                            "</HEAD>\n<BODY>\n</BODY>\n</html>\n")
                                 .arg(variant->cssFile()));
    // Joins base and name as a relative HREF is resolved, which shows that the pair leads to a
    // real file and not just that each half has the expected text.
    EXPECT_TRUE(QFileInfo::exists(QDir(pages[0].base).filePath(variant->cssFile())));
    // A style sheet name from a user's template cannot break out of its attribute.
    EXPECT_TRUE(CBLayoutWindowController::emptyDetailsPage(QStringLiteral("a\"><script>x</script>.css")).contains(QStringLiteral("HREF=\"a&quot;&gt;&lt;script&gt;")));
}

TEST_F(CBDetailsPaneTest, TheQuickSearchTermIsMarkedInTheRenderedPage)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    // The term is set before the album is asked for, because the first page that arrives is the
    // one checked. It is typed in lower case: the match ignores case, and the mark keeps the
    // title's own spelling, "Hour".
    window->setCurrentSearchString(QStringLiteral("hour"));
    window->showDetailsForCollectible(blue);
    processEventsUntil([this] { return !pages.isEmpty(); });
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_TRUE(pages.last().html.contains(QStringLiteral("<span class=\"searchresult\">Hour</span>"))) << str(pages.last().html);
}

TEST_F(CBDetailsPaneTest, ATemplateThatRunsTooLongIsStoppedAndTheDefaultIsUsedFromThenOn)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    // A user's template that would run for hours, chosen for the pane. Its name sorts before ours.
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    // The manager is shared, so the user folder has to be forgotten and the catalogue read again
    // before another test uses it. The guard stands ahead of the changes it undoes, and so also
    // runs when an ASSERT leaves the test early.
    const auto rescan = qScopeGuard([catalogue] {
        defaults().removeObjectForKey(QStringLiteral("kPreferencesUserTemplateFolder"));
        catalogue->refreshTemplates();
    });
    // The folder and both names are stored before the rescan, since the pane is expected to have
    // the new template as its current one right after it.
    defaults().setObject(CBTestPaths::fixtures("/templates/hourglass"), QStringLiteral("kPreferencesUserTemplateFolder"));
    defaults().setObject(QStringLiteral("Hourglass"), QStringLiteral("kPreferencesDefaultDetailTemplate"));
    defaults().setObject(QStringLiteral("Sand"), QStringLiteral("kPreferencesDefaultDetailTemplateVariant"));
    catalogue->refreshTemplates();
    ASSERT_TRUE(window->currentDetailsTemplate());
    // This is a precondition. If the user's template had not been picked up, the pane would render
    // with the default one and the checks below would say nothing about stopping.
    ASSERT_EQ(str(window->currentDetailsTemplate()->parent()->defaultDescription()), "Hourglass");

    // It is stopped; the pane names it and the template used now.
    window->showDetailsForCollectible(albumTitled(document, QStringLiteral("Blue Hour")));
    processEventsUntil([this] { return !pages.isEmpty(); });
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("The template \u201CHourglass\u201D took too long to show this item and "
                                                      "was stopped. The template \u201CLodestone\u201D is used until you "
                                                      "choose another.")))
        << str(pages[0].html);
    // Above the item, shown through the default template.
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("Blue Hour"))) << str(pages[0].html);

    // The stored choice is our default now: this run and the next start render with it.
    const CBTemplateSubItem* ours = catalogue->defaultDetailsTemplate();
    ASSERT_TRUE(ours);
    // Comparing the folder shows that the default comes from the application's own templates,
    // which its name alone would not prove.
    EXPECT_EQ(str(ours->parent()->basePath()), str(CBTemplateManager::bundleTemplatesFolder()));
    // The same object is expected, so the running manager has switched its choice and not only the
    // stored names.
    EXPECT_EQ(catalogue->detailsTemplate(), ours);
    EXPECT_EQ(str(defaults().stringForKey(QStringLiteral("kPreferencesDefaultDetailTemplate"))), "Lodestone");
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesDefaultDetailTemplateVariant")), ours->defaultDescription());
    // A second manager reads the defaults afresh, as a new start does. The user's folder is still
    // set at this point, so it is the stored choice that has to lead to Lodestone.
    CBTemplateManager nextStart;
    ASSERT_TRUE(nextStart.detailsTemplate());
    EXPECT_EQ(str(nextStart.detailsTemplate()->parent()->defaultDescription()), "Lodestone");
    EXPECT_EQ(nextStart.detailsTemplate()->defaultDescription(), ours->defaultDescription());
    window->showDetailsForCollectible(albumTitled(document, QStringLiteral("Kind of Green")));
    // The page with the notice stays in the list, so the second one is awaited by count.
    processEventsUntil([this] { return pages.size() > 1; });
    EXPECT_TRUE(pages.last().html.contains(QStringLiteral("Kind of Green"))) << str(pages.last().html);
    EXPECT_EQ(str(window->currentDetailsTemplate()->parent()->defaultDescription()), "Lodestone");
}

TEST_F(CBDetailsPaneTest, ATemplateThatWouldHoldGigabytesIsStoppedAndTheItemShownThroughTheDefault)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    // A user's template of 1.3 KB that doubles a string thirty times (a gigabyte).
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first variable holds one character and each later one joins the previous one to itself:
    // s1 has 2, s2 has 4, s10 has 1,024 and s30 has 1,073,741,824. The stylesheet stays tiny while
    // its result does not, so the bound has to act on what is built, not on the size of the file.
    QString doubling = QStringLiteral("<xsl:variable name=\"s0\" select=\"'x'\"/>");
    for (int k = 1; k <= 30; ++k)
        doubling += QStringLiteral("<xsl:variable name=\"s%1\" select=\"concat($s%2,$s%2)\"/>").arg(k).arg(k - 1);
    // The .cti file describes the template and names its stylesheet. The .csi file describes a
    // variant, names its CSS file and points back to the .cti file it belongs to. The names inside
    // them include the Balloon folder, as do the keys here, because both are relative to the
    // user's template folder.
    const QMap<QString, QByteArray> files{
        {QStringLiteral("Balloon/balloon.cti"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><template_info><template_type>view</template_type>"
         "<description language=\"en\">Balloon</description><filename>Balloon/balloon.xsl</filename></template_info>"},
        {QStringLiteral("Balloon/balloon.csi"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><stylesheet_info><description language=\"en\">Air</description>"
         "<filename>Balloon/balloon.css</filename><templatefilename>Balloon/balloon.cti</templatefilename></stylesheet_info>"},
        {QStringLiteral("Balloon/balloon.css"), "p { color: red; }"},
        {QStringLiteral("Balloon/balloon.xsl"),
         QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                        "<xsl:template match=\"/\">%1<p><xsl:value-of select=\"string-length($s30)\"/></p></xsl:template>"
                        "</xsl:stylesheet>")
             .arg(doubling)
             .toUtf8()},
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        // This runs for every file although they share one folder; mkpath also succeeds when the
        // folder is already there.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QFileInfo(it.key()).path()));
        QFile file(folder.filePath(it.key()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short write would leave broken XML, and the template would then fail for a reason this
        // test is not about. The file is closed at the end of each pass, so its content is on disk
        // before the rescan below.
        ASSERT_EQ(file.write(it.value()), it.value().size());
    }
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    // Declared after the temporary folder, the guard runs before that folder is deleted, so the
    // shared catalogue has let go of the template while its files still exist.
    const auto rescan = qScopeGuard([catalogue] {
        defaults().removeObjectForKey(QStringLiteral("kPreferencesUserTemplateFolder"));
        catalogue->refreshTemplates();
    });
    defaults().setObject(folder.path(), QStringLiteral("kPreferencesUserTemplateFolder"));
    defaults().setObject(QStringLiteral("Balloon"), QStringLiteral("kPreferencesDefaultDetailTemplate"));
    defaults().setObject(QStringLiteral("Air"), QStringLiteral("kPreferencesDefaultDetailTemplateVariant"));
    catalogue->refreshTemplates();
    ASSERT_TRUE(window->currentDetailsTemplate());
    // Without this the default template could be the one rendering, and no bound would be reached.
    ASSERT_EQ(str(window->currentDetailsTemplate()->parent()->defaultDescription()), "Balloon");

    // It is stopped; the pane names it and shows the item through the default template.
    window->showDetailsForCollectible(albumTitled(document, QStringLiteral("Blue Hour")));
    processEventsUntil([this] { return !pages.isEmpty(); });
    ASSERT_EQ(pages.size(), 1);
    // The whole paragraph is kept in one string because its place in the page is checked too. The
    // reason given is memory here, where the template that ran too long is said to have taken too
    // long.
    const QString notice = QStringLiteral("<p class=\"templatestopped\">The template \u201CBalloon\u201D needed too much "
                                          "memory to show this item and was stopped. The template \u201CLodestone\u201D is "
                                          "used until you choose another.</p>");
    EXPECT_TRUE(pages[0].html.contains(notice)) << str(pages[0].html);
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("Blue Hour"))) << str(pages[0].html);
    // First in the body, above the item's text.
    const qsizetype body = pages[0].html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    ASSERT_GE(body, 0);
    EXPECT_EQ(pages[0].html.indexOf(notice), pages[0].html.indexOf(u'>', body) + 1) << str(pages[0].html);
    // The search starts at the notice, so the album's name in the head of the page does not count
    // as the item being shown.
    EXPECT_GT(pages[0].html.indexOf(QStringLiteral("Blue Hour"), pages[0].html.indexOf(notice)), 0);
    // The base has to change together with the template, or the relative style sheet link of the
    // default page would be looked up in the user's folder.
    EXPECT_EQ(str(pages[0].base), str(CBTemplateManager::bundleTemplatesFolder()));

    // The default is the stored choice: the next start does not run the template again.
    EXPECT_EQ(str(defaults().stringForKey(QStringLiteral("kPreferencesDefaultDetailTemplate"))), "Lodestone");
    window->showDetailsForCollectible(albumTitled(document, QStringLiteral("Kind of Green")));
    processEventsUntil([this] { return pages.size() > 1; });
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[1].html.contains(QStringLiteral("Kind of Green"))) << str(pages[1].html);
    // The notice belongs to the page on which the template was stopped. The next album is drawn by
    // the default from the start, so nothing is left to report.
    EXPECT_FALSE(pages[1].html.contains(QStringLiteral("templatestopped")));
}

// An album of 40,000 tracks (a box set, an audio-book collection) shows whole through our default
// template, as a small one does: what a template may hold follows the size of the item's
// document. Its page renders away from the window, which answers meanwhile; a page still
// rendering for an item no longer asked for is dropped.
TEST_F(CBDetailsPaneTest, AnAlbumOf40000TracksShowsWholeThroughTheDefaultTemplate)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Big Box"), QStringLiteral("Blue Hour")}));
    CBAlbum* box = albumTitled(document, QStringLiteral("Big Box"));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    addArtist(box, QStringLiteral("Ann Berg"), 1);
    CBDisc* disc = addDisc(box, 1);
    // The number goes into both the title and the position, so the first and the last track can be
    // told apart in the page below.
    for (int i = 1; i <= 40000; ++i)
        addTrack(disc, QStringLiteral("Part %1 of the box").arg(i))->setPosition(i);
    // Waits until no page can still be on its way. Waiting for the pool blocks without running
    // events, so the loop has to run afterwards to deliver a finished page; then the timers are
    // given their time, and a last turn delivers what they caused. Without this, a count of pages
    // could be taken before a late one arrives.
    const auto waitForRenders = [this] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        waitForDetailsTimers();
        QCoreApplication::processEvents();
    };

    // Asked for, then another album before the page is done: only the other one shows.
    window->setCurrentSelectedCollectible(box);
    // The direct call starts the large page at once, with no settling delay, so that it is under
    // way when the other album is asked for.
    window->timedUpdateInfoPanel(box);
    EXPECT_TRUE(pages.isEmpty()) << "rendered in the window's own turn";
    window->showDetailsForCollectible(blue);
    processEventsUntil([this] { return !pages.isEmpty(); });
    // The large page is given time to finish before the count is taken. One page then means that
    // it was dropped, not that it was merely slower.
    waitForRenders();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral("Blue Hour")));

    window->showDetailsForCollectible(box);
    // This wait gets an explicit limit of its own, since drawing 40,000 tracks takes far longer
    // than the small albums of the other tests.
    processEventsUntil([this] { return pages.size() > 1; }, 300000);
    waitForRenders();
    ASSERT_EQ(pages.size(), 2);
    const QString& page = pages[1].html;
    // The failure message shows just the start of the page, which would otherwise print all its
    // rows.
    EXPECT_FALSE(page.contains(QStringLiteral("templatestopped"))) << str(page.left(2000));
    for (const QString& text : {QStringLiteral("<h1 class=\"title\">Big Box</h1>"), QStringLiteral("Ann Berg"),
                                QStringLiteral(">Part 1 of the box<"), QStringLiteral(">Part 40000 of the box<")})
        EXPECT_TRUE(page.contains(text)) << str(text);
    // Counting the rows would reveal a gap in the middle, which finding the first and the last
    // track does not.
    EXPECT_EQ(page.count(QStringLiteral("<tr class=\"track\">")), 40000);
    EXPECT_EQ(str(pages[1].base), str(CBTemplateManager::bundleTemplatesFolder()));
    // The choice of template is unchanged, so the large album was drawn by Lodestone itself and
    // not after a fallback.
    EXPECT_EQ(str(window->currentDetailsTemplate()->parent()->defaultDescription()), "Lodestone");
}

// When the template the pane falls back to is the one stopped, the notice offers no other: the
// album's title and artists show plainly, with a sentence that its page was too large to draw.
TEST_F(CBDetailsPaneTest, WhenOurOwnTemplateIsStoppedTheTitleAndArtistsShowAlone)
{
    // The ampersand matters: the plain page is put together without a stylesheet, so the title and
    // the artists have to be escaped on the way into it.
    ASSERT_TRUE(openWindow({QStringLiteral("Rock & Roll"), QStringLiteral("Kind of Green")}));
    CBAlbum* album = albumTitled(document, QStringLiteral("Rock & Roll"));
    addArtist(album, QStringLiteral("Ann & Berg"), 1);
    addArtist(album, QStringLiteral("Tom Reed"), 2);
    addTrack(addDisc(album, 1), QStringLiteral("Intro"));
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    // The pane must already be using the very template it would fall back to; otherwise the stop
    // would lead to a second attempt and the usual notice.
    ASSERT_EQ(window->currentDetailsTemplate(), catalogue->defaultDetailsTemplate());
    // Our template stopped at the memory bound on this small album.
    CBXSLT::setMemoryFloorForTesting(1);
    // The floor is a static setting that would follow the process into later tests. Zero brings
    // back the normal bound, as the second half of this test relies on.
    const auto restore = qScopeGuard([] { CBXSLT::setMemoryFloorForTesting(0); });

    window->showDetailsForCollectible(album);
    processEventsUntil([this] { return !pages.isEmpty(); });
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0].html;
    // The body is matched as one run from its opening to its closing tag, so nothing may stand
    // between the notice, the title, the artists joined by "; " and the closing sentence.
    EXPECT_TRUE(page.contains(QStringLiteral("<body><p class=\"templatestopped\">The template \u201CLodestone\u201D needed "
                                             "too much memory to show this item and was stopped.</p>"
                                             "<h1 class=\"title\">Rock &amp; Roll</h1><h2 class=\"artist\">Ann &amp; Berg; "
                                             "Tom Reed</h2><p class=\"templatestopped\">The page of this item is too large "
                                             "to draw.</p></body>")))
        << str(page);
    EXPECT_FALSE(page.contains(QStringLiteral("is used until you choose another"))) << str(page);
    // The track's title would show that part of the stopped template's output had been kept.
    EXPECT_FALSE(page.contains(QStringLiteral("Intro")));
    EXPECT_EQ(str(window->currentDetailsTemplate()->parent()->defaultDescription()), "Lodestone");

    // Within the bound again, the same template shows the album whole.
    CBXSLT::setMemoryFloorForTesting(0);
    // The album is still the selected one, so this also needs a repeated request for the same item
    // to draw it again.
    window->showDetailsForCollectible(album);
    processEventsUntil([this] { return pages.size() > 1; });
    EXPECT_TRUE(pages.last().html.contains(QStringLiteral("Intro"))) << str(pages.last().html);
    EXPECT_FALSE(pages.last().html.contains(QStringLiteral("templatestopped")));
}

TEST_F(CBDetailsPaneTest, LinksOfThePageGoWhereThePolicySends)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBDisc* disc = addDisc(blue, 1);
    // This is the one local file the album knows, and the accepted file links in the table below
    // all lead to it.
    addTrack(disc, QStringLiteral("Dawn"), QStringLiteral("/music/Blue Hour/01 Dawn.mp3"));
    window->setCurrentSelectedCollectible(blue);

    struct Case
    {
        const char* link;
        QString opened; // empty: nothing opened
    };
    const Case cases[] = {
        {"https://example.com/a", QStringLiteral("https://example.com/a")},
        {"http://local_https//example.com/b", QStringLiteral("https://example.com/b")},
        {"http://local_/music/Blue+Hour/01%20Dawn.mp3", QUrl::fromLocalFile(QStringLiteral("/music/Blue Hour/01 Dawn.mp3")).toString()},
        {"http://playtrack_/music/Blue+Hour/01%20Dawn.mp3.html", QUrl::fromLocalFile(QStringLiteral("/music/Blue Hour/01 Dawn.mp3")).toString()},
        // Not one of the album's files, not a web address.
        {"http://local_/etc/passwd", QString()},
        {"http://local_/usr/share/applications/x.desktop", QString()},
        {"file:///etc/passwd", QString()},
        {"javascript:alert(1)", QString()},
    };
    for (const Case& c : cases) {
        // The list keeps growing from case to case, so it is emptied to make the count below speak
        // for one link.
        opened.clear();
        window->detailsLinkClicked(QString::fromLatin1(c.link), QString());
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened.isEmpty()) << c.link;
        else {
            // The ASSERT leaves the test when nothing was opened, so the first entry is not read
            // from an empty list.
            ASSERT_EQ(opened.size(), 1) << c.link;
            EXPECT_EQ(opened[0].toString(), c.opened) << c.link;
        }
    }
}

TEST_F(CBDetailsPaneTest, TheRatingPopoverCommitsWhenItIsLeftAndASecondClickCommitsTheFirst)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    blue->setMyRating(4);
    // The rating link names no album. The popover takes the selected one, so the selection has to
    // be made first.
    window->setCurrentSelectedCollectible(blue);

    window->detailsLinkClicked(QStringLiteral("http://editrating.html/"), QString());
    QWidget* popover = window->ratingWindow();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->windowFlags() & Qt::FramelessWindowHint);
    // The window type is a value spread over several bits, and Qt::Tool shares bits with Qt::Popup
    // and Qt::Dialog. Testing it with a plain "and" would accept those as well, so the type bits
    // are masked out and compared whole.
    EXPECT_EQ((popover->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    EXPECT_EQ(window->ratingLevelIndicator()->value(), 4);

    // A second click commits the first popover and opens a fresh one with the committed value.
    window->ratingLevelIndicator()->setValue(6);
    window->detailsLinkClicked(QStringLiteral("http://editrating.html/"), QString());
    EXPECT_EQ(blue->MyRating(), 6);
    ASSERT_TRUE(window->ratingWindow());
    EXPECT_NE(window->ratingWindow(), popover);
    EXPECT_EQ(window->ratingLevelIndicator()->value(), 6);

    // Leaving the popover commits it and saves.
    window->ratingLevelIndicator()->setValue(9);
    // The event that Qt sends when a window loses activation is delivered by hand, so the test
    // does not depend on a window system that moves the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window->ratingWindow(), &deactivate);
    // The popover may go in a later turn of the event loop and not inside the event itself, so the
    // test waits for it to be gone.
    processEventsUntil([this] { return !window->ratingWindow(); });
    EXPECT_FALSE(window->ratingWindow());
    EXPECT_EQ(blue->MyRating(), 9);
    // A rating that was only set on the album would leave the context with changes; none means
    // that it was saved too.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(CBDetailsPaneTest, ADroppedFileAsksOnceAndTheRememberedAnswerLinksTheNextWithoutAsking)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    window->setCurrentSelectedCollectible(blue);
    const QString first = path(QStringLiteral("first.jpg"));
    const QString second = path(QStringLiteral("second.jpg"));
    for (const QString& file : {first, second}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(file));
    }
    // With 0 stored, a drop asks what to do. Answering with the second button and the box checked
    // stores 2, which the second drop then follows.
    defaults().setObject(0, QStringLiteral("kPreferencesDroppingCoverImage"));

    // False means that the drop is not settled yet: the file is remembered and the question is
    // open. The second drop returns true because the stored answer settles it at once.
    EXPECT_FALSE(window->didDroppedFile(first));
    EXPECT_EQ(window->droppedImageFile(), first);
    QWidget* question = window->imageDroppedActionPopup();
    ASSERT_TRUE(question);
    // The box has to be checked before the button is pressed, since the press both answers and
    // closes the question.
    question->findChild<QCheckBox*>(QStringLiteral("dontAskAgainForDropFileAction"))->setChecked(true);
    question->findChild<QPushButton*>(QStringLiteral("dropActionButton2"))->click();
    // The album holds the path of the dropped file itself, so the picture is linked where it lies
    // and not copied.
    EXPECT_EQ(blue->FrontCover(), first);
    EXPECT_TRUE(window->droppedImageFile().isEmpty());
    EXPECT_FALSE(window->imageDroppedActionPopup());
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("kPreferencesDroppingCoverImage")), 2);

    EXPECT_TRUE(window->didDroppedFile(second));
    EXPECT_FALSE(window->imageDroppedActionPopup());
    EXPECT_EQ(blue->FrontCover(), second);
}

TEST_F(CBDetailsPaneTest, DroppedPictureDataBecomesTheStoredFrontCover)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    window->setCurrentSelectedCollectible(blue);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    EXPECT_TRUE(window->didDroppedData(image));
    // Stored in the collection's own image folder, recorded by its name.
    ASSERT_FALSE(blue->FrontCover().isEmpty());
    // For picture data the album records a name and not a full path, so it has to be joined with
    // the collection's cover folder to reach the file.
    const QString stored = QDir(document->internalCoverDirectory()).filePath(blue->FrontCover());
    EXPECT_TRUE(QFileInfo::exists(stored)) << str(stored);
    EXPECT_FALSE(QImage(stored).isNull());

    // Not a picture: nothing is stored.
    const QString before = blue->FrontCover();
    // An empty image also returns true, so the result does not tell whether a cover was stored.
    // The unchanged name does.
    EXPECT_TRUE(window->didDroppedData(QImage()));
    EXPECT_EQ(blue->FrontCover(), before);
}
