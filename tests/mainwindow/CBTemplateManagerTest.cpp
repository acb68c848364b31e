// The template catalogue over a fixture tree holding every faulty kind of description file, and a
// user folder reached through "~".

#include "CBWarningCatcher.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBTemplateManager.h"
#include "platform/CBUserDefaults.h"
#include "CBTestPaths.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

namespace {

// UTF-8 std::string values keep a failed comparison readable in the test output, the "ö" of
// "Zircön Wide" included.
std::string stdString(const QString& text)
{
    return text.toStdString();
}

// The bundle half of this tree is scanned where it lies, while the user half is copied into a
// temporary home first.
const QString kFixtures = CBTestPaths::fixtures("/templates");

// Receives didSelectTemplate: as the main window does.
class CBTemplateTarget : public CBObject
{
    CB_OBJECT(CBTemplateTarget)

public:
    QList<CBObject*> chosen;
    // Appends each call instead of overwriting, so a choice that is sent twice shows as a size of
    // 2. The pointer is kept as received, which lets a test compare identity.
    void didSelectTemplate(CBObject* variant) { chosen.append(variant); }
};

// Binds the selector name, colon included, to the C++ method, so a menu that was handed only a
// target object can reach it by name.
CB_REGISTER_CLASS(CBTemplateTarget, CBObject)
{
    cls.addOperation(QStringLiteral("didSelectTemplate:"), &CBTemplateTarget::didSelectTemplate);
}

// Copies depth first and stops at the first failure, leaving what was already copied. An existing
// target folder is accepted, but QFile::copy never overwrites, so an existing target file makes
// the whole copy fail.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    // Without NoDotAndDotDot the recursion would enter "." again and again. Hidden files are not
    // listed by this filter and so are not copied.
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList descriptions(const QList<CBTemplateItem*>& items)
{
    QStringList names;
    for (const CBTemplateItem* item : items)
        names.append(item->defaultDescription());
    return names;
}

QStringList variantNames(const CBTemplateItem* item)
{
    QStringList names;
    for (const CBTemplateSubItem* variant : item->subItems())
        names.append(variant->defaultDescription());
    return names;
}

} // namespace

