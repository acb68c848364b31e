/*
 * Shows the progress of a long job as two lines of text, a bar and a Cancel button, and passes a
 * cancel on to its owner. The owner pushes each state in through showProgress() and sets the
 * handler that Cancel runs. Cancelling does not hide the window; that stays with the owner.
 */
#include "addfiles/CBAddFilesScanningWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The bar counts in thousandths: smooth enough, and whole numbers for QProgressBar.
constexpr int kAddFilesScanningBarSteps = 1000;
} // namespace

// Customised window hints ask for a title bar without a close button, leaving Cancel and Escape as
// the ways to stop.
CBAddFilesScanningWindow::CBAddFilesScanningWindow(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , m_loadingDescriptionLabel(new QLabel(this))
    , m_loadingLabel(new QLabel(this))
    , m_progressBar(new QProgressBar(this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("scanningWindow"));
    setWindowTitle(QStringLiteral("Scanning"));
    setWindowModality(Qt::ApplicationModal);
    m_loadingDescriptionLabel->setObjectName(QStringLiteral("loadingDescriptionLabel"));
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_progressBar->setObjectName(QStringLiteral("scanningProgress"));
    m_cancelButton->setObjectName(QStringLiteral("scanningCancelButton"));
    // A long path must not widen the window.
    m_loadingLabel->setMinimumWidth(420);
    m_loadingLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Plain text keeps a path holding characters such as < or & from being read as markup.
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_loadingDescriptionLabel->setTextFormat(Qt::PlainText);
    m_progressBar->setRange(0, kAddFilesScanningBarSteps);
    m_progressBar->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_loadingDescriptionLabel);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_loadingLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        // Disabled before the handler runs, so a second click cannot run it again; reject() tests
        // the same state.
        m_cancelButton->setEnabled(false);
        if (m_cancelHandler)
            m_cancelHandler();
    });
    // Measured after the layout is filled, as the height comes from its size hint.
    resize(480, sizeHint().height());
}

void CBAddFilesScanningWindow::showProgress(const QString& upper, const QString& lower, double value, bool barShown)
{
    m_loadingDescriptionLabel->setText(upper);
    m_loadingLabel->setText(lower);
    m_progressBar->setVisible(barShown);
    // Clamped, then cut to whole steps: 0.4567 gives 456, 1.7 gives 1000 and -0.2 gives 0.
    m_progressBar->setValue(int(qBound(0.0, value, 1.0) * kAddFilesScanningBarSteps));
}

QString CBAddFilesScanningWindow::upperText() const
{
    return m_loadingDescriptionLabel->text();
}

QString CBAddFilesScanningWindow::lowerText() const
{
    return m_loadingLabel->text();
}

double CBAddFilesScanningWindow::progressValue() const
{
    // The value comes back in whole steps, so 0.4567 shown reads as 0.456.
    return double(m_progressBar->value()) / kAddFilesScanningBarSteps;
}

// The base reject() is not called, so the dialog stays open. After a first cancel the button is
// disabled and further calls do nothing.
void CBAddFilesScanningWindow::reject()
{
    // Escape or the close box: the scan stops; the window goes when the scan has ended.
    if (m_cancelButton->isEnabled())
        m_cancelButton->click();
}
