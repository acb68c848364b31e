#include "shell/CBXMLImportProgressSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kBarSteps = 1000;
// More characters than any sheet is wide: only these are measured for the eliding.
constexpr qsizetype kMeasuredMessageLength = 500;
} // namespace

CBXMLImportProgressSheet::CBXMLImportProgressSheet(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Sheet)
    , m_bar(new QProgressBar(this))
    , m_message(new QLabel(this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Import XML"));
    setWindowModality(mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addWidget(m_message);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void CBXMLImportProgressSheet::setProgress(const QVariantMap& progress)
{
    if (progress.value(QStringLiteral("indeterminate")).toBool()) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, kBarSteps);
        const double percent = std::clamp(progress.value(QStringLiteral("progress")).toDouble(), 0.0, 100.0);
        m_bar->setValue(int(percent * kBarSteps / 100.0));
    }
    // One line no wider than the sheet: a long title (a text import's line may hold a megabyte)
    // would widen the sheet across the screen, and laying it out would stall it.
    QString message = progress.value(QStringLiteral("message")).toString();
    if (message.size() > kMeasuredMessageLength)
        message = message.first(kMeasuredMessageLength) + u'\u2026';
    const int width = std::max(m_bar->minimumWidth(), m_message->width());
    m_message->setText(m_message->fontMetrics().elidedText(message, Qt::ElideRight, width));
}

void CBXMLImportProgressSheet::reject()
{
    // The document ends the sheet itself; a second click finds it gone.
    if (m_cancel)
        m_cancel();
}
