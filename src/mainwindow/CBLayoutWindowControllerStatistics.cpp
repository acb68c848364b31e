// The statistics pane: a pie and a bar chart of how the items spread over the values of one
// field, counted from a one-level folder tree built for that field alone.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBGraphBarView.h"
#include "mainwindow/CBGraphPieView.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplicationDelegate.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The pie's slices (the last one "Others" when there are more values) and the bars.
constexpr int kPieSlices = 15;
constexpr int kBars = 150;

CBApplicationDelegate* statisticsAppDelegate()
{
    return CBMainWindowSupport::applicationDelegate();
}

} // namespace

// Puts the two chart widgets into the placeholder views and the chooser row above them.
// statisticsPieChart doubles as the mark that the pane is built, so a second call neither adds
// widgets nor connects the buttons twice.
void CBLayoutWindowController::setupStatisticsPane()
{
    QWidget* pane = statisticsChartPieView ? statisticsChartPieView->parentWidget() : nullptr;
    if (!pane || statisticsPieChart)
        return;
    // The charts draw white on a dark ground.
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, QColor(0x33, 0x36, 0x3b));
    palette.setColor(QPalette::WindowText, Qt::white);
    pane->setPalette(palette);

    auto* pieLayout = new QVBoxLayout(statisticsChartPieView);
    pieLayout->setContentsMargins(0, 0, 0, 0);
    statisticsPieChart = new CBGraphPieView(statisticsChartPieView);
    statisticsPieChart->setObjectName(QStringLiteral("statisticsPieChart"));
    pieLayout->addWidget(statisticsPieChart);

    auto* barLayout = new QVBoxLayout(statisticsChartBarView);
    barLayout->setContentsMargins(0, 0, 0, 0);
    statisticsBarChart = new CBGraphBarView();
    statisticsBarChart->setObjectName(QStringLiteral("statisticsBarChart"));
    QScrollArea* scroll = CBGraphBarView::inScrollArea(statisticsBarChart, statisticsChartBarView);
    scroll->setFrameShape(QFrame::NoFrame);
    // Neither the scroll area nor its viewport paints a ground of its own, so the pane's dark
    // colour shows behind the bars.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    barLayout->addWidget(scroll);

    // Chooser, title and order above the charts.
    if (auto* layout = qobject_cast<QBoxLayout*>(pane->layout())) {
        // A widget sits in one layout at a time, so the button leaves the pane's layout before it
        // joins the row.
        layout->removeWidget(statisticsFolderButton);
        auto* row = new QHBoxLayout();
        row->addWidget(statisticsFolderButton);
        statisticsTitleField = new QLabel(pane);
        statisticsTitleField->setObjectName(QStringLiteral("statisticsTitleField"));
        QFont font = statisticsTitleField->font();
        font.setBold(true);
        statisticsTitleField->setFont(font);
        statisticsTitleField->setAlignment(Qt::AlignCenter);
        // The stretch of 1 gives the title the spare width and pushes the order chooser to the
        // right edge.
        row->addWidget(statisticsTitleField, 1);
        statisticsSortButton = new QComboBox(pane);
        statisticsSortButton->setObjectName(QStringLiteral("statisticsSortButton"));
        statisticsSortButton->addItems({QStringLiteral("By Count"), QStringLiteral("By Name")});
        statisticsSortButton->setCurrentIndex(m_statisticsGraphSort == 0 ? 0 : 1);
        row->addWidget(statisticsSortButton);
        layout->insertLayout(0, row);
        // activated comes from the user's choice and not from setCurrentIndex, so
        // setStatisticsGraphSort can set the index without being called again.
        QObject::connect(statisticsSortButton, &QComboBox::activated, statisticsSortButton,
                         [this](int index) { CBRunGuarded("statistics order", [&] { setStatisticsGraphSort(index); }); });
    }
    // clicked arrives after a checkable button has changed state, so both handlers read the new
    // state from the button itself.
    QObject::connect(lockStatisticsButton, &QPushButton::clicked, lockStatisticsButton,
                     [this] { CBRunGuarded("statistics lock", [this] { lockStatisticsDidClick(); }); });
    QObject::connect(autoSwitchStatisticsButton, &QPushButton::clicked, autoSwitchStatisticsButton,
                     [this] { CBRunGuarded("statistics switch", [this] { lockDetailViewDidClick(); }); });
}

// ---- Charting ----

