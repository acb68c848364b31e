#include "settings/CBPreferences2ControllerBase.h"

#include "lookup/CBAddUpdateWindowController.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBPrefItem.h"
#include "shell/CBPrefView.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

CB_REGISTER_CLASS(CBPreferences2ControllerBase, CBWindowController)
{
}

struct CBPreferences2ControllerBase::Components
{
};

CBPreferences2ControllerBase::CBPreferences2ControllerBase() = default;
CBPreferences2ControllerBase::~CBPreferences2ControllerBase() = default;

QString CBPreferences2ControllerBase::onlineSearchLabel(const QString& collectibleName)
{
    return QStringLiteral("Add / Update %1s Automatically").arg(collectibleName);
}
QString CBPreferences2ControllerBase::collectibleName() { return QStringLiteral("Item"); }
void CBPreferences2ControllerBase::showOnlineSearch() {}
void CBPreferences2ControllerBase::showAutoCapitalization() {}
void CBPreferences2ControllerBase::showRecognizedArticles() {}
void CBPreferences2ControllerBase::showFolders() {}
bool CBPreferences2ControllerBase::selectItem(const CBPrefItem*) { return false; }
bool CBPreferences2ControllerBase::selectPageWithLabel(const QString&) { return false; }
void CBPreferences2ControllerBase::addAdditionalMetadata() {}
void CBPreferences2ControllerBase::buildScreen() {}
QWidget* CBPreferences2ControllerBase::embeddedViewNamed(const QString&) { return nullptr; }
int CBPreferences2ControllerBase::createControlWithMetadata(const _CBPrefMetadata&, int) { return 0; }
void CBPreferences2ControllerBase::bindControl(QWidget*, const QString&, const QString&, bool) {}
void CBPreferences2ControllerBase::bindControlValue(QWidget*, const QString&, bool) {}
void CBPreferences2ControllerBase::bindControlSelectedTag(QWidget*, const QString&, bool) {}
void CBPreferences2ControllerBase::bindControlSelectedValue(QWidget*, const QString&, bool) {}
bool CBPreferences2ControllerBase::isUserDefaultsKeyPath(const QString& keyPath)
{
    return keyPath.startsWith(QLatin1String("kPref")) || keyPath.startsWith(QLatin1String("kSearchPref"));
}
QList<_CBPrefMetadata> CBPreferences2ControllerBase::baseRows(const QString&) { return {}; }
CBPrefItem* CBPreferences2ControllerBase::itemWithID(const QString&) const { return nullptr; }
void CBPreferences2ControllerBase::doubleClick(const QModelIndex&) {}
QGroupBox* CBPreferences2ControllerBase::currentBoxToAddStuff() const { return m_currentBoxToAddStuff; }
bool CBPreferences2ControllerBase::rebuildPending() const { return false; }
void CBPreferences2ControllerBase::flushPendingRebuild() {}
QTreeView* CBPreferences2ControllerBase::prefMenu() const { return m_prefMenu; }
CBPrefView* CBPreferences2ControllerBase::screen() const { return m_screen; }
QLabel* CBPreferences2ControllerBase::screenLabel() const { return m_screenLabel; }
QWidget* CBPreferences2ControllerBase::sortTitleView() const { return m_sortTitleView; }
QWidget* CBPreferences2ControllerBase::capitalizationView() const { return m_capitalizationView; }
QWidget* CBPreferences2ControllerBase::updateView() const { return nullptr; }
QWidget* CBPreferences2ControllerBase::pelloView() const { return m_pelloView; }
QLineEdit* CBPreferences2ControllerBase::sortTitleInput() const { return m_sortTitleInput; }
QTableView* CBPreferences2ControllerBase::sortTitleTable() const { return m_sortTitleTable; }
QLineEdit* CBPreferences2ControllerBase::capitalizationExceptionInput() const { return m_capitalizationExceptionInput; }
QTableView* CBPreferences2ControllerBase::capitalizationTable() const { return m_capitalizationTable; }
QAbstractButton* CBPreferences2ControllerBase::autoCapAutoLabel() const { return m_autoCapAutoLabel; }
QAbstractButton* CBPreferences2ControllerBase::autoCapTypeLabel() const { return m_autoCapTypeLabel; }
bool CBPreferences2ControllerBase::autoIncrementIndexNumber() const { return false; }
void CBPreferences2ControllerBase::setAutoIncrementIndexNumber(bool) {}
int CBPreferences2ControllerBase::currentIndexNumber() const { return 0; }
void CBPreferences2ControllerBase::setCurrentIndexNumber(int) {}
int CBPreferences2ControllerBase::loansNrDays() const { return 0; }
void CBPreferences2ControllerBase::setLoansNrDays(int) {}
CBUserDefaults& CBPreferences2ControllerBase::preferencesDictionary() const { return CBUserDefaults::standardUserDefaults(); }
void CBPreferences2ControllerBase::addSortTitle() {}
void CBPreferences2ControllerBase::addCapitalizationException() {}
void CBPreferences2ControllerBase::browseForFile(QObject*) {}
void CBPreferences2ControllerBase::browseForFolder(int) {}
void CBPreferences2ControllerBase::openTAVPelloSettings() {}
bool CBPreferences2ControllerBase::canOpenTAVPelloSettings() { return false; }
void CBPreferences2ControllerBase::openAddUpdateSettings() {}
void CBPreferences2ControllerBase::sendNotificationReloadTransients() {}
void CBPreferences2ControllerBase::windowDidLoad() { awakeFromNib(); }
void CBPreferences2ControllerBase::awakeFromNib() {}
void CBPreferences2ControllerBase::sendRowAction(const QString&, QObject*) {}
