/*
 * Keeps preferences in two layers, where a value stored in a property-list file hides a registered
 * default for the same key. Typed getters fetch the effective value through objectForKey and
 * convert it leniently, so numbers kept as text still read as numbers. Writes change the stored
 * layer in memory and mark it dirty until synchronize saves it. One mutex guards the values and
 * another the observers; each change works out the affected keys under the first lock and tells
 * the observers after releasing it. The standard instance is a single object whose contents are
 * reloaded when its path moves.
 */
#include "platform/CBUserDefaults.h"

#include "platform/CBObject.h"
#include "platform/CBPropertyList.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <cmath>
#include <limits>

namespace {

// The program stores some flags and numbers as strings ("1"), some strings as numbers; the typed
// getters read either, as a number's or a string's value would.

bool isString(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

// The leading number of a text: optional white space and sign, then digits, stopping at the
// first character that does not belong ("12abc" gives 12, "abc" gives 0).
double leadingDouble(const QString& text)
{
    // The scan finds the longest prefix that forms a number and converts just that part: "-1.5e3x"
    // is cut to "-1.5e3" and gives -1500.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    const qsizetype size = trimmed.size();
    if (end < size && (trimmed.at(end) == u'+' || trimmed.at(end) == u'-'))
        ++end;
    bool digits = false;
    // isDigit also accepts digits of other scripts; the bound limits the scan to ASCII.
    while (end < size && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 0x80) {
        ++end;
        digits = true;
    }
    if (end < size && trimmed.at(end) == u'.') {
        ++end;
        while (end < size && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 0x80) {
            ++end;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // The exponent is taken only when a digit follows it, so "2em" and "2e+" both read as 2
    // instead of failing the conversion.
    if (end < size && (trimmed.at(end) == u'e' || trimmed.at(end) == u'E')) {
        qsizetype exponent = end + 1;
        if (exponent < size && (trimmed.at(exponent) == u'+' || trimmed.at(exponent) == u'-'))
            ++exponent;
        if (exponent < size && trimmed.at(exponent).isDigit()) {
            end = exponent;
            while (end < size && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 0x80)
                ++end;
        }
    }
    // An overflowing text such as "1e999" converts to infinity and is answered as 0.
    const double value = trimmed.left(end).toDouble();
    return std::isfinite(value) ? value : 0;
}

qlonglong leadingInteger(const QString& text)
{
    // Parsed as an integer, not through a double, so that large values keep their last digits:
    // 9007199254740993 stays exact. The scan stops at a point or an exponent, so "3.9" gives 3 and
    // "1e3" gives 1.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    const qsizetype size = trimmed.size();
    if (end < size && (trimmed.at(end) == u'+' || trimmed.at(end) == u'-'))
        ++end;
    while (end < size && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 0x80)
        ++end;
    // The conversion fails for an empty prefix, for a lone sign and for too many digits. Only the
    // last has a digit in the prefix, which is what the test below looks for: "-" gives 0, while
    // "-99999999999999999999" gives the minimum.
    bool ok = false;
    const qlonglong value = trimmed.left(end).toLongLong(&ok);
    if (ok)
        return value;
    // Too many digits: saturate rather than wrap.
    if (end > 1 || (end == 1 && trimmed.at(0).isDigit()))
        return trimmed.startsWith(u'-') ? std::numeric_limits<qlonglong>::min()
                                        : std::numeric_limits<qlonglong>::max();
    return 0;
}

// "YES", "true", "y", "t" (any case) or a number other than zero.
bool stringBool(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Only the first letter is looked at. "No" and "false" fall through to the number test, where
    // they read as 0 and so as false.
    const QChar first = trimmed.at(0).toLower();
    if (first == u'y' || first == u't')
        return true;
    return leadingDouble(trimmed) != 0;
}

qlonglong doubleToInteger(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The bound is 2^63, the first double above the range; the largest qlonglong has no exact
    // double. Converting a value outside the range would be undefined, hence the clamping before
    // the cast.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qlonglong>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qlonglong>::min();
    // Truncates toward zero: -2.9 gives -2.
    return qlonglong(value);
}

// The mutex here guards which file and object are the standard ones; the values inside the object
// have a mutex of their own.
struct StandardInstance
{
    QMutex mutex;
    QString path;
    std::unique_ptr<CBUserDefaults> instance;
    // Asked for since it was made or last reset: from then on its file stays.
    bool inUse = false;
};

StandardInstance& standardInstance()
{
    static StandardInstance standard;
    return standard;
}

} // namespace

// Whether an observer would see no change: the same value of the same type, or the same number
// in another width (a stored number is kept 64 bits wide, a registered one as it came).
static bool sameValue(const QVariant& a, const QVariant& b)
{
    // A registered int 5 and a stored 64-bit 5 count as the same, but the text "1" and the number
    // 1 do not, because objectForKey would answer them differently.
    if (a.metaType() == b.metaType())
        return a == b;
    return CBIsNumberVariant(a, false) && CBIsNumberVariant(b, false) && CBValuesEqual(a, b);
}

struct CBUserDefaults::Private
{
    // Guards the fields from here to readError.
    mutable QMutex mutex;
    QString filePath;
    QVariantMap registered;
    QVariantMap stored;
    // Set when a stored value is written or removed, cleared by a load or a successful
    // synchronize. Registered defaults do not touch it, as they are not saved.
    bool dirty = false;
    QString readError;

    // Separate from `mutex`, so an observer may read and write the defaults while being told.
    mutable QMutex observersMutex;
    // Shared pointers let a call under way finish with its function alive even if the observer is
    // removed meanwhile.
    QMap<int, std::shared_ptr<const ChangeObserver>> observers;
    int lastToken = 0;

    // With `mutex` held.
    QVariant effective(const QString& key) const
    {
        auto it = stored.constFind(key);
        return it != stored.cend() ? it.value() : registered.value(key);
    }
};

CBUserDefaults& CBUserDefaults::standardUserDefaults()
{
    StandardInstance& standard = standardInstance();
    // Held through the construction below, so two threads asking at the same time get the same
    // object and the file is read once.
    QMutexLocker lock(&standard.mutex);
    if (!standard.instance) {
        QString path = standard.path;
        if (path.isEmpty())
            path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   + QStringLiteral("/Music Archivist/preferences.plist");
        standard.instance = std::make_unique<CBUserDefaults>(path);
    }
    standard.inUse = true;
    return *standard.instance;
}

void CBUserDefaults::setStandardFilePath(const QString& path)
{
    StandardInstance& standard = standardInstance();
    QMutexLocker lock(&standard.mutex);
    // The flag, not the existence of the object, decides: after a reset the object exists but may
    // still be moved to another file.
    if (standard.inUse) {
        // Values have been read from the current file; switching now would mix two sets.
        qWarning("CBUserDefaults: the standard user defaults are already in use; %s is ignored",
                 qUtf8Printable(path));
        return;
    }
    // Without an object, remembering the path is enough, as the first request loads it. An object
    // left by a reset has to be reloaded in place, because references to it may be held.
    standard.path = path;
    if (!standard.instance)
        return;
    CBUserDefaults* instance = standard.instance.get();
    // The order of locks is the standard mutex first, then the instance's own inside load. Taking
    // them the other way round elsewhere could deadlock.
    const QStringList changed = instance->load(path);
    // An observer may ask for the standard defaults, which takes this lock.
    lock.unlock();
    instance->tellChanged(changed);
}

void CBUserDefaults::resetStandardUserDefaults(const QString& path)
{
    StandardInstance& standard = standardInstance();
    QMutexLocker lock(&standard.mutex);
    standard.path = path;
    standard.inUse = false;
    if (!standard.instance)
        return;
    CBUserDefaults* instance = standard.instance.get();
    const QStringList changed = instance->load(path);
    lock.unlock();
    instance->tellChanged(changed);
}

CBUserDefaults::CBUserDefaults(const QString& filePath) : d(std::make_unique<Private>())
{
    // The list of changed keys is dropped, since no observer can have been added yet.
    load(filePath);
}

QStringList CBUserDefaults::load(const QString& filePath)
{
    QMutexLocker lock(&d->mutex);
    // What every key answered before, to tell the keys that answer otherwise now.
    QVariantMap before = d->registered;
    // Laying the stored values over the registered ones gives the same answers as effective, but
    // for the old state.
    for (auto it = d->stored.cbegin(); it != d->stored.cend(); ++it)
        before.insert(it.key(), it.value());
    // Compares with the state at the time it is called, so it has to run after the new values are
    // in place and with the mutex still held. With A=1 and B=2 before and a file holding B=2 and
    // C=3, it answers A and C.
    const auto changedKeys = [&] {
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!sameValue(it.value(), d->effective(it.key())))
                changed.append(it.key());
        for (auto it = d->stored.cbegin(); it != d->stored.cend(); ++it)
            if (!before.contains(it.key()))
                changed.append(it.key());
        return changed;
    };
    d->filePath = filePath;
    // Registered defaults go as well, so callers must register them again after a reset or a move.
    d->registered.clear();
    d->stored.clear();
    // With nothing dirty, synchronize leaves the file alone until a value is set or removed. A
    // file that could not be read therefore survives a session without changes.
    d->dirty = false;
    d->readError.clear();
    // exists follows links and is false for a link whose target is missing. The second test sends
    // such a link on to the read instead of treating it as no file at all.
    if (!QFileInfo::exists(filePath) && !QFileInfo(filePath).isSymLink())
        return changedKeys();
    // A file we cannot read stays as it is: only the next successful synchronize replaces it.
    QString error;
    const std::optional<QVariant> root = CBPropertyList::readFile(filePath, &error);
    if (!root) {
        d->readError = error.endsWith(QLatin1Char('.')) ? error : error + QLatin1Char('.');
        qWarning("CBUserDefaults: the preferences cannot be read: %s", qUtf8Printable(error));
        return changedKeys();
    }
    if (root->metaType().id() != QMetaType::QVariantMap) {
        d->readError = QStringLiteral("%1 holds no dictionary.").arg(filePath);
        qWarning("CBUserDefaults: the preferences in %s are not a dictionary; they are ignored",
                 qUtf8Printable(filePath));
        return changedKeys();
    }
    d->stored = root->toMap();
    return changedKeys();
}

CBUserDefaults::~CBUserDefaults() = default;

void CBUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changed;
    {
        QMutexLocker lock(&d->mutex);
        // Merges into what is registered: a key given again takes the newer value, and other keys
        // stay.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            // A stored value hides the registered one: nothing changes for that key.
            if (!d->stored.contains(it.key()) && !sameValue(d->registered.value(it.key()), it.value()))
                changed.append(it.key());
            d->registered.insert(it.key(), it.value());
        }
    }
    tellChanged(changed);
}

