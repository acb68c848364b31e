// The web account's credentials: what the start-up load and a sign-in leave in memory, in the
// keychain and in the user-name preference, and what "signed in" says afterwards. The keychain is
// the in-memory one, which can be made to refuse writes as a locked keychain does.

#include "CBMemoryCredentials.h"

#include "cloudsync/CBAccountManager.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

namespace {

// The keychain items in the tables below are keyed by this text and a user name. The first test
// ties it to serviceName(); if the two drifted apart, the load cases that expect an item would
// find none.
const QString kAccountTestService = QStringLiteral("Music Archivist Vavuror Orir");

// A gtest failure message goes through a std::ostream, which has no output operator for QString.
std::string accountTestText(const QString& text)
{
    return text.toStdString();
}

} // namespace

// The manager, the application object and the installed keychain are shared by the whole process,
// so each test swaps in its own delegate and keychain, starts from a cleared account and puts the
// old ones back. The user-name preference is not set here: a test that depends on its value sets
// it first, directly or through saveLogin().
class CBAccountManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        // install() hands back the keychain it replaces, which TearDown needs. The account is
        // reset after the swap, so the reset runs with the test's keychain in place.
        previousKeychain = CBCredentialLookup::install(&keychain);
        account().reset();
    }
    void TearDown() override
    {
        // The steps of SetUp are undone while delegate and keychain still exist. Both are members
        // that die with the fixture, so leaving either installed would leave a dangling pointer
        // for the next test.
        account().reset();
        CBCredentialLookup::install(previousKeychain);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static CBAccountManager& account() { return CBAccountManager::sharedManager(); }
    // Reads the preference itself and not the manager, so a check sees what was stored and not
    // what is only in memory.
    static QVariant storedUserName()
    {
        return CBUserDefaults::standardUserDefaults().objectForKey(ConnectUserName);
    }

    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    CBMemoryCredentials keychain;
    CBCredentialLookup* previousKeychain = nullptr;
};

// The digest is taken from the password in memory; neither a user name nor a saveLogin() is needed
// first.
TEST_F(CBAccountManagerTest, TheServiceIsTheLongNameAndTheDigestIsLowerCaseHex)
{
    EXPECT_EQ(CBAccountManager::serviceName(), kAccountTestService);
    account().setTavpassword(QStringLiteral("secret"));
    EXPECT_EQ(account().passwordDigest(), QStringLiteral("5eb65d433a752f20d1da4eb86c784c8a"));
}

// The start-up load: from the preference's user name and the keychain item of that name.
TEST_F(CBAccountManagerTest, TheLoadFindsTheItemOfTheStoredNameOrLeavesTheAccountSignedOut)
{
    using Items = QMap<CBMemoryCredentials::Key, QString>;
    struct Case
    {
        const char* what;
        QVariant preference;
        Items items;
        // What retrieveLogin() answers, which is not the same as being signed in: the item with an
        // empty password counts as loaded, yet the account is not signed in.
        bool loaded;
        QString userName;
        QString password;
    } const cases[] = {
        {"name and its item", QStringLiteral("ann&co"), Items{{{kAccountTestService, QStringLiteral("ann&co")}, QStringLiteral("secret")}},
         true, QStringLiteral("ann&co"), QStringLiteral("secret")},
        {"the item removed from the keychain", QStringLiteral("ann&co"), Items{}, false, {}, {}},
        {"an item of another user only", QStringLiteral("ann&co"),
         Items{{{kAccountTestService, QStringLiteral("bob")}, QStringLiteral("pw")}}, false, {}, {}},
        {"an item of another program only", QStringLiteral("ann&co"),
         Items{{{QStringLiteral("Books Archivist Vavuror Orir"), QStringLiteral("ann&co")}, QStringLiteral("pw")}}, false, {}, {}},
        {"no stored name", QVariant(), Items{{{kAccountTestService, QStringLiteral("ann&co")}, QStringLiteral("secret")}},
         false, {}, {}},
        {"an item with an empty password", QStringLiteral("ann&co"),
         Items{{{kAccountTestService, QStringLiteral("ann&co")}, QString()}}, true, QStringLiteral("ann&co"), QString()},
    };
    for (const Case& c : cases) {
        // The manager is shared by the cases. Without this, "ann&co" and "secret" from the first
        // case could still be in memory in the second, which expects both to be empty.
        account().reset();
        keychain.items = c.items;
        CBUserDefaults::standardUserDefaults().setObject(c.preference, ConnectUserName);
        EXPECT_EQ(account().retrieveLogin(), c.loaded) << c.what;
        EXPECT_EQ(account().tavuserName(), c.userName) << c.what;
        EXPECT_EQ(account().tavpassword(), c.password) << c.what;
        // Signed in exactly when both texts are there.
        EXPECT_EQ(account().signedIn(), !c.userName.isEmpty() && !c.password.isEmpty()) << c.what;
        // Loading only reads: the items must be the same afterwards, whether or not one was found.
        EXPECT_EQ(keychain.items, c.items) << c.what;
    }
}

