// The album sheet's check lists, ensembles and links, opened as a person opens it (the document's
// edit with the scripted modal runner), widgets found by their names.

#include "CBEditFlowFixture.h"
#include "CBRecordingUrlOpener.h"

#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBProxyRows.h"
#include "edit/CBUrlOpener.h"
#include "foundation/CBItem.h"
#include "settings/CBLookupItemList.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

class CBAlbumListsTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        CBEditFlowFixture::SetUp();
        if (HasFatalFailure())
            return;
        blues = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Blues"), context());
        live = CBItem::newObjectWithEntityName(QStringLiteral("Tag"), QStringLiteral("Live"), context());
        for (const CBFullAlbum::Album& album : albums)
            album.album->addObject(QStringLiteral("Tags"), live);
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
        CBUrlOpener::setShared(&opener);
    }

    void TearDown() override
    {
        CBUrlOpener::setShared(nullptr);
        CBEditFlowFixture::TearDown();
    }

    CBEditItemWithOutlets* sheet() const { return dynamic_cast<CBEditItemWithOutlets*>(document->editController()); }

    // Opens the album sheet on `selected` and lets `work` run as the person at the sheet would;
    // `work` ends the sheet.
    void editSheet(const QList<CBCollectible*>& selected, std::function<void(CBEditItemWithOutlets*)> work)
    {
        runner().answerWindow([this, work](QWidget*) {
            work(sheet());
            return CBModalResponseClosed;
        });
        ASSERT_TRUE(document->editItems(allAlbums(), selected, QStringLiteral("CBEditItemWithOutlets")));
        ASSERT_TRUE(sheet());
        ended.document = document.get();
        ended.codes.clear();
        sheet()->setDelegate(&ended);
        sheet()->setSelector(QStringLiteral("didEnd:"));
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    template<class T = QWidget>
    static T* widget(CBEditItemWithOutlets* screen, const QString& name)
    {
        T* found = screen->window()->template findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    static void click(CBEditItemWithOutlets* screen, const QString& button)
    {
        if (auto* push = widget<QPushButton>(screen, button))
            push->click();
    }

    // Replaces the field's text as typing does, so its binding hears it.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        field->insert(text);
    }

    // "add" and "OnlineLink": addOnlineLinkButton.
    static QString buttonName(const char* what, const char* name, const char* tail = "Button")
    {
        return QLatin1String(what) + QLatin1String(name) + QLatin1String(tail);
    }

    // The row of a table whose column shows `text`; -1 when none does.
    static int rowShowing(QAbstractItemView* table, int column, const QString& text)
    {
        QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, column).data().toString() == text)
                return row;
        return -1;
    }

    static void selectRow(QAbstractItemView* table, int row)
    {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Clicks the check box of the row named `name` until it shows `state`.
    static void clickCheckUntil(CBEditItemWithOutlets* screen, const char* table, const QString& name, Qt::CheckState state)
    {
        auto* view = widget<QAbstractItemView>(screen, QLatin1String(table));
        const int row = rowShowing(view, 1, name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex box = view->model()->index(row, 0);
        for (int clicks = 0; clicks < 3 && box.data(Qt::CheckStateRole).toInt() != state; ++clicks)
            view->model()->setData(box, Qt::Checked, Qt::CheckStateRole);
        ASSERT_EQ(box.data(Qt::CheckStateRole).toInt(), int(state));
    }

    // The next link panel: fills it and presses its OK (or Cancel). Answers through `seen` what it
    // showed when it opened.
    struct PanelSeen
    {
        QString url;
        QString title;
    };
    void answerLinkPanel(const QString& url, const QString& description, bool ok = true, PanelSeen* seen = nullptr)
    {
        runner().answerWindow([=](QWidget* panel) {
            auto* urlField = panel->findChild<QLineEdit*>(QStringLiteral("linkURLField"));
            auto* descriptionField = panel->findChild<QLineEdit*>(QStringLiteral("linkDescriptionField"));
            EXPECT_TRUE(urlField && descriptionField);
            if (!urlField || !descriptionField)
                return CBModalResponseClosed;
            if (seen)
                *seen = {urlField->text(), panel->objectName()};
            if (!url.isNull())
                typeInto(urlField, url);
            typeInto(descriptionField, description);
            panel->findChild<QPushButton*>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))->click();
            return CBModalResponseClosed;
        });
    }

    // A stored link's values, in rank order, one "rank type description URL" each.
    static std::string links(CBCollectible* album, const char* relation)
    {
        QList<CBObject*> list;
        for (CBObject* link : album->objectsForKey(QLatin1String(relation)))
            list.append(link);
        std::sort(list.begin(), list.end(), [](CBObject* a, CBObject* b) {
            return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
        });
        QStringList shown;
        for (CBObject* link : list)
            shown.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(link->valueForKey(QStringLiteral("Rank")).toInt())
                             .arg(link->valueForKey(QStringLiteral("TypeID")).toInt())
                             .arg(link->valueForKey(QStringLiteral("Description")).toString(),
                                  link->valueForKey(QStringLiteral("URL")).toString()));
        return shown.join(QStringLiteral("; ")).toStdString();
    }

    static std::string joined(const QStringList& shown) { return shown.join(QStringLiteral("; ")).toStdString(); }

    static bool holds(CBCollectible* album, const char* relation, CBManagedObject* value)
    {
        return album->objectsForKey(QLatin1String(relation)).contains(value);
    }

    CBManagedObject* blues = nullptr;
    CBManagedObject* live = nullptr;
    CBRecordingUrlOpener opener;
};