bool CBUserDefaults::registerDefaultsFromFile(const QString& path)
{
    QString error;
    const std::optional<QVariant> root = CBPropertyList::readFile(path, &error);
    if (!root) {
        qWarning("CBUserDefaults: the defaults cannot be read: %s", qUtf8Printable(error));
        return false;
    }
    // Checked before anything is registered, so a failure leaves the existing defaults as they
    // were.
    if (root->metaType().id() != QMetaType::QVariantMap) {
        qWarning("CBUserDefaults: the defaults in %s are not a dictionary", qUtf8Printable(path));
        return false;
    }
    registerDefaults(root->toMap());
    return true;
}

QVariant CBUserDefaults::objectForKey(const QString& key) const
{
    // The value is copied out under the lock, and the typed getters convert their copy after it is
    // released. A key found in neither layer gives an invalid QVariant, which they turn into an
    // empty or zero result.
    QMutexLocker lock(&d->mutex);
    auto it = d->stored.constFind(key);
    if (it != d->stored.cend())
        return it.value();
    return d->registered.value(key);
}

void CBUserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (value.isValid() && !value.isNull()) {
        // Kept as a read back from the file would give it, so that nothing changes across a restart,
        // and refused now rather than failing every later synchronize.
        QString error;
        const std::optional<QVariant> stored = CBPropertyList::canonical(value, &error);
        if (!stored) {
            qWarning("CBUserDefaults: the value for %s is not stored: %s", qUtf8Printable(key),
                     qUtf8Printable(error));
            return;
        }
        bool changed = false;
        {
            QMutexLocker lock(&d->mutex);
            auto it = d->stored.constFind(key);
            // Stricter than sameValue: a different number type still replaces the stored value and
            // is saved, even if observers hear nothing of it.
            if (it != d->stored.cend() && it.value().metaType() == stored->metaType() && it.value() == *stored)
                return;
            // Has to be worked out before the insert, after which effective would answer the new
            // value. Storing 5 over a registered 5 marks the file dirty but tells nobody.
            changed = !sameValue(d->effective(key), *stored);
            d->stored.insert(key, *stored);
            d->dirty = true;
        }
        if (changed)
            tellChanged({key});
        return;
    }
    removeObjectForKey(key);
}

