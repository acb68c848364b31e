/*
 * Keeps a mutex-guarded table of observers and hands each posted notification to those whose name
 * and object filters match it. Tagged and untagged registrations share one table and differ only
 * in the owner stored with them. A post picks the matching callbacks under the lock, lets go of
 * it, then calls them one by one, looking each token up again first. A post meant for the main
 * thread is wrapped in a closure, given to CBPerformOnMainThread, and ends in that same routine.
 */
#include "platform/CBNotificationCenter.h"

#include "platform/CBMainThread.h"
#include "platform/CBSystemLog.h"

#include <QMutex>
#include <map>
#include <vector>

struct CBNotificationCenter::Private
{
    struct Entry
    {
        // A tag that is only compared, never followed; null for registrations made through
        // addObserver.
        const void* owner;
        QString name;
        const CBObject* object;
        // Shared so that a post can keep the function alive after releasing the lock, even when
        // the callback removes its own registration while it runs.
        std::shared_ptr<const Callback> callback;
    };

    QMutex mutex;
    // Starting at 1 leaves 0 free as the answer for "nothing was registered".
    int nextToken = 1;
    // Tokens grow, so the map's order is the registration order.
    std::map<int, Entry> entries;

    int add(const void* owner, const QString& name, const CBObject* object, Callback callback)
    {
        if (!callback)
            return 0;
        QMutexLocker lock(&mutex);
        int token = nextToken++;
        entries.emplace(token, Entry{owner, name, object, std::make_shared<const Callback>(std::move(callback))});
        return token;
    }

    bool isRegistered(int token)
    {
        QMutexLocker lock(&mutex);
        return entries.find(token) != entries.end();
    }

    void post(const CBNotification& notification)
    {
        // Whom to tell is fixed before the first callback: later registrations wait for the next
        // post. The lock is not held while telling, so callbacks may register, remove and post.
        std::vector<std::pair<int, std::shared_ptr<const Callback>>> toTell;
        {
            QMutexLocker lock(&mutex);
            for (const auto& [token, entry] : entries)
                if ((entry.name.isEmpty() || entry.name == notification.name)
                    && (!entry.object || entry.object == notification.object))
                    toTell.emplace_back(token, entry.callback);
        }
        // One failing observer must not keep the others from hearing, nor reach the poster (which
        // may be the event loop).
        for (const auto& [token, callback] : toTell) {
            // The lock is taken afresh for each observer, because an earlier callback of this post
            // may have removed a later one.
            if (!isRegistered(token))
                continue;
            try {
                (*callback)(notification);
            } catch (...) {
                CBLogCurrentException(u"An observer of " + notification.name, __FILE__, __LINE__);
            }
        }
    }
};

CBNotificationCenter& CBNotificationCenter::defaultCenter()
{
    static CBNotificationCenter center;
    return center;
}

CBNotificationCenter::CBNotificationCenter() : d(std::make_shared<Private>()) {}

CBNotificationCenter::~CBNotificationCenter() = default;

int CBNotificationCenter::addObserver(const QString& name, const CBObject* object, Callback callback)
{
    return d->add(nullptr, name, object, std::move(callback));
}

void CBNotificationCenter::removeObserver(int token)
{
    QMutexLocker lock(&d->mutex);
    d->entries.erase(token);
}

int CBNotificationCenter::addObserverFor(const void* owner, const QString& name, const CBObject* object,
                                         Callback callback)
{
    return d->add(owner, name, object, std::move(callback));
}

void CBNotificationCenter::removeObserversFor(const void* owner)
{
    // Null is the owner of every untagged registration, so going on would remove all of those at
    // once.
    if (!owner)
        return;
    QMutexLocker lock(&d->mutex);
    std::erase_if(d->entries, [owner](const auto& item) { return item.second.owner == owner; });
}

void CBNotificationCenter::postNotification(const QString& name, CBObject* object, const QVariantMap& userInfo)
{
    d->post(CBNotification{name, object, userInfo});
}

void CBNotificationCenter::postNotificationOnMainThread(const QString& name, CBObject* object,
                                                        const QVariantMap& userInfo, bool wait)
{
    // The closure may run after the center is gone. A weak pointer lets it notice that and do
    // nothing, where a strong one would keep the table alive and a bare pointer would dangle.
    std::weak_ptr<Private> weak = d;
    CBPerformOnMainThread(
        [weak, notification = CBNotification{name, object, userInfo}] {
            if (std::shared_ptr<Private> center = weak.lock())
                center->post(notification);
        },
        wait);
}