// A genre ticked and a tag unticked: single edit changes the album at once, multiple edit only at
// OK; OK keeps it on disk, Cancel leaves every album as it was.
TEST_F(CBAlbumListsTest, CheckListsTickAndUntickAtOKAndAtCancel)
{
    struct Case
    {
        bool multiple;
        bool commit;
        int album; // single edit
    };
    const auto state = [this] {
        QList<std::pair<bool, bool>> held;
        for (CBCollectible* album : allAlbums())
            held.append({holds(album, "Genres", blues), holds(album, "Tags", live)});
        return held;
    };
    for (const Case c : {Case{false, false, 0}, Case{false, true, 1}, Case{true, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "multiple " << c.multiple << " commit " << c.commit);
        const QList<CBCollectible*> edited = c.multiple ? allAlbums() : QList<CBCollectible*>{albums[c.album].album};
        const QList<std::pair<bool, bool>> was = state();
        QList<std::pair<bool, bool>> ticked = was;
        for (int i = 0; i < albums.size(); ++i)
            if (edited.contains(albums[i].album))
                ticked[i] = {true, false};
        editSheet(edited, [&](CBEditItemWithOutlets* screen) {
            clickCheckUntil(screen, "genresTable", QStringLiteral("Blues"), Qt::Checked);
            clickCheckUntil(screen, "tagsTable", QStringLiteral("Live"), Qt::Unchecked);
            EXPECT_EQ(state(), c.multiple ? was : ticked);
            if (c.commit)
                screen->commitWindow();
            else
                screen->cancelWindow();
        });
        EXPECT_EQ(state(), c.commit ? ticked : was);
        if (!c.commit)
            EXPECT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
        else
            EXPECT_EQ(CBStoreDump::difference(onDisk(), now()).toStdString(), "");
        before = now();
    }
}

// A genre typed beside the list is made and ticked: at once in single edit, at OK in multiple
// edit; typing an existing tag ticks its row rather than making a second one.
TEST_F(CBAlbumListsTest, TypedValuesAreMadeOnceAndTicked)
{
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        const QList<CBCollectible*> edited = multiple ? allAlbums() : QList<CBCollectible*>{albums[0].album};
        bool made = false;
        editSheet(edited, [&](CBEditItemWithOutlets* screen) {
            widget<QLineEdit>(screen, QStringLiteral("newGenre"))->setText(multiple ? QStringLiteral("Bossa") : QStringLiteral("Funk"));
            click(screen, QStringLiteral("addGenreButton"));
            EXPECT_EQ(widget<QLineEdit>(screen, QStringLiteral("newGenre"))->text(), QString());
            const int tagRows = int(screen->tagsProxy.size());
            widget<QLineEdit>(screen, QStringLiteral("newTag"))->setText(QStringLiteral("Live"));
            click(screen, QStringLiteral("addTagButton"));
            made = rowShowing(widget<QAbstractItemView>(screen, QStringLiteral("genresTable")), 1,
                              multiple ? QStringLiteral("Bossa") : QStringLiteral("Funk")) >= 0;
            EXPECT_EQ(screen->tagsProxy.size(), tagRows);
            screen->commitWindow();
        });
        ASSERT_TRUE(made) << "a typed genre makes its pick-list row";
        for (CBCollectible* album : edited) {
            QStringList genres;
            for (CBObject* genre : album->objectsForKey(QStringLiteral("Genres")))
                genres.append(genre->valueForKey(QStringLiteral("DisplayName")).toString());
            EXPECT_TRUE(genres.contains(multiple ? QStringLiteral("Bossa") : QStringLiteral("Funk")));
            EXPECT_TRUE(holds(album, "Tags", live));
        }
    }
}

