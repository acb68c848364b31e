#pragma once

// The sheet over the main window while an XML collection file is imported: a bar, a message
// under it and Cancel. Window-modal: the main window waits, the import calls back meanwhile.

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class CBXMLImportProgressSheet : public QDialog
{
public:
    explicit CBXMLImportProgressSheet(QWidget* mainWindow);

    // A progress record: "indeterminate" shows activity whatever "progress" (0 to 100) says. A
    // message wider than the sheet is cut with an ellipsis.
    void setProgress(const QVariantMap& progress);
    void setCancelAction(std::function<void()> action) { m_cancel = std::move(action); }

    QProgressBar* progressIndicator() const { return m_bar; }
    QLabel* progressMessage() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    // Escape and the close box are Cancel.
    void reject() override;

private:
    QProgressBar* m_bar;
    QLabel* m_message;
    QPushButton* m_cancelButton;
    std::function<void()> m_cancel;
};
