/*
 * Reads a property list into a map once; from then on reads are answered from the map, and each
 * accepted change rewrites the whole file. One mutex covers both the map and the write.
 */
#include "scanners/CBSettingsManager.h"

#include "foundation/CBDebugger.h"
#include "foundation/NSFileManagerAdditions.h"
#include "platform/CBPropertyList.h"

#include <QDir>
#include <QMutexLocker>

CBSettingsManager* CBSettingsManager::sharedSettingsManager()
{
    // A function-local static: made once, under the compiler's lock, whichever thread asks first.
    static CBSettingsManager* const shared = new CBSettingsManager(settingsFilePath());
    return shared;
}

QString CBSettingsManager::settingsFilePath()
{
    const QString folder = NSFileManagerAdditions::applicationSupportDirectory();
    if (folder.isEmpty()) {
        CBDebugLog(QStringLiteral("Unable to find or create application support directory:\n%1").arg(folder));
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("settings.plist"));
}

CBSettingsManager::CBSettingsManager(const QString& path)
    : m_path(path)
{
    CBDebugLog(QStringLiteral("Loading settings from file"));
    if (m_path.isEmpty())
        return;
    const std::optional<QVariant> read = CBPropertyList::readFile(m_path);
    // A file whose root is not a dictionary is ignored and the settings start empty.
    if (read && read->typeId() == QMetaType::QVariantMap)
        m_dictionary = read->toMap();
}

QVariant CBSettingsManager::getObjectForKey(const QString& key) const
{
    const QMutexLocker locker(&m_lock);
    return m_dictionary.value(key);
}

bool CBSettingsManager::setObject(const QVariant& value, const QString& key)
{
    if (key.isEmpty())
        return false;
    const QMutexLocker locker(&m_lock);
    // A null value is not stored, so a removed key and one that was never set read the same.
    if (value.isNull())
        m_dictionary.remove(key);
    else
        m_dictionary.insert(key, value);
    // Written under the lock, so two changes reach the file in the order they reached the map. A
    // failed write answers false, but the map keeps the change for this run.
    const bool saved = !m_path.isEmpty() && CBPropertyList::writeFile(m_path, m_dictionary);
    CBDebugLog(saved ? QStringLiteral("Preferences saved") : QStringLiteral("Preferences not saved!"));
    return saved;
}

QVariantMap CBSettingsManager::dictionary() const
{
    const QMutexLocker locker(&m_lock);
    return m_dictionary;
}
