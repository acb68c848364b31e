// The add and update settings dialog: the two cast-and-crew flags follow their defaults only
// while the window is key; the update-only layout; check boxes that are the download switches
// the lookup reads, written at once; the manual page; OK and Cancel as an update's opener sees
// them.

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddUpdateWindowController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// SetUp hands the class to the factory as this string, so the compiler cannot notice a renamed
// class; the assertions in SetUp do.
const QString kControllerClass = QStringLiteral("CBAddUpdateWindowController");

// Gives each test its own loaded settings window, a modal runner that takes its answers from the
// test, and an application delegate that records links instead of opening them. Tests reach
// widgets through outlet() and imitate focus changes with activation().
class CBAddUpdateSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object outlives the test while `delegate` is a member of the fixture, so
        // the earlier delegate is kept here and put back in TearDown; otherwise the application
        // would keep a pointer to a destroyed object.
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        // Returning true reports the link as opened, so no browser is needed. The lambda captures
        // the fixture, which is why TearDown replaces it with an empty opener.
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // From here on a modal window takes the answer queued with answerWindow() instead of
        // waiting for a user.
        CBModalRunner::shared().setScripted(true);
        // Made as its openers make it: by class name through the modal factory.
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(kControllerClass);
        ASSERT_TRUE(made);
        // Ownership passes from the base-class pointer to the derived one. The cast gives null for
        // an object of another class, which the next assertion catches.
        controller.reset(dynamic_cast<CBAddUpdateWindowController*>(made.release()));
        ASSERT_TRUE(controller);
        controller->loadWindow();
    }
    void TearDown() override
    {
        // The controller goes first, while the delegate and the scripted runner it worked with are
        // still in place. A test may already have reset it; resetting an empty pointer does
        // nothing.
        controller.reset();
        // A problem the runner noted fails the test even when the test's own checks passed. It is
        // read before scripting is switched off.
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
        CBModalRunner::shared().setScripted(false);
        delegate.setURLOpener({});
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }
    // Finds a widget at any depth of the window by object name and type together; a wrong name or
    // a wrong type both give null.
    template<typename Widget>
    Widget* outlet(const char* name) const
    {
        return controller->window()->findChild<Widget*>(QLatin1String(name));
    }
    // The window gains or loses the focus of the window system.
    void activation(QEvent::Type type)
    {
        // sendEvent() delivers before it returns, so a caller can check the effect on its next
        // line, and the event may live on the stack.
        QEvent event(type);
        QCoreApplication::sendEvent(controller->window(), &event);
    }

    CBMusicApplicationDelegate delegate;
    // Borrowed, only kept to be put back.
    CBApplicationDelegate* previousDelegate = nullptr;
    QList<QUrl> opened;
    std::unique_ptr<CBAddUpdateWindowController> controller;
};

// ---- The flags ----

TEST_F(CBAddUpdateSettingsTest, EachFlagIsOnWhenEitherOfItsTwoDefaultsIs)
{
    // The defaults are QVariants so that a row can hold a bool, a number, a string or no value at
    // all.
    struct Case
    {
        QVariant downloadCast, downloadCrew, updateCast, updateCrew;
        bool add, update;
    };
    // A stored false, kept apart from the QVariant() of the last row, which stands for a key
    // without a value.
    const QVariant off = false;
    const Case cases[] = {
        {off, off, off, off, false, false},
        {off, true, off, off, true, false},
        {true, off, off, off, true, false},
        {off, off, 1, off, false, true},
        {off, off, off, QStringLiteral("YES"), false, true},
        {true, true, true, true, true, true},
        // Never set: off.
        {QVariant(), QVariant(), QVariant(), 0, false, false},
    };
    // Every row writes all four keys, so nothing carries over from the row before. In the second
    // row only the crew download is on, which must turn the add flag on and leave the update flag
    // off.
    for (const Case& c : cases) {
        defaults().setObject(c.downloadCast, kSearchPreferencesDownloadCast);
        defaults().setObject(c.downloadCrew, kSearchPreferencesDownloadCrew);
        defaults().setObject(c.updateCast, kSearchPreferencesUpdateCast);
        defaults().setObject(c.updateCrew, kSearchPreferencesUpdateCrew);
        // This test never activates the window, so the flags are recomputed by an explicit call.
        controller->enableImagesDropdowns();
        SCOPED_TRACE(testing::Message() << c.downloadCast.toString().toStdString() << " " << c.downloadCrew.toString().toStdString()
                                        << " " << c.updateCast.toString().toStdString() << " "
                                        << c.updateCrew.toString().toStdString());
        EXPECT_EQ(controller->isAddCastCrewImagesEnabled(), c.add);
        EXPECT_EQ(controller->isUpdateCastCrewImagesEnabled(), c.update);
        // Reading by key name, as a binding does, must agree with the accessors.
        EXPECT_EQ(controller->valueForKey(QStringLiteral("isAddCastCrewImagesEnabled")), QVariant(c.add));
        EXPECT_EQ(controller->valueForKey(QStringLiteral("isUpdateCastCrewImagesEnabled")), QVariant(c.update));
    }
}

