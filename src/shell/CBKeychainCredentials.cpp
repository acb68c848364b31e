// The desktop's keychain (the secret service, through QtKeychain) behind CBCredentialLookup.

#include "platform/CBCredentialLookup.h"

#include "foundation/CBDebugger.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// A keychain that does not answer (no secret service on the session bus) must not hang the menu
// that asks; it counts as nothing stored.
constexpr int kLookupTimeoutMs = 3000;

class CBKeychainCredentials final : public CBCredentialLookup
{
public:
    QString storedUserName(const QString& service, const QString& account) override
    {
        // An item is found by its account; without one there is nothing to find.
        if (account.isEmpty())
            return {};
        QKeychain::ReadPasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(account);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kLookupTimeoutMs, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        if (job.error() != QKeychain::NoError) {
            if (job.error() != QKeychain::EntryNotFound)
                CBDebugLog(QStringLiteral("Keychain not read: %1").arg(job.errorString()));
            return {};
        }
        return account;
    }
};

CBKeychainCredentials keychain;
const bool installed = (CBCredentialLookup::install(&keychain), true);

} // namespace
