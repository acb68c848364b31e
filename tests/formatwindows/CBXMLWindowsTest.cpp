// The XML export and import windows as a person meets them on a new account: the export proposes
// a file where it can be written, takes a typed path, and says where its albums went; the import
// window's help link opens the maker's page.

#include "../shell/CBDocumentFixture.h"
#include "CBFreshHome.h"

#include "formats/CBXMLExport.h"
#include "formatwindows/CBXMLExportWindowController.h"
#include "formatwindows/CBXMLImportWindowController.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBLinkLabel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

class CBXMLWindowsTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        document = open(makePackage(QStringLiteral("Music.qdbx")));
        ASSERT_TRUE(document);
    }

    void TearDown() override
    {
        exportWindow.reset();
        CBDocumentFixture::TearDown();
    }

    CBXMLExportWindowController* openExportWindow()
    {
        exportWindow.reset(dynamic_cast<CBXMLExportWindowController*>(
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLExportWindowController")).release()));
        EXPECT_TRUE(exportWindow);
        if (!exportWindow)
            return nullptr;
        exportWindow->setRootDocument(document);
        exportWindow->loadWindow();
        return exportWindow.get();
    }

    QLineEdit* fileField() const { return exportWindow->window()->findChild<QLineEdit*>(QStringLiteral("exportFileName")); }

    // Export clicked as a person clicks it; the alert at the end is answered, its text answered.
    QString exportAndReadTheEnd()
    {
        const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        exportWindow->window()->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        EXPECT_TRUE(processEventsUntil([this] { return !exportWindow->xmlExport()->isRunning(); }));
        const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
        if (waits.size() != 1)
            return QStringLiteral("%1 waits").arg(waits.size());
        EXPECT_EQ(waits[0].title, QStringLiteral("Export finished"));
        return waits[0].text;
    }

    CBFreshHome home;
    CBDocument* document = nullptr;
    std::unique_ptr<CBXMLExportWindowController> exportWindow;
};

// A new account has no Desktop: the first export lands in the documents folder and says so; the
// window stays, and keeps the file for next time.
TEST_F(CBXMLWindowsTest, TheFirstExportLandsAndSaysWhere)
{
    defaults().removeObjectForKey(kPreferencesXMLExportXMLFileDirectory);
    ASSERT_TRUE(openExportWindow());
    const QString file = home.filePath(QStringLiteral("Documents/export.xml"));
    EXPECT_EQ(exportWindow->exportFileName(), file);
    EXPECT_EQ(fileField()->text(), file);
    EXPECT_FALSE(fileField()->isReadOnly());
    exportWindow->window()->show();
    EXPECT_EQ(exportAndReadTheEnd(), QStringLiteral("Exported 2 albums to %1").arg(file));
    EXPECT_TRUE(readBytes(file).contains("<musiclist><music>"));
    EXPECT_TRUE(exportWindow->window()->isVisible());

    // The next window proposes the same file; once its folder is gone, the same name where the
    // export can write.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Exports"))));
    defaults().setObject(home.filePath(QStringLiteral("Exports/mine.xml")), kPreferencesXMLExportXMLFileDirectory);
    ASSERT_TRUE(openExportWindow());
    EXPECT_EQ(exportWindow->exportFileName(), home.filePath(QStringLiteral("Exports/mine.xml")));
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("Exports"))).removeRecursively());
    ASSERT_TRUE(openExportWindow());
    EXPECT_EQ(exportWindow->exportFileName(), home.filePath(QStringLiteral("Documents/mine.xml")));
}

// A path typed into the field is the export's file: when the typing ends, and also when Export is
// pressed straight after typing. A folder typed in keeps the file's name.
TEST_F(CBXMLWindowsTest, ATypedPathIsTheExportsFile)
{
    ASSERT_TRUE(openExportWindow());
    QLineEdit* field = fileField();
    field->setText(QStringLiteral("~/Typed.xml"));
    Q_EMIT field->editingFinished();
    EXPECT_EQ(exportWindow->exportFileName(), home.filePath(QStringLiteral("Typed.xml")));
    EXPECT_EQ(defaults().stringForKey(kPreferencesXMLExportXMLFileDirectory), home.filePath(QStringLiteral("Typed.xml")));
    EXPECT_EQ(field->text(), home.filePath(QStringLiteral("Typed.xml")));

    field->setText(home.path());
    Q_EMIT field->editingFinished();
    EXPECT_EQ(exportWindow->exportFileName(), home.filePath(QStringLiteral("Typed.xml")));

    // Typed, and Export pressed before the field let go of it.
    field->setText(home.filePath(QStringLiteral("Straight.xml")));
    EXPECT_EQ(exportAndReadTheEnd(), QStringLiteral("Exported 2 albums to %1").arg(home.filePath(QStringLiteral("Straight.xml"))));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Straight.xml"))).isFile());
}

// The import window on a new account, nothing chosen before: both fields name the documents
// folder, which is there (a new account has no Desktop), not a Desktop that is not.
TEST_F(CBXMLWindowsTest, TheImportWindowProposesAFolderThatExists)
{
    defaults().removeObjectForKey(kPreferencesXMLImportXMLFilePath);
    defaults().removeObjectForKey(kPreferencesXMLImportCoverDirectoryPath);
    std::unique_ptr<CBWindowController> made =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLImportWindowController"));
    auto* window = dynamic_cast<CBXMLImportWindowController*>(made.get());
    ASSERT_TRUE(window);
    window->setRootDocument(document);
    window->loadWindow();
    const QString documents = home.filePath(QStringLiteral("Documents"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Desktop"))));
    EXPECT_EQ(window->importFileName(), documents);
    EXPECT_EQ(window->coverDirectory(), documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
}

// The help link of the import window opens the maker's page on importing XML files; its
// selector reaches it by name, as the interface names it.
TEST_F(CBXMLWindowsTest, TheImportHelpLinkOpensTheImportPage)
{
    QStringList opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url.toString());
        return true;
    });
    std::unique_ptr<CBWindowController> window =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLImportWindowController"));
    ASSERT_TRUE(window);
    window->setRootDocument(document);
    window->loadWindow();
    ASSERT_TRUE(window->respondsToSelector(QStringLiteral("openImportFAQLink:")));
    window->performSelector(QStringLiteral("openImportFAQLink:"), {});
    auto* link = window->window()->findChild<CBLinkLabel*>(QStringLiteral("importFAQLink"));
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton);
    delegate.setURLOpener({});
    const QString page = delegate.serviceURL(CBServiceHost::WebSite, QStringLiteral("/music/faq.php?qid=132#faq132"));
    EXPECT_TRUE(page.endsWith(QStringLiteral("/music/faq.php?qid=132#faq132"))) << str(page);
    EXPECT_EQ(opened, QStringList({page, page}));
}

} // namespace