TEST_F(CBAddUpdateSettingsTest, TheFlagsFollowTheirDefaultsOnlyWhileTheWindowIsKey)
{
    defaults().setObject(false, kSearchPreferencesDownloadCast);
    defaults().setObject(true, kSearchPreferencesDownloadCrew);
    // Bindings of the image pop-ups hear the flag change.
    QList<bool> told;
    // The value is read back inside the notification, so the flag must already hold its new value
    // when observers are told.
    controller->addObserver(QStringLiteral("isAddCastCrewImagesEnabled"),
                            [&](CBObject* o, const QString& key) { told.append(o->valueForKey(key).toBool()); });

    // Activation both starts the observing and computes the flags: cast is off but crew is on, so
    // the add flag turns on and `told` gets its first entry.
    activation(QEvent::WindowActivate);
    EXPECT_TRUE(controller->isObservingDefaults());
    EXPECT_TRUE(controller->isAddCastCrewImagesEnabled());
    EXPECT_FALSE(controller->isUpdateCastCrewImagesEnabled());

    // Switched off while the window is key, as the preferences' binding writes it: off at once.
    CBUserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(
        false, QStringLiteral("values.") + kSearchPreferencesDownloadCrew);
    EXPECT_FALSE(controller->isAddCastCrewImagesEnabled());
    // Written directly, by anyone: heard as well.
    defaults().setObject(1, kSearchPreferencesUpdateCrew);
    EXPECT_TRUE(controller->isUpdateCastCrewImagesEnabled());
    defaults().setObject(true, kSearchPreferencesDownloadCast);
    // True came from the activation, false from switching crew off while cast was off, true from
    // switching cast on. The update flag's change is missing because the observer was added for
    // the other key.
    EXPECT_EQ(told, (QList<bool>{true, false, true}));

    // Once the window resigns key, nothing changes the flags.
    activation(QEvent::WindowDeactivate);
    EXPECT_FALSE(controller->isObservingDefaults());
    // Crew is already off, so with this write both add defaults are off, and the next line
    // switches the update crew off too. Had either write been heard, a flag would have dropped.
    defaults().setObject(false, kSearchPreferencesDownloadCast);
    defaults().setObject(false, kSearchPreferencesUpdateCrew);
    EXPECT_TRUE(controller->isAddCastCrewImagesEnabled());
    EXPECT_TRUE(controller->isUpdateCastCrewImagesEnabled());
    EXPECT_EQ(told.size(), 3);

    // Key again: recomputed from what the defaults hold now.
    controller->performSelector(QStringLiteral("windowDidBecomeKey:"), {QVariant()});
    // The add flag now catches up with both writes: crew switched off while the window was key,
    // cast after it resigned.
    EXPECT_FALSE(controller->isAddCastCrewImagesEnabled());
    EXPECT_FALSE(controller->isUpdateCastCrewImagesEnabled());
    controller->performSelector(QStringLiteral("windowDidResignKey:"), {QVariant()});
    EXPECT_FALSE(controller->isObservingDefaults());
}

TEST_F(CBAddUpdateSettingsTest, AnEndedRunStopsObservingAndAGoneControllerHearsNothing)
{
    // The answer runs while the window is up. It starts the observing and ends the run with OK
    // without sending a deactivation, so the end of the run itself has to stop the observing.
    CBModalRunner::shared().answerWindow([this](QWidget*) {
        activation(QEvent::WindowActivate);
        EXPECT_TRUE(controller->isObservingDefaults());
        outlet<QPushButton>("okButton")->click();
        return CBModalResponseClosed;
    });
    // The result is the one OK ended the run with, not the CBModalResponseClosed the answer
    // returns.
    EXPECT_EQ(controller->showModal(), CBModalResponseCommitted);
    EXPECT_FALSE(controller->isObservingDefaults());

    // Activated again so that observers exist when the controller is destroyed; without them the
    // checks after the reset would prove nothing.
    activation(QEvent::WindowActivate);
    CBUserDefaultsController* shared = CBUserDefaultsController::sharedUserDefaultsController();
    EXPECT_TRUE(shared->hasObservers());
    controller.reset();
    // Neither the flags' observers nor the check boxes' bindings outlive the controller.
    EXPECT_FALSE(shared->hasObservers());
    EXPECT_FALSE(shared->values()->hasObservers());
    // No check follows: an observer left behind would be called here on a destroyed controller.
    defaults().setObject(true, kSearchPreferencesDownloadCrew);
}

