/*
 * Builds one dialog in two variants, chosen by the kind, and leaves all values and decisions to
 * the screen. The fields write to the screen through bindings, and the buttons call the screen's
 * methods instead of closing the dialog. Only the local variant has a type popup; it follows the
 * screen through an observer that the destructor removes, so the screen must outlive the panel.
 */
#include "edit/CBLinkPanels.h"

#include "edit/CBEditItemWithOutletsBase.h"
#include "shell/CBWidgetBinding.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a binding that passes text on while it is typed instead of at the end of editing.
std::unique_ptr<CBBinding> continuous(CBObject* object, const QString& key)
{
    CBBindingOptions options;
    options.continuouslyUpdatesValue = true;
    return std::make_unique<CBBinding>(object, key, options);
}

} // namespace

CBLinkPanel::CBLinkPanel(CBEditItemWithOutletsBase* screen, Kind kind, QWidget* parent)
    : QDialog(parent)
    , m_screen(screen)
    , m_kind(kind)
{
    const bool local = kind == Kind::Local;
    setObjectName(local ? QStringLiteral("LocalLinkPanel") : QStringLiteral("OnlineLinkPanel"));
    setWindowTitle(local ? QStringLiteral("Local Link") : QStringLiteral("Online Link"));
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    if (local) {
        m_typePopUp = new QComboBox(this);
        m_typePopUp->setObjectName(QStringLiteral("linkTypePopUp"));
        const QStringList names = screen->localLinkTypes();
        const QList<int> numbers = screen->localLinkTypesID();
        // Stops at the shorter list: three names with two numbers give two entries. The number
        // travels as item data, so the popup's order is free to differ from the numbering.
        for (qsizetype i = 0; i < names.size() && i < numbers.size(); ++i)
            m_typePopUp->addItem(names.at(i), numbers.at(i));
        form->addRow(QStringLiteral("Type:"), m_typePopUp);
        // Qt emits activated only for a choice by the user, so setCurrentIndex in showTypeOfScreen
        // does not write back to the screen.
        connect(m_typePopUp, &QComboBox::activated, this, [this](int index) {
            m_screen->setLinkTypeID(m_typePopUp->itemData(index).toInt());
        });
        m_typeObservation = screen->addObserver(QStringLiteral("linkTypeID"), [this](CBObject*, const QString&) {
            showTypeOfScreen();
        });
        // Without this the popup would open on its first entry, whatever type the screen holds.
        showTypeOfScreen();
    }

    m_descriptionField = new QLineEdit(this);
    m_descriptionField->setObjectName(QStringLiteral("linkDescriptionField"));
    CBWidgetBinding::bindValue(m_descriptionField, continuous(screen, QStringLiteral("linkDescription")));
    form->addRow(QStringLiteral("Description:"), m_descriptionField);

    m_urlField = new QLineEdit(this);
    m_urlField->setObjectName(QStringLiteral("linkURLField"));
    CBWidgetBinding::bindValue(m_urlField, continuous(screen, QStringLiteral("linkURL")));
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(m_urlField, 1);
    auto* fetch = new QPushButton(local ? QStringLiteral("Browse…") : QStringLiteral("Paste"), this);
    fetch->setObjectName(local ? QStringLiteral("browseButton") : QStringLiteral("pasteButton"));
    // Push buttons in a dialog are auto-default, and a focused one would take Enter away from OK.
    fetch->setAutoDefault(false);
    urlRow->addWidget(fetch);
    form->addRow(local ? QStringLiteral("File:") : QStringLiteral("Address:"), urlRow);
    if (local)
        connect(fetch, &QPushButton::clicked, this, [this] { m_screen->browseForLocalLink(); });
    else
        connect(fetch, &QPushButton::clicked, this, [this] { m_screen->setLinkURLFromPasteboard(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    CBWidgetBinding::bindEnabled(ok, std::make_unique<CBBinding>(screen, QStringLiteral("linkPanelOKEnabled")));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { m_screen->cancelPanel(); });
    connect(ok, &QPushButton::clicked, this, [this] { m_screen->commitPanel(); });
}

CBLinkPanel::~CBLinkPanel()
{
    // Stays 0 in the online panel, which has no observer to remove.
    if (m_typeObservation)
        m_screen->removeObserver(m_typeObservation);
}

QWidget* CBLinkPanel::initialFirstResponder() const
{
    return m_kind == Kind::Local ? static_cast<QWidget*>(m_descriptionField) : m_urlField;
}

void CBLinkPanel::reject()
{
    // QDialog::reject is not called, so this method by itself neither hides the dialog nor sets
    // its result.
    m_screen->cancelPanel();
}

void CBLinkPanel::showTypeOfScreen()
{
    // An unknown type gives -1, which leaves the popup with no selection.
    const int index = m_typePopUp->findData(m_screen->linkTypeID());
    m_typePopUp->setCurrentIndex(index);
}
