/*
 * Lays out the dialog and ties the report button to the disc ID field: a change of the text runs
 * updateReportButton, which looks at that text alone. The field is read-only to the user, so its
 * text comes from code using the accessor. Clicks are not connected here; the owner connects both
 * buttons and ends the sheet.
 */
#include "lookup/CBMissingCDPanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CBMissingCDPanel::CBMissingCDPanel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("barcodeSubmissionPanel"));
    setWindowTitle(QStringLiteral("Missing CD"));

    m_titleMessage = new QLabel(this);
    m_titleMessage->setObjectName(QStringLiteral("titleMessage"));
    m_titleMessage->setWordWrap(true);
    QFont bold = m_titleMessage->font();
    bold.setBold(true);
    m_titleMessage->setFont(bold);

    m_submissionInstructions = new QLabel(this);
    m_submissionInstructions->setObjectName(QStringLiteral("submissionInstructions"));
    m_submissionInstructions->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow column; the minimum keeps the lines readable.
    m_submissionInstructions->setMinimumWidth(420);

    // Filled when the CD is read while the panel is up; typing an ID would report no TOC.
    m_cdidSubmitTextField = new QLineEdit(this);
    m_cdidSubmitTextField->setObjectName(QStringLiteral("cdidSubmitTextField"));
    m_cdidSubmitTextField->setReadOnly(true);
    m_cdidSubmitTextField->setPlaceholderText(QStringLiteral("Insert the CD to read its disc ID"));

    m_submissionCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_submissionCancelButton->setObjectName(QStringLiteral("submissionCancelButton"));
    // Keeps Return with the report button even when Cancel has the focus.
    m_submissionCancelButton->setAutoDefault(false);
    m_submissionButton = new QPushButton(QStringLiteral("Report To Atlas"), this);
    m_submissionButton->setObjectName(QStringLiteral("submissionButton"));
    m_submissionButton->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Disc ID:"), m_cdidSubmitTextField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_submissionCancelButton);
    buttons->addWidget(m_submissionButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleMessage);
    layout->addSpacing(6);
    layout->addWidget(m_submissionInstructions);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_cdidSubmitTextField, &QLineEdit::textChanged, this, [this] { updateReportButton(); });
    // The field starts empty and has sent no change yet, so without this call the button would
    // start enabled.
    updateReportButton();
}

void CBMissingCDPanel::updateReportButton()
{
    // Only emptiness counts; the form of the ID is not checked.
    m_submissionButton->setEnabled(!m_cdidSubmitTextField->text().isEmpty());
}
