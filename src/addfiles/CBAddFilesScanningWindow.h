#pragma once

// The progress window of a scan, and of adding many albums: what is being done (two lines), how
// far it is (a bar) and Cancel. It shows what it is given; the controller feeds it from the scan's
// worker thread, and from its own steps while albums are added.

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class CBAddFilesScanningWindow : public QDialog
{
public:
    explicit CBAddFilesScanningWindow(QWidget* parent = nullptr);

    // The upper line (what is being done), the lower one (the entry) and the bar (0..1), hidden
    // when there is nothing to count.
    void showProgress(const QString& upper, const QString& lower, double value, bool barShown = true);
    QString upperText() const;
    QString lowerText() const;
    double progressValue() const;

    // Run when the person presses Cancel (or closes the window).
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }

    QLabel* loadingDescriptionLabel() const { return m_loadingDescriptionLabel; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void reject() override;

private:
    QLabel* m_loadingDescriptionLabel;
    QLabel* m_loadingLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_cancelButton;
    std::function<void()> m_cancelHandler;
};