// A link added, edited, moved and removed through its panel and buttons; OK keeps the result,
// Cancel leaves no link behind. A cancelled panel adds nothing and leaves no address behind.
TEST_F(CBAlbumListsTest, LinksAddedEditedMovedAndRemoved)
{
    struct Case
    {
        const char* relation;
        const char* name; // the buttons' and table's part
        const char* table;
        int type;
    };
    for (const bool commit : {true, false}) {
        for (const Case c : {Case{"OnlineLinks", "OnlineLink", "onlineLinkTable", 4},
                             Case{"LocalLinks", "LocalLink", "localLinkTable", 1}}) {
            SCOPED_TRACE(testing::Message() << c.relation << " commit " << commit);
            CBCollectible* album = albums[commit ? 2 : 1].album;
            editSheet({album}, [&](CBEditItemWithOutlets* screen) {
                auto* table = widget<QAbstractItemView>(screen, QLatin1String(c.table));
                for (const char* title : {"one", "two", "three"}) {
                    answerLinkPanel(QStringLiteral("/music/%1").arg(QLatin1String(title)), QLatin1String(title));
                    click(screen, buttonName("add", c.name));
                }
                answerLinkPanel(QStringLiteral("/music/cancelled"), QStringLiteral("cancelled"), false);
                click(screen, buttonName("add", c.name));
                EXPECT_EQ(screen->linkURL(), QString());
                EXPECT_EQ(screen->linkDescription(), QString());
                const QString t = QString::number(c.type);
                EXPECT_EQ(links(album, c.relation),
                          joined({QStringLiteral("0 %1 one /music/one").arg(t), QStringLiteral("1 %1 two /music/two").arg(t),
                                       QStringLiteral("2 %1 three /music/three").arg(t)}));

                selectRow(table, 1);
                PanelSeen seen;
                answerLinkPanel(QString(), QStringLiteral("second"), true, &seen);
                click(screen, buttonName("edit", c.name));
                EXPECT_EQ(seen.url, QStringLiteral("/music/two"));

                selectRow(table, 2);
                click(screen, buttonName("move", c.name, "UpButton"));
                EXPECT_EQ(links(album, c.relation),
                          joined({QStringLiteral("0 %1 one /music/one").arg(t), QStringLiteral("1 %1 three /music/three").arg(t),
                                       QStringLiteral("2 %1 second /music/two").arg(t)}));

                selectRow(table, 0);
                click(screen, buttonName("remove", c.name));
                EXPECT_EQ(links(album, c.relation),
                          joined({QStringLiteral("0 %1 three /music/three").arg(t), QStringLiteral("1 %1 second /music/two").arg(t)}));
                EXPECT_EQ(table->model()->rowCount(), 2);
                if (commit)
                    screen->commitWindow();
                else
                    screen->cancelWindow();
            });
            const QString t = QString::number(c.type);
            EXPECT_EQ(links(album, c.relation),
                      commit ? joined({QStringLiteral("0 %1 three /music/three").arg(t),
                                            QStringLiteral("1 %1 second /music/two").arg(t)})
                             : std::string());
            if (!commit)
                EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
            before = now();
        }
    }
}