void CBUserDefaults::removeObjectForKey(const QString& key)
{
    bool changed = false;
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->stored.constFind(key);
        if (it == d->stored.cend())
            return;
        // Compared before the erase, which invalidates the iterator. Removing a stored 3 that hid
        // a registered 3 is not a change to observers.
        changed = !sameValue(it.value(), d->registered.value(key));
        d->stored.erase(it);
        d->dirty = true;
    }
    if (changed)
        tellChanged({key});
}

QString CBUserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        // QVariant would write a bool as "true" or "false"; "1" and "0" read back correctly
        // through the number getters too.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back to the same double, so 0.1 gives "0.1" without
        // trailing noise.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return CBIsNumberVariant(value) ? value.toString() : QString();
    }
}

bool CBUserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (isString(value))
        return stringBool(value.toString());
    // Tested as a double because an integer conversion would round 0.4 to 0 and answer false.
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return value.toDouble() != 0;
    return CBIsNumberVariant(value) && value.toLongLong() != 0;
}

qlonglong CBUserDefaults::integerForKey(const QString& key) const
{
    return integerValue(objectForKey(key));
}

qlonglong CBUserDefaults::integerValue(const QVariant& value)
{
    if (isString(value))
        return leadingInteger(value.toString());
    // QVariant's own conversion rounds, giving 3 for 2.7; this path truncates to 2, in line with
    // how the text "2.7" is read.
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return doubleToInteger(value.toDouble());
    return CBIsNumberVariant(value) ? value.toLongLong() : 0;
}