// ---- Layouts ----

TEST_F(CBAddUpdateSettingsTest, TheUpdateOnlyLayoutHidesTheAddingBoxAndSpansTheMessage)
{
    QDialog* dialog = controller->window();
    auto* addBox = outlet<QGroupBox>("addAutoBox");
    auto* updateBox = outlet<QGroupBox>("updateAutoBox");
    auto* message = outlet<QLabel>("checkBoxMsg");
    ASSERT_TRUE(addBox && updateBox && message && outlet<QGroupBox>("linksBox"));
    EXPECT_EQ(addBox, controller->addAutoBox);
    EXPECT_EQ(message, controller->checkBoxMsg);
    // The full layout is set explicitly before measuring, so the baseline does not depend on how
    // loading left the window.
    controller->setUpdateOnlyLayout(false);
    const QRect fullMessage = message->geometry();
    const int fullWidth = dialog->width();
    const QString fullTitle = dialog->windowTitle();

    controller->performSelector(QStringLiteral("setUpdateOnlyLayout:"), {true});
    EXPECT_TRUE(addBox->isHidden());
    EXPECT_FALSE(updateBox->isHidden());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update Automatically Settings"));
    // Compared with the frame as it is after the switch: a frame 400 wide needs a message 390
    // wide.
    EXPECT_EQ(message->width(), dialog->frameGeometry().width() - 10);
    EXPECT_EQ(message->pos(), fullMessage.topLeft());
    EXPECT_EQ(message->height(), fullMessage.height());
    // The window loses the adding box's column rather than keeping a hole.
    EXPECT_LT(dialog->width(), fullWidth);

    // Switching back must restore the exact geometry, so that repeated switches do not drift.
    controller->setUpdateOnlyLayout(false);
    EXPECT_FALSE(addBox->isHidden());
    EXPECT_FALSE(updateBox->isHidden());
    EXPECT_EQ(dialog->windowTitle(), fullTitle);
    // If both layouts had the same title, the title checks above could not tell them apart.
    EXPECT_NE(fullTitle, QStringLiteral("Update Automatically Settings"));
    EXPECT_EQ(message->geometry(), fullMessage);
    EXPECT_EQ(dialog->width(), fullWidth);
}

TEST_F(CBAddUpdateSettingsTest, EveryLayoutKeepsItsWidgetsInsideTheWindowAndApart)
{
    for (const bool updateOnly : {false, true}) {
        SCOPED_TRACE(updateOnly ? "update only" : "full");
        controller->setUpdateOnlyLayout(updateOnly);
        QDialog* dialog = controller->window();
        QList<QWidget*> placed;
        // Only direct children share the dialog's coordinates; widgets inside a group box are
        // placed relative to the box. isHidden() also works for a dialog that is not on screen,
        // where isVisible() would be false for every child.
        for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden() && !child->isWindow())
                placed.append(child);
        // With few or no widgets collected, the loops below would pass without checking much.
        ASSERT_GE(placed.size(), 6);
        for (QWidget* child : placed) {
            EXPECT_TRUE(dialog->rect().contains(child->geometry())) << child->objectName().toStdString();
            EXPECT_GE(child->width(), child->minimumSizeHint().width()) << child->objectName().toStdString();
            EXPECT_GE(child->height(), child->minimumSizeHint().height()) << child->objectName().toStdString();
            // Touching edges are allowed: a widget covering x 0 to 9 does not intersect one that
            // starts at 10.
            for (QWidget* other : placed)
                if (other != child)
                    EXPECT_FALSE(child->geometry().intersects(other->geometry()))
                        << child->objectName().toStdString() << " " << other->objectName().toStdString();
        }
        // The message has room for all of its text.
        auto* message = outlet<QLabel>("checkBoxMsg");
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    }
}

// ---- The switches ----