// A panel's OK is available only with an address and a description; typing either makes it so
// at once.
TEST_F(CBAlbumListsTest, PanelOKNeedsAddressAndDescription)
{
    struct Case
    {
        const char* url;
        const char* description;
        bool enabled;
    };
    const Case cases[] = {{"", "", false}, {"x", "", false}, {"", "Sleeve", false}, {"x", "Sleeve", true}};
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        for (const bool local : {false, true}) {
            runner().answerWindow([&](QWidget* panel) {
                auto* ok = panel->findChild<QPushButton*>(QStringLiteral("okButton"));
                auto* url = panel->findChild<QLineEdit*>(QStringLiteral("linkURLField"));
                auto* description = panel->findChild<QLineEdit*>(QStringLiteral("linkDescriptionField"));
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message() << (local ? "local" : "online") << " \"" << c.url << "\" \""
                                                    << c.description << "\"");
                    typeInto(url, QLatin1String(c.url));
                    typeInto(description, QLatin1String(c.description));
                    EXPECT_EQ(ok->isEnabled(), c.enabled);
                    EXPECT_EQ(screen->linkPanelOKEnabled(), c.enabled);
                }
                panel->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                return CBModalResponseClosed;
            });
            EXPECT_EQ(local ? screen->showLocalLinkPanel(false) : screen->showOnlineLinkPanel(), CBModalResponseCancelled);
        }
        // The local panel's types are the application's, paired by position.
        const QStringList names = screen->localLinkTypes();
        const QList<int> numbers = screen->localLinkTypesID();
        ASSERT_EQ(names.size(), numbers.size());
        EXPECT_EQ(numbers.at(names.indexOf(QStringLiteral("Image"))), 1);
        EXPECT_EQ(numbers.at(names.indexOf(QStringLiteral("Playlist"))), 7);
        screen->cancelWindow();
    });
}

// With the browse flag the file chooser opens over the running local panel; the file chosen fills
// the address while the panel stays up. A chooser cancelled changes nothing.
TEST_F(CBAlbumListsTest, LocalPanelCanBrowseFirst)
{
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        for (const bool choose : {true, false}) {
            SCOPED_TRACE(choose ? "chosen" : "cancelled");
            runner().answerWindow([&](QWidget* panel) {
                if (choose)
                    runner().answerPanel({QStringLiteral("/music/cover.jpg")});
                else
                    runner().answerPanelCancel();
                EXPECT_TRUE(processEventsUntil([&] { return runner().pendingAnswerCount() == 0; }));
                EXPECT_TRUE(panel->isVisible());
                EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("linkURLField"))->text(),
                          choose ? QStringLiteral("/music/cover.jpg") : QString());
                panel->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                return CBModalResponseClosed;
            });
            screen->setLinkURL(QString());
            EXPECT_EQ(screen->showLocalLinkPanel(true), CBModalResponseCancelled);
        }
        screen->cancelWindow();
    });
}