double CBUserDefaults::doubleForKey(const QString& key) const
{
    return doubleValue(objectForKey(key));
}

double CBUserDefaults::doubleValue(const QVariant& value)
{
    if (isString(value))
        return leadingDouble(value.toString());
    return CBIsNumberVariant(value) ? value.toDouble() : 0;
}

QVariantList CBUserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    const int type = value.metaType().id();
    // Other types give an empty list, so a caller cannot tell a wrong type from a missing key.
    return type == QMetaType::QVariantList || type == QMetaType::QStringList ? value.toList() : QVariantList();
}

QVariantMap CBUserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash ? value.toMap() : QVariantMap();
}

bool CBUserDefaults::synchronize()
{
    QMutexLocker lock(&d->mutex);
    // Without pending changes no file is written, nor created if it does not exist yet.
    if (!d->dirty)
        return true;
    QString error;
    // The mutex stays held during the write, so no change can slip in between saving and clearing
    // the flag. On failure the flag stays set and the next call tries again.
    if (!CBPropertyList::writeFile(d->filePath, d->stored, &error)) {
        qWarning("CBUserDefaults: the preferences cannot be written: %s", qUtf8Printable(error));
        return false;
    }
    d->dirty = false;
    return true;
}

QString CBUserDefaults::filePath() const
{
    QMutexLocker lock(&d->mutex);
    return d->filePath;
}

QString CBUserDefaults::readError() const
{
    QMutexLocker lock(&d->mutex);
    return d->readError;
}

int CBUserDefaults::addChangeObserver(ChangeObserver observer)
{
    QMutexLocker lock(&d->observersMutex);
    // Tokens count up from 1 and are not reused, so an old token cannot remove a later observer.
    const int token = ++d->lastToken;
    d->observers.insert(token, std::make_shared<const ChangeObserver>(std::move(observer)));
    return token;
}

void CBUserDefaults::removeChangeObserver(int token)
{
    // Does not wait for a call already running on another thread, so what the observer uses must
    // outlive that call.
    QMutexLocker lock(&d->observersMutex);
    d->observers.remove(token);
}

void CBUserDefaults::tellChanged(const QStringList& keys) const
{
    // Must be entered without the values' mutex: observers may call objectForKey, and locking a
    // QMutex twice on one thread deadlocks.
    if (keys.isEmpty())
        return;
    for (const QString& key : keys) {
        // Taken anew for each key: an observer removed while being told hears no more.
        QList<int> tokens;
        {
            QMutexLocker lock(&d->observersMutex);
            // The map is ordered by token, so observers are told in the order they were added. One
            // added during a call is first told of the next key.
            tokens = d->observers.keys();
        }
        for (int token : tokens) {
            std::shared_ptr<const ChangeObserver> observer;
            {
                // Looked up again just before the call, as an earlier observer may have removed
                // this one. The lock ends before the call, so an observer can add or remove
                // observers itself.
                QMutexLocker lock(&d->observersMutex);
                observer = d->observers.value(token);
            }
            if (observer && *observer)
                (*observer)(key);
        }
    }
}