// Gives each test its own home and desktop folder. The environment, the debugger and the defaults
// are process-wide, so a test must set its preferences before it builds a catalogue.
class CBTemplateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-built home folder.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(desktop.isValid());
        // Read before the next line replaces it, as this is the value TearDown puts back.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // The folder name holds a space, and "~/My Templates" in the preference has to resolve to
        // exactly this path.
        ASSERT_TRUE(copyTree(kFixtures + QStringLiteral("/user"), home.filePath(QStringLiteral("My Templates"))));
        // The override precedes the enabling, so that the log is placed in the temporary desktop
        // folder from its first line.
        CBDebugger::setDesktopFolderOverride(desktop.path());
        CBDebugger::enableDebugger(true);
    }

    // Runs before the temporary folders are destroyed with the fixture, so the log is closed while
    // its folder still exists.
    void TearDown() override
    {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(QString());
        qputenv("HOME", m_oldHome);
    }

    static void setDefault(const char* key, const QString& value)
    {
        CBUserDefaults::standardUserDefaults().setObject(value, QString::fromLatin1(key));
    }

    // Closes the shared debugger before reading, so that everything logged so far is in the file.
    // A file that can't be opened gives an empty string, which would satisfy a check that some
    // text is absent; checks that a text is present are therefore needed beside those.
    QString debugLog() const
    {
        CBDebugger::closeSharedDebugger();
        QFile file(CBDebugger::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Also the expected basePath() of bundle templates, so it must stay the very string that is
    // passed to the catalogue.
    QString bundle() const { return kFixtures + QStringLiteral("/bundle"); }

    QTemporaryDir home;
    QTemporaryDir desktop;

private:
    QByteArray m_oldHome;
};

// One scan is checked from four sides: the sorted list, the fields of the items, the console
// warnings and the debug log. The preference and the warning catcher both have to be in place
// before the catalogue exists, or the user folder or the reports would be missed.
TEST_F(CBTemplateManagerTest, ScanListsGoodTemplatesInOrderAndReportsTheFaultyFiles)
{
    setDefault("kPreferencesUserTemplateFolder", QStringLiteral("~/My Templates"));
    CBWarningCatcher warnings;
    CBTemplateManager catalogue(bundle());

    // Sorted by description, case-sensitively; the same template in both folders twice. Beta's
    // type is neither view nor preview; Gamma is named only by a .CSI file; nothing else names a
    // template description.
    const QList<CBTemplateItem*> items = catalogue.templateList();
    EXPECT_EQ(descriptions(items), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alpha"),
                                                QStringLiteral("Zircon Compact"), QStringLiteral("Zircön Wide")}));
    // Fatal, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(items.size(), 4);

    // The two Alphas have equal descriptions, so their order between themselves is not relied on.
    // The base path tells them apart: if the first is not the bundle's, the second is taken, and
    // the next line picks the other one.
    const CBTemplateItem* bundleAlpha = items[0]->basePath() == bundle() ? items[0] : items[1];
    const CBTemplateItem* userAlpha = bundleAlpha == items[0] ? items[1] : items[0];
    EXPECT_EQ(stdString(bundleAlpha->basePath()), stdString(bundle()));
    // The user folder's "~" is the home folder.
    EXPECT_EQ(stdString(userAlpha->basePath()), stdString(home.filePath(QStringLiteral("My Templates"))));
    // Templates of the same name are not merged: the bundle's Alpha keeps its two variants, in
    // sorted order, and the user's Alpha its single one.
    EXPECT_EQ(variantNames(bundleAlpha), (QStringList{QStringLiteral("Blue"), QStringLiteral("Light")}));
    EXPECT_EQ(variantNames(userAlpha), QStringList{QStringLiteral("Light")});
    // File names are relative to the base path and include the template's own folder, so a reader
    // has to join them with basePath().
    EXPECT_EQ(stdString(bundleAlpha->xslFile()), "Alpha/alpha.xsl");
    EXPECT_EQ(stdString(bundleAlpha->itemType()), "view");
    EXPECT_TRUE(bundleAlpha->supportThumbnails());
    EXPECT_FALSE(bundleAlpha->supportImages()) << "only \"yes\" sets the flag";
    for (const CBTemplateItem* item : items)
        for (const CBTemplateSubItem* variant : item->subItems())
            EXPECT_EQ(variant->parent(), item);
    // Relies on the order checked above, where "Blue" comes before "Light".
    const CBTemplateSubItem* blue = bundleAlpha->subItems().constFirst();
    EXPECT_EQ(stdString(blue->cssFile()), "Alpha/blue.css");
    EXPECT_EQ(stdString(blue->CTIFile()), "Alpha/alpha.cti");
    // The text has one line for the template and then one for each variant, with no line break at
    // the end.
    EXPECT_EQ(stdString(bundleAlpha->description()),
              "Style: Alpha XSL: Alpha/alpha.xsl Type: view\nStyle: Blue CSS: Alpha/blue.css\nStyle: Light CSS: Alpha/light.css");
    // Readers reach the template through the variant by key.
    EXPECT_EQ(stdString(blue->valueForKeyPath(QStringLiteral("parent.basePath")).toString()), stdString(bundle()));
    EXPECT_EQ(stdString(blue->valueForKeyPath(QStringLiteral("parent.xslFile")).toString()), "Alpha/alpha.xsl");

    // The console: the template without a parent once per .csi naming it, the .csi without a
    // template file name; nothing for the missing .cti, the French-only and the capital files.
    const QString console = warnings.all();
    // Together with the two checks that follow, the count of 2 shows that one.csi and two.csi are
    // reported once each and that no other file gets this warning.
    EXPECT_EQ(console.count(QStringLiteral("for not having parent")), 2) << stdString(console);
    EXPECT_TRUE(console.contains(QStringLiteral("Ignoring template %1 for not having parent").arg(bundle() + QStringLiteral("/Beta/one.csi"))));
    EXPECT_TRUE(console.contains(QStringLiteral("Ignoring template %1 for not having parent").arg(bundle() + QStringLiteral("/Beta/two.csi"))));
    EXPECT_TRUE(console.contains(
        QStringLiteral("Ignoring template %1 for not having templatefilename").arg(bundle() + QStringLiteral("/Gamma/orphan.csi"))));
    EXPECT_FALSE(console.contains(QStringLiteral("missing.csi")));
    EXPECT_FALSE(console.contains(QStringLiteral("french.csi")));

    // The debug log: every .csi tried, the bundle's .cti files tried, the broken one's parse error.
    const QString log = debugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Trying to parse: %1").arg(bundle() + QStringLiteral("/Delta/broken.csi"))));
    EXPECT_TRUE(log.contains(QStringLiteral("XML Error: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Trying to parse cti: %1").arg(bundle() + QStringLiteral("/Gamma/nothere.cti"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Trying to parse: %1")
                                 .arg(home.filePath(QStringLiteral("My Templates")) + QStringLiteral("/Alpha/alpha-light.csi"))));
    // The searched text ends at the user folder's path, so it would match a .cti attempt for any
    // file below that folder, not just for one.
    EXPECT_FALSE(log.contains(QStringLiteral("Trying to parse cti: %1").arg(home.filePath(QStringLiteral("My Templates")))));
    EXPECT_FALSE(log.contains(QStringLiteral("upper.CSI")));
}

// Each row stores four preferences, builds a new catalogue and compares both choices as pairs of
// template and variant name. The preview and details preferences follow different matching rules,
// so most rows fill only one side.
TEST_F(CBTemplateManagerTest, ChoicesFollowThePreferences)
{
    // The texts are UTF-8 and become std::string on the expected side, so a field may be empty but
    // never null.
    struct Case
    {
        const char* preview;
        const char* previewVariant;
        const char* details;
        const char* detailsVariant;
        const char* previewTemplate; // expected, "" for none
        const char* previewChosen;
        const char* detailsTemplate;
        const char* detailsChosen;
    };
    // In the first row "zircon" is found in both "Zircon Compact" and "Zircön Wide". The wide one
    // sorts last and wins, and "li*" then picks its "Lime". In the second row "Compact" fits one
    // template only, and "LIGHT" finds "Light" despite the case.
    const Case cases[] = {
        // The preview preference matches by "contains", ignoring case and diacritics; the last
        // match in sorted order wins, whatever its type.
        {"zircon", "li*", "", "", "Zircön Wide", "Lime", "", ""},
        {"Compact", "LIGHT", "", "", "Zircon Compact", "Light", "", ""},
        {"compact", "", "", "", "", "", "", ""}, // no variant name: no variant
        {"", "", "", "", "", "", "", ""},
        // The details preference must be equal; a lower-case "alpha" chooses nothing.
        {"", "", "Alpha", "Light", "", "", "Alpha", "Light"},
        {"", "", "alpha", "Light", "", "", "", ""},
        {"", "", "Zircon Compact", "?ight", "", "", "Zircon Compact", "Light"},
        {"", "", "Alpha", "Green", "", "", "", ""},
    };
    CBWarningCatcher quiet; // the fixture's faulty files are reported on every scan
    for (const Case& c : cases) {
        // All four preferences are written for every row, the empty ones too, so nothing is left
        // over from the row before.
        setDefault("kPreferencesDefaultPreviewTemplate", QString::fromUtf8(c.preview));
        setDefault("kPreferencesDefaultPreviewTemplateVariant", QString::fromUtf8(c.previewVariant));
        setDefault("kPreferencesDefaultDetailTemplate", QString::fromUtf8(c.details));
        setDefault("kPreferencesDefaultDetailTemplateVariant", QString::fromUtf8(c.detailsVariant));
        // Built after the preferences are stored and anew for each row, so no earlier choice can
        // carry over.
        CBTemplateManager catalogue(bundle());
        // Turns a null variant into a pair of empty strings, so "nothing chosen" is compared like
        // any other result and parent() is not called on null.
        const auto name = [](const CBTemplateSubItem* variant) {
            return variant ? std::make_pair(stdString(variant->parent()->defaultDescription()), stdString(variant->defaultDescription()))
                           : std::make_pair(std::string(), std::string());
        };
        EXPECT_EQ(name(catalogue.previewTemplate()), std::make_pair(std::string(c.previewTemplate), std::string(c.previewChosen)))
            << c.preview << " / " << c.previewVariant;
        EXPECT_EQ(name(catalogue.detailsTemplate()), std::make_pair(std::string(c.detailsTemplate), std::string(c.detailsChosen)))
            << c.details << " / " << c.detailsVariant;
    }

    CBTemplateManager catalogue(bundle());
    // Asks for a template directly, past the preferences: "WIDE" matches part of "Zircön Wide"
    // whatever the case, and "m*" picks "Mint".
    EXPECT_EQ(stdString(catalogue.template_(QStringLiteral("WIDE"), QStringLiteral("m*"))->defaultDescription()), "Mint");
    // A variant name that exists elsewhere does not help when no template matches.
    EXPECT_EQ(catalogue.template_(QStringLiteral("Omega"), QStringLiteral("Light")), nullptr);
}

// Covers both ways to get the menus: adding them to an existing menu, and receiving them as a list
// that the caller then has to delete.
TEST_F(CBTemplateManagerTest, MenusOfferTheTemplatesOfATypeWithTheChoiceChecked)
{
    setDefault("kPreferencesUserTemplateFolder", QStringLiteral("~/My Templates"));
    CBWarningCatcher quiet;
    CBTemplateManager catalogue(bundle());
    CBTemplateTarget target;
    QMenu menu;
    // The choice is passed by name only, so it fits the bundle's Alpha and the user's Alpha alike,
    // and both end up checked.
    catalogue.addTemplatesToMenu(&menu, QStringLiteral("view"), &target, QStringLiteral("Alpha"), QStringLiteral("Light"));

    // Both Alphas and the wide view; the preview template is not offered.
    QStringList titles;
    // Filled in step with titles, so an index means the same entry in both. An entry without a
    // submenu would add a null, which the loop below checks for.
    QList<QMenu*> submenus;
    for (QAction* action : menu.actions()) {
        titles.append(action->text());
        submenus.append(action->menu());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alpha"), QStringLiteral("Zircön Wide")}));
    ASSERT_EQ(submenus.size(), 3);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(submenus[i]);
        // The check mark appears on two levels: on the submenu's own entry and on the chosen
        // variant inside it.
        EXPECT_TRUE(submenus[i]->menuAction()->isChecked());
        for (QAction* variant : submenus[i]->actions())
            EXPECT_EQ(variant->isChecked(), variant->text() == u"Light") << stdString(variant->text());
    }
    EXPECT_FALSE(submenus[2]->menuAction()->isChecked());
    for (QAction* variant : submenus[2]->actions())
        EXPECT_FALSE(variant->isChecked());

    // A variant's item sends didSelectTemplate: with the variant to the target.
    QAction* lime = submenus[2]->actions().at(1);
    // Confirms that index 1 really is "Lime" before it is triggered.
    EXPECT_EQ(stdString(lime->text()), "Lime");
    lime->trigger();
    ASSERT_EQ(target.chosen.size(), 1);
    // Compares pointers: the menu has to send the catalogue's own variant object, not an equal
    // copy.
    EXPECT_EQ(target.chosen.first(), catalogue.template_(QStringLiteral("Wide"), QStringLiteral("Lime")));

    const QList<QMenu*> previews =
        catalogue.templatesMenuWithType(QStringLiteral("preview"), &target, QStringLiteral("Zircon Compact"), QStringLiteral("Light"));
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(stdString(previews[0]->title()), "Zircon Compact");
    EXPECT_TRUE(previews[0]->actions().at(0)->isChecked());
    // The list version leaves its menus to the caller, unlike the call above that fills an
    // existing menu.
    qDeleteAll(previews);
}

// The count is the first test's four templates without the user folder's Alpha. A folder that does
// not exist must not stop the bundle from being listed.
TEST_F(CBTemplateManagerTest, AMissingUserFolderAddsNothing)
{
    setDefault("kPreferencesUserTemplateFolder", QStringLiteral("~/Nowhere"));
    CBWarningCatcher quiet;
    CBTemplateManager catalogue(bundle());
    EXPECT_EQ(catalogue.templateList().size(), 3);
}

TEST_F(CBTemplateManagerTest, TheProgramsTemplatesMatchTheDefaultsTheDelegateWrites)
{
    // The music delegate's defaults: details "Lodestone"/"LodeStone", previews "Zircon Compact"/"Light".
    setDefault("kPreferencesDefaultDetailTemplate", QStringLiteral("Lodestone"));
    setDefault("kPreferencesDefaultDetailTemplateVariant", QStringLiteral("LodeStone"));
    setDefault("kPreferencesDefaultPreviewTemplate", QStringLiteral("Zircon Compact"));
    setDefault("kPreferencesDefaultPreviewTemplateVariant", QStringLiteral("Light"));
    CBWarningCatcher warnings;
    // Without a folder argument the catalogue reads the program's own templates instead of the
    // fixture tree.
    CBTemplateManager catalogue;
    // Fatal checks, as everything below goes through these two pointers.
    ASSERT_TRUE(catalogue.detailsTemplate());
    ASSERT_TRUE(catalogue.previewTemplate());
    EXPECT_EQ(stdString(catalogue.detailsTemplate()->parent()->itemType()), "view");
    EXPECT_EQ(stdString(catalogue.previewTemplate()->parent()->itemType()), "preview");
    EXPECT_EQ(catalogue.detailsTemplate()->parent()->subItems().size(), 2);
    // Joins base path and relative name as a reader of the template would, to show that the named
    // file is really on disk.
    EXPECT_TRUE(QFileInfo::exists(catalogue.detailsTemplate()->parent()->basePath() + u'/'
                                  + catalogue.detailsTemplate()->parent()->xslFile()));
    EXPECT_TRUE(QFileInfo::exists(catalogue.detailsTemplate()->parent()->basePath() + u'/' + catalogue.detailsTemplate()->cssFile()));
    // Unlike the fixture tree, the program's templates must load without a single warning; any
    // that appear are printed with the failure.
    EXPECT_TRUE(warnings.all().isEmpty()) << stdString(warnings.all());
}