// A web address dropped on the online links (one without a scheme or host passes too) and one
// file on the local links open the panel with the address filled and add a link at the end; a
// "file" or "localhost" address, and two files, are refused.
TEST_F(CBAlbumListsTest, DropsOnTheLinkTables)
{
    QFile one(folder.filePath(QStringLiteral("cover.jpg")));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.close();
    const QUrl file = QUrl::fromLocalFile(one.fileName());
    const QUrl other = QUrl::fromLocalFile(folder.filePath(QStringLiteral("back.jpg")));
    struct Case
    {
        const char* table;
        QList<QUrl> urls;
        QString added; // empty: refused
    };
    const Case cases[] = {
        {"onlineLinkTable", {QUrl(QStringLiteral("https://example.org/album"))}, QStringLiteral("0 4 dropped https://example.org/album")},
        {"onlineLinkTable", {QUrl(QStringLiteral("example.org/album"))}, QStringLiteral("0 4 dropped example.org/album")},
        {"onlineLinkTable", {file}, {}},
        {"onlineLinkTable", {QUrl(QStringLiteral("http://localhost/album"))}, {}},
        {"localLinkTable", {file}, QStringLiteral("0 1 dropped ") + one.fileName()},
        {"localLinkTable", {file, other}, {}},
        {"localLinkTable", {QUrl(QStringLiteral("https://example.org/album"))}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << " " << c.urls.first().toString().toStdString() << " and "
                                        << c.urls.size() - 1 << " more");
        CBCollectible* album = albums[0].album;
        const char* relation = QByteArray(c.table) == "onlineLinkTable" ? "OnlineLinks" : "LocalLinks";
        editSheet({album}, [&](CBEditItemWithOutlets* screen) {
            auto* table = widget<QAbstractItemView>(screen, QLatin1String(c.table));
            QMimeData data;
            data.setUrls(c.urls);
            QAbstractItemModel* model = table->model();
            // Dropped onto the first row of an empty table, as a person might.
            const bool accepted = model->canDropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex());
            EXPECT_EQ(accepted, !c.added.isEmpty());
            if (accepted) {
                PanelSeen seen;
                answerLinkPanel(QString(), QStringLiteral("dropped"), true, &seen);
                EXPECT_TRUE(model->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
                EXPECT_TRUE(processEventsUntil([&] { return runner().pendingAnswerCount() == 0; }));
                EXPECT_EQ(seen.url, c.urls.first().isLocalFile() ? one.fileName() : c.urls.first().toString());
                EXPECT_EQ(links(album, relation), c.added.toStdString());
            } else {
                EXPECT_FALSE(model->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
            }
            screen->cancelWindow();
        });
        EXPECT_EQ(links(album, relation), std::string());
    }
}

// A stored local link opens the file it names: a file whose own name holds "+" or "%" as it is
// stored, a link stored with "+" for blanks or with escapes decoded.
TEST_F(CBAlbumListsTest, LocalLinksOpenTheFileTheyName)
{
    struct Case
    {
        const char* file;   // made in the folder
        const char* stored; // the link's URL after the folder
    };
    const Case cases[] = {
        {"a+b.jpg", "a+b.jpg"},
        {"100%.jpg", "100%.jpg"},
        {"my song.m3u", "my+song.m3u"},
        {"my song.m3u", "my%20song.m3u"},
        {"Café.jpg", "Caf%C3%A9.jpg"},
    };
    CBCollectible* album = albums[1].album;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        QFile made(folder.filePath(QString::fromUtf8(cases[i].file)));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("LocalLink"), QString(), context());
        link->setValueForKey(QString(folder.path() + QLatin1Char('/') + QString::fromUtf8(cases[i].stored)),
                            QStringLiteral("URL"));
        link->setValueForKey(QStringLiteral("file %1").arg(i), QStringLiteral("Description"));
        link->setValueForKey(int(i), QStringLiteral("Rank"));
        link->setValueForKey(1, QStringLiteral("TypeID"));
        album->addObject(QStringLiteral("LocalLinks"), link);
    }
    ASSERT_TRUE(document->saveDocument());
    editSheet({album}, [&](CBEditItemWithOutlets* screen) {
        auto* table = widget<QAbstractItemView>(screen, QStringLiteral("localLinkTable"));
        ASSERT_EQ(table->model()->rowCount(), qsizetype(std::size(cases)));
        for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
            SCOPED_TRACE(cases[i].stored);
            selectRow(table, int(i));
            opener.opened.clear();
            click(screen, QStringLiteral("openLocalLinkButton"));
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_EQ(opener.opened.first().toLocalFile(), folder.filePath(QString::fromUtf8(cases[i].file)));
        }
        screen->cancelWindow();
    });
}