void CBLayoutWindowController::buildStatistics()
{
    // Returns before the spinner starts, so a missing delegate leaves no spinner running.
    CBApplicationDelegate* delegate = statisticsAppDelegate();
    if (!delegate)
        return;
    startLoadingSpinner();
    // The chart follows the first level of the current folder structure: with genre above artist
    // it counts genres. Without a structure the delegate's default key is taken.
    QString key;
    if (orderedFolder && !orderedFolder->folderStructure().isEmpty())
        key = orderedFolder->folderStructure().first();
    else
        key = delegate->defaultStatisticsFolderKey();
    const _CBFolderMetadata record = delegate->folderMetadataForKey(key);
    // updateStatisticsWithFolderKey empties statisticsFolder when it is done, so a folder here
    // means a count is still under way and no second one is started.
    if (!record.metadataKey.isEmpty() && !statisticsFolder) {
        const _CBFieldNameMetadata names = delegate->fieldNameMetadataForMetaDataKey(record.metadataKey);
        // Either form will do, since the method looks its key up as a field name first and as a
        // metadata key second.
        updateStatisticsWithFolderKey(CBFieldNameMetadataIsNull(names) ? record.metadataKey : names.fieldName);
    }
    stopLoadingSpinner();
}

// Turns the key into three things: folderKey for the tree to count, fieldName for the title, and
// statisticsKey, which is remembered. It then builds the tree, hands its counts to both charts and
// lets the tree go.
void CBLayoutWindowController::updateStatisticsWithFolderKey(const QString& key)
{
    CBApplicationDelegate* delegate = statisticsAppDelegate();
    if (!delegate)
        return;
    const QString defaultKey = delegate->defaultStatisticsFolderKey();
    QString folderKey;
    QString fieldName;
    // A locked pane ignores the key it is given and counts its remembered field again. If nothing
    // has been charted yet there is no field to hold on to, and the key is used in spite of the
    // lock.
    if (m_lockStatisticsView && !statisticsKey.isEmpty()) {
        folderKey = fieldName = statisticsKey;
    } else if (key.isEmpty()) {
        folderKey = fieldName = defaultKey;
        statisticsKey = folderKey;
    } else {
        fieldName = key;
        QString metaKey = key;
        if (metaKey.contains(QLatin1String("dfUDFxUDFx"))) {
            // A user-defined field's pick-list key.
            metaKey.replace(QLatin1String("dfUDFxUDFx"), QLatin1String("UDFxUDFx"));
            // Without a document state or a matching field, the title shows the key as it was
            // passed in.
            const CBDocumentState* state = delegate->mainDocumentState();
            if (const CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(metaKey) : nullptr)
                fieldName = field->FieldName();
        } else {
            _CBFieldNameMetadata names = delegate->fieldNameMetadataForFieldName(key);
            if (CBFieldNameMetadataIsNull(names))
                names = delegate->fieldNameMetadataForMetaDataKey(key);
            if (!CBFieldNameMetadataIsNull(names)) {
                metaKey = names.columnKey;
                fieldName = names.fieldName;
            }
        }
        // "dfGenre" becomes "Genre" here. A user-defined pick-list key such as "dfUDFxUDFx3" has
        // already become "UDFxUDFx3" above and passes unchanged.
        if (metaKey.startsWith(QLatin1String("df")))
            metaKey = metaKey.mid(2);
        const _CBTableColumnMetadata column = delegate->tableColumnMetadataForKey(metaKey);
        // A column without a header falls back to the default folder.
        folderKey = column.columnHeader.isEmpty() ? defaultKey : column.columnHeader;
        // Remembered so that a change of order or a locked pane can chart the same field again.
        statisticsKey = folderKey;
    }
    setStatisticsGraphTitle(QStringLiteral("%1 by %2").arg(delegate->currentCollectiblesName(), fieldName));

    // The old tree is released before the new one is built, so the two are not held at once.
    statisticsFolder.reset();
    statisticsFolder = getOrderedFolder(QStringList{folderKey}, false, true);
    // Order 0 sorts by count with the largest first, so the pie's own slices are the biggest
    // values and the small ones are left for the rest. Any other order sorts by name, ascending.
    const bool byCount = m_statisticsGraphSort == 0;
    const QString sortKey = byCount ? QStringLiteral("folderCount") : QStringLiteral("folderSortName");
    const bool ascending = !byCount;

    const std::optional<QVariantMap> pie =
        statisticsFolder ? statisticsFolder->statisticsForMaxItem(kPieSlices, sortKey, ascending, true) : std::nullopt;
    if (pie) {
        setStatisticsPieTexts(pie->value(QStringLiteral("texts")).toList());
        setStatisticsPieValues(pie->value(QStringLiteral("values")).toList());
        // Called after both lists are in, because texts and values are set separately and the
        // drawing needs the pair.
        if (statisticsPieChart)
            statisticsPieChart->generateDrawingInformation();
    }
    const std::optional<QVariantMap> bars =
        statisticsFolder ? statisticsFolder->statisticsForMaxItem(kBars, sortKey, ascending, false) : std::nullopt;
    if (bars) {
        setStatisticsBarTexts(bars->value(QStringLiteral("textsOnly")).toList());
        setStatisticsBarValues(bars->value(QStringLiteral("values")).toList());
    } else {
        // A field without values: an empty pie and one empty bar.
        setStatisticsPieTexts({});
        setStatisticsPieValues({});
        setStatisticsBarTexts({QString()});
        setStatisticsBarValues({0});
        if (statisticsPieChart)
            statisticsPieChart->generateDrawingInformation();
    }
    if (statisticsBarChart)
        statisticsBarChart->generateDrawingInformation();
    // The charts have their lists by now, so the tree is no longer needed. Emptying the pointer
    // also lets buildStatistics start the next count.
    statisticsFolder.reset();
    if (statisticsPieChart)
        statisticsPieChart->update();
    if (statisticsBarChart)
        statisticsBarChart->update();
}