TEST_F(CBAddUpdateSettingsTest, ATickedBoxIsTheDownloadSwitchTheLookupReadsAtOnce)
{
    // Nine boxes share five keys: the first four keys each have an add box and an update box, the
    // links key has one box.
    const std::pair<const char*, QString> boxes[] = {
        {"addDownloadFrontCover", kSearchPreferencesDownloadFrontCover},
        {"addDownloadBackCover", kSearchPreferencesDownloadBackCover},
        {"addDownloadPriceData", kSearchPreferencesDownloadPriceData},
        {"addDownloadGenreData", kSearchPreferencesDownloadGenreData},
        {"updateDownloadFrontCover", kSearchPreferencesDownloadFrontCover},
        {"updateDownloadBackCover", kSearchPreferencesDownloadBackCover},
        {"updateDownloadPriceData", kSearchPreferencesDownloadPriceData},
        {"updateDownloadGenreData", kSearchPreferencesDownloadGenreData},
        {"includeLinksCheckBox", kSearchPreferencesIncludeLinksFromStashworksConnect},
    };
    for (const auto& [name, key] : boxes) {
        SCOPED_TRACE(name);
        auto* box = outlet<QCheckBox>(name);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isEnabled());
        // Removing the key also clears the 1 that an earlier box on the same key left behind, so
        // each box starts unticked and its first click means on.
        defaults().removeObjectForKey(key);
        EXPECT_FALSE(box->isChecked());

        box->click();
        // The lookup takes a switch as on when it reads 1.
        EXPECT_EQ(defaults().integerForKey(key), 1);
        box->click();
        EXPECT_EQ(defaults().integerForKey(key), 0);

        // Changed elsewhere (the preferences window), the box follows.
        defaults().setObject(1, key);
        EXPECT_TRUE(box->isChecked());
    }
    // Adding and updating read the same switch: the two boxes show one value.
    outlet<QCheckBox>("addDownloadGenreData")->click();
    // The loop left the genre key at 1 and both boxes ticked, so this click unticks the add box,
    // writes 0, and the update box has to follow.
    EXPECT_FALSE(outlet<QCheckBox>("updateDownloadGenreData")->isChecked());
}

// ---- Help and the buttons ----

TEST_F(CBAddUpdateSettingsTest, HelpOpensTheManualPageOnTheConfiguredSite)
{
    // Clicked before the override is set, so the first link uses the standard host. The second
    // call must pick up the override, which shows that the address is built on each call.
    outlet<QPushButton>("helpButton")->click();
    defaults().setObject(QStringLiteral("127.0.0.1:8123"), kPreferencesServiceHostOverride);
    controller->performSelector(QStringLiteral("showHelp:"), {QVariant()});
    // Comparing the whole list also proves that each request opened exactly one page.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("http://www.stashworks.example/music/manual/add-update-auto.html")),
                                   QUrl(QStringLiteral("http://127.0.0.1:8123/music/manual/add-update-auto.html"))}));
}

TEST_F(CBAddUpdateSettingsTest, OKLetsTheOpenersUpdateProceedAndCancelDoesNot)
{
    struct Case
    {
        const char* button;
        bool proceeds;
    };
    const Case cases[] = {{"okButton", true}, {"cancelButton", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The document's update runs again while this flag is set.
        CBMusicDocument document;
        // Starts as false, so a true after the run can only come from OK.
        document.setShouldProceedWithUpdate(false);
        controller->setDelegate(&document);
        controller->setUpdateOnlyLayout(true);
        // Queued before showModal(), which returns only once the run has ended.
        CBModalRunner::shared().answerWindow([&](QWidget* up) {
            EXPECT_EQ(up->windowTitle(), QStringLiteral("Update Automatically Settings"));
            up->findChild<QPushButton*>(QLatin1String(c.button))->click();
            return CBModalResponseClosed;
        });
        // Either way the window ends committed: the settings are already written.
        EXPECT_EQ(controller->showModal(), CBModalResponseCommitted);
        EXPECT_EQ(document.shouldProceedWithUpdate(), c.proceeds);
        // The document is destroyed at the end of this pass while the controller lives on, so it
        // is detached first.
        controller->setDelegate(nullptr);
    }

    // An opener that is not about to update (the preferences window) is told nothing.
    CBObject plain;
    // A bare CBObject stands for an opener without an update flag; OK must still end the run in
    // the usual way.
    controller->setDelegate(&plain);
    CBModalRunner::shared().answerWindow([](QWidget* up) {
        up->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return CBModalResponseClosed;
    });
    EXPECT_EQ(controller->showModal(), CBModalResponseCommitted);
}

} // namespace
