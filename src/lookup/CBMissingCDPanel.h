#pragma once

// The panel that offers to report a CD the online database does not know: a headline, the
// instructions, the disc ID of the CD read while it is up, and the report and cancel buttons.
// The report button is enabled while the disc ID field is not empty. Each widget's objectName is
// its outlet name. The music search controller owns it and runs it as a sheet on the add window.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class CBMissingCDPanel : public QDialog
{
public:
    explicit CBMissingCDPanel(QWidget* parent = nullptr);

    QLabel* titleMessage() const { return m_titleMessage; }
    QLabel* submissionInstructions() const { return m_submissionInstructions; }
    QLineEdit* cdidSubmitTextField() const { return m_cdidSubmitTextField; }
    QPushButton* submissionButton() const { return m_submissionButton; }
    QPushButton* submissionCancelButton() const { return m_submissionCancelButton; }

private:
    void updateReportButton();

    QLabel* m_titleMessage;
    QLabel* m_submissionInstructions;
    QLineEdit* m_cdidSubmitTextField;
    QPushButton* m_submissionButton;
    QPushButton* m_submissionCancelButton;
};