// A sign-in over the account of "ann&co" / "secret": what the keychain and the preference hold
// afterwards, and whether the account counts as signed in.
TEST_F(CBAccountManagerTest, ASignInStoresTheNameAsPreferenceAndThePasswordInTheItemOfThatName)
{
    using Items = QMap<CBMemoryCredentials::Key, QString>;
    const CBMemoryCredentials::Key ann{kAccountTestService, QStringLiteral("ann&co")};
    const CBMemoryCredentials::Key bob{kAccountTestService, QStringLiteral("bob")};
    // stored is the answer of saveLogin(), signedIn the state in memory, and they can part either
    // way. "bob" without a password is stored but not signed in; "bob" with "pw" on a locked
    // keychain is signed in but not stored.
    struct Case
    {
        const char* what;
        QString userName;
        QString password;
        bool refusesWrites;
        bool stored;
        bool signedIn;
        Items items;
        // The name is written even when the keychain refuses the password, so the last case
        // expects "bob" here. An empty name leaves no preference at all, not the earlier "ann&co".
        QVariant preference;
    } const cases[] = {
        {"the same name, a new password: the item is replaced, none added", QStringLiteral("ann&co"),
         QStringLiteral("n3w"), false, true, true, Items{{ann, QStringLiteral("n3w")}}, QStringLiteral("ann&co")},
        {"a new name: a second item, the old one stays", QStringLiteral("bob"), QStringLiteral("pw"), false, true, true,
         Items{{ann, QStringLiteral("secret")}, {bob, QStringLiteral("pw")}}, QStringLiteral("bob")},
        {"only a password: not signed in, nothing stored under no name", QString(), QStringLiteral("pw"), false, false,
         false, Items{{ann, QStringLiteral("secret")}}, QVariant()},
        {"a name without a password: not signed in", QStringLiteral("bob"), QString(), false, true, false,
         Items{{ann, QStringLiteral("secret")}, {bob, QString()}}, QStringLiteral("bob")},
        {"a locked keychain, same name: said, keychain as it was, signed in for now", QStringLiteral("ann&co"),
         QStringLiteral("n3w"), true, false, true, Items{{ann, QStringLiteral("secret")}}, QStringLiteral("ann&co")},
        {"a locked keychain, new name: said, keychain as it was, signed in for now", QStringLiteral("bob"),
         QStringLiteral("pw"), true, false, true, Items{{ann, QStringLiteral("secret")}}, QStringLiteral("bob")},
    };
    for (const Case& c : cases) {
        account().reset();
        // The fifth case leaves the refusal switched on, so it is lifted before the sixth is set
        // up.
        keychain.refusesWrites = false;
        keychain.items = Items{{ann, QStringLiteral("secret")}};
        CBUserDefaults::standardUserDefaults().setObject(QStringLiteral("ann&co"), ConnectUserName);
        // The sign-in has to replace a loaded account. If the load fails, the checks after it mean
        // nothing, so the test stops.
        ASSERT_TRUE(account().retrieveLogin()) << c.what;

        keychain.refusesWrites = c.refusesWrites;
        account().setTavuserName(c.userName);
        account().setTavpassword(c.password);
        EXPECT_EQ(account().saveLogin(), c.stored) << c.what;
        EXPECT_EQ(account().signedIn(), c.signedIn) << c.what;
        // The whole map is compared, so an item too many fails as well as a missing or changed
        // one.
        EXPECT_EQ(keychain.items, c.items) << c.what;
        EXPECT_EQ(storedUserName(), c.preference) << c.what;
        // The texts stay as given, for this session.
        EXPECT_EQ(account().tavuserName(), c.userName) << c.what;
        EXPECT_EQ(account().tavpassword(), c.password) << c.what;
    }
}

TEST_F(CBAccountManagerTest, WhatASignInStoredIsWhatTheNextStartLoads)
{
    account().setTavuserName(QStringLiteral("ann&co"));
    account().setTavpassword(QStringLiteral("café secret"));
    ASSERT_TRUE(account().saveLogin());
    // Clears the texts in memory, so the load below can get them only from the preference and the
    // keychain. The "é" shows that a password outside ASCII survives the way there and back.
    account().reset();
    EXPECT_FALSE(account().signedIn());
    ASSERT_TRUE(account().retrieveLogin());
    EXPECT_TRUE(account().signedIn());
    EXPECT_EQ(account().tavuserName(), QStringLiteral("ann&co"));
    EXPECT_EQ(account().tavpassword(), QStringLiteral("café secret"));
}

TEST_F(CBAccountManagerTest, WithoutAKeychainNothingIsStoredAndTheSignInSaysSo)
{
    // TearDown installs the earlier keychain again, so nothing has to be restored here.
    CBCredentialLookup::install(nullptr);
    account().setTavuserName(QStringLiteral("ann&co"));
    account().setTavpassword(QStringLiteral("secret"));
    EXPECT_FALSE(account().saveLogin());
    // Signed in depends on the two texts in memory alone, so it holds until the reset although
    // saveLogin() failed.
    EXPECT_TRUE(account().signedIn());
    account().reset();
    EXPECT_FALSE(account().retrieveLogin());
    EXPECT_FALSE(account().signedIn()) << accountTestText(account().tavuserName());
}
