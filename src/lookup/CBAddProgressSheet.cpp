/*
 * Builds two label-and-bar pairs and a Stop button, and turns fractions into whole bar steps and
 * back. It holds no progress apart from what the widgets show, and it connects nothing to Stop:
 * whoever owns the sheet does that through stopButton.
 */
#include "lookup/CBAddProgressSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Bars count in thousandths: fine enough for a step's download, whole at 1.0.
constexpr int kBarSteps = 1000;

// Clamps first, so a fraction outside 0..1 shows an empty or full bar. Adding 0.5 before the cut
// to int rounds to the nearest step: 0.3337 gives 333.7, then 334.2, then 334.
int barValue(double fraction)
{
    return int(qBound(0.0, fraction, 1.0) * kBarSteps + 0.5);
}

QProgressBar* makeBar(const char* name, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, kBarSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QLabel* makeLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("Idle"), parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(360);
    return label;
}

} // namespace

CBAddProgressSheet::CBAddProgressSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("progressView"));
    setWindowTitle(QStringLiteral("Adding"));
    m_oneItemValue = makeLabel("oneItemValue", this);
    m_oneItemProgress = makeBar("oneItemProgress", this);
    m_allItemsValue = makeLabel("allItemsValue", this);
    m_allItemsProgress = makeBar("allItemsProgress", this);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press Stop.
    m_stop->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_oneItemValue);
    layout->addWidget(m_oneItemProgress);
    layout->addSpacing(8);
    layout->addWidget(m_allItemsValue);
    layout->addWidget(m_allItemsProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);
}

void CBAddProgressSheet::setOneItemValue(const QString& text)
{
    m_oneItemValue->setText(text);
}

void CBAddProgressSheet::setAllItemsValue(const QString& text)
{
    m_allItemsValue->setText(text);
}

void CBAddProgressSheet::setOneItemProgress(double fraction)
{
    m_oneItemProgress->setValue(barValue(fraction));
}

void CBAddProgressSheet::setAllItemsProgress(double fraction)
{
    m_allItemsProgress->setValue(barValue(fraction));
}

double CBAddProgressSheet::oneItemBar() const
{
    return double(m_oneItemProgress->value()) / kBarSteps;
}

double CBAddProgressSheet::allItemsBar() const
{
    return double(m_allItemsProgress->value()) / kBarSteps;
}
