#pragma once

// Notifications by name, as the program's subsystems post them to each other.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class CBObject;

struct CBNotification
{
    QString name;
    CBObject* object = nullptr;
    QVariantMap userInfo;
};

class CBNotificationCenter
{
public:
    using Callback = std::function<void(const CBNotification&)>;

    static CBNotificationCenter& defaultCenter();

    CBNotificationCenter();
    ~CBNotificationCenter();
    CBNotificationCenter(const CBNotificationCenter&) = delete;
    CBNotificationCenter& operator=(const CBNotificationCenter&) = delete;

    // An empty name observes every name; a null object observes every sender. Answers a token for
    // removal (never 0; 0 for an empty callback, which registers nothing). Registration and
    // removal are thread-safe; callbacks run on the posting thread, with no lock held.
    int addObserver(const QString& name, const CBObject* object, Callback callback);
    void removeObserver(int token);
    // Removes every registration made under the given owner tag (see addObserverFor).
    int addObserverFor(const void* owner, const QString& name, const CBObject* object, Callback callback);
    void removeObserversFor(const void* owner);

    // Tells every matching observer now, in registration order. Observers removed during the post
    // are not told afterwards; observers added during the post wait for the next one. What an
    // observer throws is written to the system log; the others are told all the same.
    void postNotification(const QString& name, CBObject* object = nullptr, const QVariantMap& userInfo = {});
    // Posts on the main thread: at once when already there; from another thread, queued for the
    // main event loop, or with `wait` blocking until the observers have been told. The object must
    // outlive a queued post.
    void postNotificationOnMainThread(const QString& name, CBObject* object = nullptr,
                                      const QVariantMap& userInfo = {}, bool wait = false);

private:
    struct Private;
    // Shared so that a post queued for the main thread can tell whether the centre still exists.
    std::shared_ptr<Private> d;
};