// ---- Order, lock and automatic switch ----

void CBLayoutWindowController::setStatisticsGraphSort(int sort)
{
    if (sort == m_statisticsGraphSort)
        return;
    m_statisticsGraphSort = sort;
    if (statisticsSortButton)
        statisticsSortButton->setCurrentIndex(sort == 0 ? 0 : 1);
    // Counts the remembered field again in the new order. If none has been charted yet the key is
    // empty and the default field is taken.
    updateStatisticsWithFolderKey(statisticsKey);
}

void CBLayoutWindowController::setLockStatisticsView(bool lock)
{
    // An unchanged value returns here, so the preference is written only on a real change.
    if (lock == m_lockStatisticsView)
        return;
    m_lockStatisticsView = lock;
    // setChecked does not emit clicked, so the button's handler is not called again from here.
    if (lockStatisticsButton)
        lockStatisticsButton->setChecked(lock);
    CBMainWindowSupport::setApplicationPreference(lock, kPreferencesLockStatisticsView, m_document);
}

void CBLayoutWindowController::setAutoSwitchStatisticsView(bool autoSwitch)
{
    if (autoSwitch == m_autoSwitchStatisticsView)
        return;
    m_autoSwitchStatisticsView = autoSwitch;
    // The button is on while the pane stays as chosen.
    if (autoSwitchStatisticsButton)
        autoSwitchStatisticsButton->setChecked(!autoSwitch);
    CBMainWindowSupport::setApplicationPreference(autoSwitch, kPreferencesAutoSwitchStatisticsView, m_document);
}

void CBLayoutWindowController::lockStatisticsDidClick()
{
    // A missing button counts as unlocked.
    setLockStatisticsView(lockStatisticsButton && lockStatisticsButton->isChecked());
}

void CBLayoutWindowController::lockDetailViewDidClick()
{
    // The button means the opposite of the setting: checked gives false, unchecked or missing
    // gives true.
    setAutoSwitchStatisticsView(!(autoSwitchStatisticsButton && autoSwitchStatisticsButton->isChecked()));
}

void CBLayoutWindowController::restoreStatisticsSettings()
{
    // The members are set directly instead of through the setters. Those would write the values
    // just read back to the preferences, and would return early, leaving the button untouched,
    // when the member already held the value.
    m_autoSwitchStatisticsView =
        CBMainWindowSupport::applicationPreference(kPreferencesAutoSwitchStatisticsView, m_document).toBool();
    m_lockStatisticsView = CBMainWindowSupport::applicationPreference(kPreferencesLockStatisticsView, m_document).toBool();
    if (autoSwitchStatisticsButton)
        autoSwitchStatisticsButton->setChecked(!m_autoSwitchStatisticsView);
    if (lockStatisticsButton)
        lockStatisticsButton->setChecked(m_lockStatisticsView);
}

// ---- The charts' lists ----

void CBLayoutWindowController::setStatisticsPieValues(const QVariantList& values)
{
    // This and the three setters below keep the list and pass it on without redrawing. The caller
    // must then call generateDrawingInformation and update, as updateStatisticsWithFolderKey does.
    m_statisticsPieValues = values;
    if (statisticsPieChart)
        statisticsPieChart->setSegmentValuesArray(values);
}

void CBLayoutWindowController::setStatisticsPieTexts(const QVariantList& texts)
{
    m_statisticsPieTexts = texts;
    if (statisticsPieChart)
        statisticsPieChart->setSegmentNamesArray(texts);
}

void CBLayoutWindowController::setStatisticsBarValues(const QVariantList& values)
{
    m_statisticsBarValues = values;
    if (statisticsBarChart)
        statisticsBarChart->setSegmentValuesArray(values);
}

void CBLayoutWindowController::setStatisticsBarTexts(const QVariantList& texts)
{
    m_statisticsBarTexts = texts;
    if (statisticsBarChart)
        statisticsBarChart->setSegmentNamesArray(texts);
}

void CBLayoutWindowController::setStatisticsGraphTitle(const QString& title)
{
    // Kept in a member as well, since the label exists only if the pane was built with a box
    // layout.
    m_statisticsGraphTitle = title;
    if (statisticsTitleField)
        statisticsTitleField->setText(title);
}