// Orchestras and choruses: a row added is named in place, moves renumber the ranks, a move tag
// of another list does nothing, removing renumbers the rest.
TEST_F(CBAlbumListsTest, EnsemblesAddNameMoveAndRemove)
{
    struct Case
    {
        const char* relation;
        const char* name;
        const char* table;
        const char* nameKey;
        int tag;
    };
    for (const Case c : {Case{"Orchestras", "Orchestra", "orchestrasTable", "orchestraPersonString", 9},
                         Case{"Choruses", "Chorus", "chorusesTable", "chorusPersonString", 10}}) {
        SCOPED_TRACE(c.relation);
        CBCollectible* album = albums[0].album;
        const auto ranked = [&] {
            QList<CBObject*> roles;
            for (CBObject* role : album->objectsForKey(QLatin1String(c.relation)))
                roles.append(role);
            std::sort(roles.begin(), roles.end(), [](CBObject* a, CBObject* b) {
                return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
            });
            QStringList names;
            for (CBObject* role : roles)
                names.append(role->valueForKey(QLatin1String(c.nameKey)).toString());
            return names;
        };
        editSheet({album}, [&](CBEditItemWithOutlets* screen) {
            screen->tabView()->setCurrentWidget(widget(screen, QStringLiteral("tabLists")));
            auto* table = widget<QAbstractItemView>(screen, QLatin1String(c.table));
            for (const char* name : {"North", "South", "West"}) {
                click(screen, buttonName("add", c.name));
                // The new row's name is being edited (the open editor): typed, then Return.
                QLineEdit* editor = nullptr;
                for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
                    if (open->isVisible())
                        editor = open;

                ASSERT_TRUE(editor);
                typeInto(editor, QLatin1String(name));
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(editor, &press);
                // The delegate commits on the next turn of the event loop.
                EXPECT_TRUE(processEventsUntil([&] { return ranked().contains(QLatin1String(name)); }));
            }
            EXPECT_EQ(ranked(), QStringList({"North", "South", "West"}));
            selectRow(table, 2);
            screen->moveRow(c.tag == 9 ? 10 : 9, true);
            screen->moveRow(7, true);
            EXPECT_EQ(ranked(), QStringList({"North", "South", "West"}));
            click(screen, buttonName("move", c.name, "UpButton"));
            EXPECT_EQ(ranked(), QStringList({"North", "West", "South"}));
            selectRow(table, 0);
            click(screen, buttonName("remove", c.name));
            EXPECT_EQ(ranked(), QStringList({"West", "South"}));
            screen->commitWindow();
        });
        // The name typed last is kept too.
        EXPECT_EQ(ranked(), QStringList({"West", "South"}));
    }
}

// Adding an online link without an address takes the clipboard's: its URL over its text.
TEST_F(CBAlbumListsTest, OnlineAddTakesTheClipboardsAddress)
{
    struct Case
    {
        const char* url;  // none: no URL on the clipboard
        const char* text; // none: no text
        const char* shown;
    };
    const Case cases[] = {
        {"https://example.org/a", "https://example.org/text", "https://example.org/a"},
        {nullptr, "https://example.org/text", "https://example.org/text"},
        {nullptr, nullptr, ""},
    };
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.shown);
            auto* data = new QMimeData;
            if (c.url)
                data->setUrls({QUrl(QLatin1String(c.url))});
            if (c.text)
                data->setText(QLatin1String(c.text));
            QGuiApplication::clipboard()->setMimeData(data);
            PanelSeen seen;
            answerLinkPanel(QString(), QStringLiteral("from the clipboard"), false, &seen);
            click(screen, QStringLiteral("addOnlineLinkButton"));
            EXPECT_EQ(seen.url, QLatin1String(c.shown));
        }
        QGuiApplication::clipboard()->clear();
        screen->cancelWindow();
    });
}

