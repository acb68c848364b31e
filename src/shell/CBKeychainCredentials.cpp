// The desktop's keychain (the secret service, through QtKeychain) behind CBCredentialLookup.

#include "platform/CBCredentialLookup.h"

#include "foundation/CBDebugger.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Lookups are asked while a menu opens or the program starts: a keychain that does not answer (no
// secret service on the session bus) must not hang them, and counts as nothing stored.
constexpr int kKeychainLookupTimeoutMs = 3000;
// Writes come from the user signing in, and the keychain may first ask for its own unlock password:
// longer, but still bounded.
constexpr int kKeychainWriteTimeoutMs = 60000;

struct CBKeychainJobOutcome
{
    bool answered = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString password;
};

// Runs the job to its end in a local event loop, for at most the given time, so the answers stay
// synchronous. A job that has not answered by then is left to end and delete itself: the backend
// still holds it, so it must outlive this call.
CBKeychainJobOutcome runKeychainJob(QKeychain::Job* job, int timeoutMs)
{
    CBKeychainJobOutcome outcome;
    QEventLoop loop;
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job* finished) {
        outcome.answered = true;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            outcome.password = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome.answered)
        loop.exec();
    return outcome;
}

enum class CBKeychainItemState { Found, Missing, Unreadable };

struct CBKeychainItem
{
    CBKeychainItemState state = CBKeychainItemState::Unreadable;
    QString password;
};

CBKeychainItem readKeychainItem(const QString& service, const QString& account, int timeoutMs)
{
    // An item is found by its account; without one there is nothing to find.
    if (account.isEmpty())
        return {CBKeychainItemState::Missing, {}};
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const CBKeychainJobOutcome outcome = runKeychainJob(job, timeoutMs);
    if (!outcome.answered) {
        CBDebugLog(QStringLiteral("Keychain did not answer in %1 ms").arg(timeoutMs));
        return {};
    }
    if (outcome.error == QKeychain::NoError)
        return {CBKeychainItemState::Found, outcome.password};
    if (outcome.error == QKeychain::EntryNotFound)
        return {CBKeychainItemState::Missing, {}};
    CBDebugLog(QStringLiteral("Keychain not read: %1").arg(outcome.errorString));
    return {};
}

bool writeKeychainItem(const QString& service, const QString& account, const QString& password)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(password);
    const CBKeychainJobOutcome outcome = runKeychainJob(job, kKeychainWriteTimeoutMs);
    if (!outcome.answered) {
        CBDebugLog(QStringLiteral("Keychain did not answer in %1 ms while storing").arg(kKeychainWriteTimeoutMs));
        return false;
    }
    if (outcome.error != QKeychain::NoError) {
        CBDebugLog(QStringLiteral("Keychain not written: %1").arg(outcome.errorString));
        return false;
    }
    return true;
}

class CBKeychainCredentials final : public CBCredentialLookup
{
public:
    QString storedUserName(const QString& service, const QString& account) override
    {
        return readKeychainItem(service, account, kKeychainLookupTimeoutMs).state == CBKeychainItemState::Found
                   ? account
                   : QString();
    }

    std::optional<QString> storedPassword(const QString& service, const QString& account) override
    {
        const CBKeychainItem item = readKeychainItem(service, account, kKeychainLookupTimeoutMs);
        if (item.state != CBKeychainItemState::Found)
            return std::nullopt;
        return item.password;
    }

    // The secret service writes an item whether or not it is there; the look first keeps adding
    // and replacing apart, and an unreadable keychain is not written blindly.
    bool addPassword(const QString& service, const QString& account, const QString& password) override
    {
        if (account.isEmpty()
            || readKeychainItem(service, account, kKeychainWriteTimeoutMs).state != CBKeychainItemState::Missing)
            return false;
        return writeKeychainItem(service, account, password);
    }

    bool replacePassword(const QString& service, const QString& account, const QString& password) override
    {
        if (account.isEmpty()
            || readKeychainItem(service, account, kKeychainWriteTimeoutMs).state != CBKeychainItemState::Found)
            return false;
        return writeKeychainItem(service, account, password);
    }
};

CBKeychainCredentials keychainCredentials;
const bool keychainCredentialsInstalled = (CBCredentialLookup::install(&keychainCredentials), true);

} // namespace