// The pick-list manager opens through the document's command: every pick-list button of the sheet
// is on, and one opens the manager on its own list, for the value shown, without merging.
TEST_F(CBAlbumListsTest, PickListButtonsOpenTheManagerOnTheirList)
{
    ASSERT_TRUE(CBDocument::canRunTool(QStringLiteral("editLookupLists:")));
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        EXPECT_TRUE(screen->canOpenEditLookup());
        int buttons = 0;
        for (QWidget* child : screen->window()->findChildren<QWidget*>()) {
            if (!child->objectName().endsWith(QLatin1String("LookupButton")))
                continue;
            ++buttons;
            EXPECT_TRUE(child->isEnabled()) << child->objectName().toStdString();
        }
        // Seven on the lists page and one beside each pick-list combo box of the fields.
        EXPECT_GE(buttons, 7 + 10);

        QString list;
        bool mergeAllowed = true;
        runner().answerWindow([this, &list, &mergeAllowed](QWidget* window) {
            if (auto* manager = dynamic_cast<CBLookupItemList*>(document->newListWindow())) {
                list = manager->currentListKey();
                mergeAllowed = manager->allowLookupItemMerge();
            }
            window->close();
            return CBModalResponseClosed;
        });
        click(screen, QStringLiteral("editGenreLookupButton"));
        EXPECT_EQ(list, QStringLiteral("Genre"));
        EXPECT_FALSE(mergeAllowed);
        screen->cancelWindow();
    });
}

// A table sent without a tag of its own opens the list of its selected cell: the edit column of
// the artist table opens the artists. Without a selected row the table has no cell.
TEST_F(CBAlbumListsTest, ATableWithoutATagOpensTheListOfItsSelectedCell)
{
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        auto* table = widget<QTableView>(screen, QStringLiteral("editableArtistTable"));
        ASSERT_TRUE(table);
        ASSERT_GT(table->model()->rowCount(), 0);
        int editColumn = -1;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            if (CBEditItemWithOutletsBase::columnMetadataOfTable(table, column).columnKey == u"EditArtist")
                editColumn = column;
        ASSERT_GE(editColumn, 0);
        table->setProperty("tag", 0);
        table->clearSelection();
        table->setCurrentIndex(QModelIndex());
        EXPECT_FALSE(CBEditItemWithOutletsBase::getCell(table).isValid());
        EXPECT_FALSE(CBEditItemWithOutletsBase::getCell(widget(screen, QStringLiteral("editGenreLookupButton"))).isValid());

        const QModelIndex cell = table->model()->index(0, editColumn);
        table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_EQ(CBEditItemWithOutletsBase::getCell(table), cell);
        EXPECT_EQ(CBEditItemWithOutletsBase::tagOfSenderOrCell(table), 2);

        QString list;
        runner().answerWindow([this, &list](QWidget* window) {
            if (auto* manager = dynamic_cast<CBLookupItemList*>(document->newListWindow()))
                list = manager->currentListKey();
            window->close();
            return CBModalResponseClosed;
        });
        screen->openEditLookup(table);
        EXPECT_EQ(list, QStringLiteral("Artist"));
        // A tag of its own wins over the cell's: 1 is the genres.
        table->setProperty("tag", 1);
        EXPECT_EQ(CBEditItemWithOutletsBase::tagOfSenderOrCell(table), 1);
        screen->cancelWindow();
    });
}
