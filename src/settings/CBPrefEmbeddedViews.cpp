/*
 * Builds four fixed-size settings views and gives them out by name, so that a preferences page can
 * place them. The check boxes are bound to the user defaults, and the capitalization pop-up writes
 * there when the user picks an entry. The two word lists are widgets of their own, to which the
 * document and reload requests are passed on. Pop-up, lists and scanner button show outside
 * changes after a call to reload. The views belong to this object even while they sit on a page.
 */
#include "settings/CBPrefEmbeddedViews.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBBinding.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"
#include "settings/CBPrefWordList.h"
#include "shell/CBApplication.h"
#include "shell/CBWidgetBinding.h"
#include "shell/CBWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The scanner window is made from this name at run time, so it may turn out to be unavailable. The
// button state and openTAVPelloSettings both allow for that.
const QString kPelloWindowClass = QStringLiteral("CBPelloWindowController");

// The embedded views fit the page area beside the outline, as the row pages' boxes do.
constexpr int kViewWidth = 600;
constexpr int kListViewHeight = 330;
constexpr int kCapitalizationViewHeight = 400;
constexpr int kPelloViewHeight = 110;
constexpr int kUpdateViewHeight = 60;

// Ties a box to the shared defaults controller under "values." followed by the key. The binding
// takes the place of the handler and the showMethod call that the pop-up needs, which is why
// reload does not touch the boxes.
void bindBoxToDefault(QCheckBox* box, const QString& key)
{
    CBBindingOptions options;
    options.continuouslyUpdatesValue = true;
    CBWidgetBinding::bindValue(box, std::make_unique<CBBinding>(CBUserDefaultsController::sharedUserDefaultsController(),
                                                                QStringLiteral("values.") + key, options));
}

// The views have a fixed width, so longer texts have to wrap to fit into them.
QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The pop-up shows the stored method; one it does not offer shows no choice.
void showMethod(QComboBox* box)
{
    // The entries carry the numbers 1 to 6. A stored 0 matches none of them, findData answers -1,
    // and an index of -1 makes the box show its placeholder text.
    const int method = int(CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesCapitalizationMethod));
    box->setCurrentIndex(box->findData(method));
}

} // namespace

// The views start without a parent, and a page adopts them later. Their controls are children of
// the views and go with them.
CBPrefEmbeddedViews::CBPrefEmbeddedViews()
{
    // The recognised articles.
    m_sortTitleView = new QWidget;
    m_sortTitleView->setObjectName(QStringLiteral("sortTitleView"));
    m_sortTitleView->setFixedSize(kViewWidth, kListViewHeight);
    {
        auto* layout = new QVBoxLayout(m_sortTitleView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wrappedLabel(QStringLiteral("Words that are skipped at the start of a title when sorting "
                                                      "(for example \"the\" sorts \"The Wall\" under W):"),
                                       m_sortTitleView));
        m_sortTitleList = new CBPrefWordList(kPreferencesTitleSort, QStringLiteral("sortTitleInput"),
                                             QStringLiteral("sortTitleTable"), kSortTitleTableTag, m_sortTitleView);
        layout->addWidget(m_sortTitleList, 1);
    }

    // Capitalisation.
    m_capitalizationView = new QWidget;
    m_capitalizationView->setObjectName(QStringLiteral("capitalizationView"));
    m_capitalizationView->setFixedSize(kViewWidth, kCapitalizationViewHeight);
    {
        auto* layout = new QVBoxLayout(m_capitalizationView);
        layout->setContentsMargins(0, 0, 0, 0);
        m_autoCapAutoLabel = new QCheckBox(QStringLiteral("AutoCap titles when adding automatically"), m_capitalizationView);
        m_autoCapAutoLabel->setObjectName(QStringLiteral("autoCapAutoLabel"));
        bindBoxToDefault(m_autoCapAutoLabel, kPreferencesAutoCapAdding);
        m_autoCapTypeLabel = new QCheckBox(QStringLiteral("AutoCap titles as you type"), m_capitalizationView);
        m_autoCapTypeLabel->setObjectName(QStringLiteral("autoCapTypeLabel"));
        bindBoxToDefault(m_autoCapTypeLabel, kPreferencesAutoCapTyping);
        layout->addWidget(m_autoCapAutoLabel);
        layout->addWidget(m_autoCapTypeLabel);

        auto* methodRow = new QHBoxLayout;
        methodRow->addWidget(new QLabel(QStringLiteral("Capitalization:"), m_capitalizationView));
        m_capitalizationMethod = new QComboBox(m_capitalizationView);
        m_capitalizationMethod->setObjectName(QStringLiteral("capitalizationMethodPopUp"));
        // Until a method is chosen titles are left as typed.
        m_capitalizationMethod->setPlaceholderText(QStringLiteral("None (titles stay as typed)"));
        // The number stored for a method is its position plus one: "ALL CAPITALS" at index 0
        // carries 1 and the last of the six titles carries 6. This leaves 0 free for the state in
        // which nothing is chosen.
        const QStringList titles = capitalizationMethodTitles();
        for (int i = 0; i < titles.size(); ++i)
            m_capitalizationMethod->addItem(titles.at(i), i + 1);
        methodRow->addWidget(m_capitalizationMethod, 1);
        layout->addLayout(methodRow);
        QComboBox* box = m_capitalizationMethod;
        // The activated signal comes only from a choice by the user and not from setCurrentIndex,
        // so showMethod can set the box without writing the value back. The handler uses just the
        // box, which is also its context, and does not depend on this object.
        QObject::connect(box, &QComboBox::activated, box, [box](int index) {
            CBUserDefaults::standardUserDefaults().setObject(box->itemData(index).toInt(),
                                                             kPreferencesCapitalizationMethod);
        });
        showMethod(box);

        layout->addSpacing(6);
        layout->addWidget(wrappedLabel(QStringLiteral("Exceptions: words that stay in lower case inside a title:"),
                                       m_capitalizationView));
        m_capitalizationList = new CBPrefWordList(kPreferencesCapitalizationExceptions,
                                                  QStringLiteral("capitalizationExceptionInput"),
                                                  QStringLiteral("capitalizationTable"), kCapitalizationTableTag,
                                                  m_capitalizationView);
        layout->addWidget(m_capitalizationList, 1);
    }

    // Software updates.
    m_updateView = new QWidget;
    m_updateView->setObjectName(QStringLiteral("updateView"));
    m_updateView->setFixedSize(kViewWidth, kUpdateViewHeight);
    {
        auto* layout = new QVBoxLayout(m_updateView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wrappedLabel(softwareUpdateNote(), m_updateView));
        layout->addStretch(1);
    }

    // The phone scanner.
    m_pelloView = new QWidget;
    m_pelloView->setObjectName(QStringLiteral("pelloView"));
    m_pelloView->setFixedSize(kViewWidth, kPelloViewHeight);
    {
        auto* layout = new QVBoxLayout(m_pelloView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wrappedLabel(QStringLiteral("Scan barcodes with the camera of your phone: link the phone "
                                                      "to this computer in the phone scanner settings."),
                                       m_pelloView));
        auto* row = new QHBoxLayout;
        m_pelloButton = new QPushButton(QStringLiteral("Phone Scanner Settings…"), m_pelloView);
        m_pelloButton->setObjectName(QStringLiteral("pelloSettingsButton"));
        m_pelloButton->setAutoDefault(false);
        // The handler needs this object. The button is its context, so the connection ends when
        // the destructor deletes the view that holds the button.
        QObject::connect(m_pelloButton, &QPushButton::clicked, m_pelloButton, [this] { openTAVPelloSettings(); });
        row->addWidget(m_pelloButton);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(1);
    }

    // A widget hidden explicitly stays hidden when it is put into a layout or its parent is shown,
    // so whoever places a view must also show it.
    for (QWidget* view : {m_sortTitleView.data(), m_capitalizationView.data(), m_updateView.data(), m_pelloView.data()})
        view->hide();
    // Has to come last, because it uses both word lists, the pop-up and the button.
    reload();
}

// A view that its page has already destroyed reads as null here, and deleting null does nothing.
CBPrefEmbeddedViews::~CBPrefEmbeddedViews()
{
    // A view still on a page goes with this object, not with the page.
    delete m_sortTitleView.data();
    delete m_capitalizationView.data();
    delete m_updateView.data();
    delete m_pelloView.data();
}

// The names are the same as the object names set in the constructor. Any other name gives null,
// which the caller has to check for.
QWidget* CBPrefEmbeddedViews::viewNamed(const QString& name) const
{
    if (name == u"sortTitleView")
        return m_sortTitleView;
    if (name == u"capitalizationView")
        return m_capitalizationView;
    if (name == u"updateView")
        return m_updateView;
    if (name == u"pelloView")
        return m_pelloView;
    return nullptr;
}

QWidget* CBPrefEmbeddedViews::sortTitleView() const
{
    return m_sortTitleView;
}

QWidget* CBPrefEmbeddedViews::capitalizationView() const
{
    return m_capitalizationView;
}

QWidget* CBPrefEmbeddedViews::updateView() const
{
    return m_updateView;
}

QString CBPrefEmbeddedViews::softwareUpdateNote()
{
    return QStringLiteral("There is nothing to set here: on Linux this program does not look for updates itself. "
                          "The package manager that installed it brings its updates, together with those of the "
                          "rest of the system.");
}

QWidget* CBPrefEmbeddedViews::pelloView() const
{
    return m_pelloView;
}

// The input fields and tables belong to the word lists, and this accessor and the next three just
// pass them on. They give the same widgets the user works with, not copies.
QLineEdit* CBPrefEmbeddedViews::sortTitleInput() const
{
    return m_sortTitleList->input();
}

QTableView* CBPrefEmbeddedViews::sortTitleTable() const
{
    return m_sortTitleList->table();
}

QLineEdit* CBPrefEmbeddedViews::capitalizationExceptionInput() const
{
    return m_capitalizationList->input();
}

QTableView* CBPrefEmbeddedViews::capitalizationTable() const
{
    return m_capitalizationList->table();
}

// The word is taken from the list's own input field, so it must be filled in before the call. The
// answer is the one the list gives.
bool CBPrefEmbeddedViews::addSortTitle()
{
    return m_sortTitleList->addWord();
}

bool CBPrefEmbeddedViews::addCapitalizationException()
{
    return m_capitalizationList->addWord();
}

void CBPrefEmbeddedViews::openTAVPelloSettings()
{
    // The pointer owns the window, which is destroyed on leaving this method, after showModal has
    // returned.
    std::unique_ptr<CBWindowController> pello = CBWindowController::modalWindowWithSubClass(kPelloWindowClass);
    // Normally reload has disabled the button in this case. The check also covers a class that
    // could be made at the last reload and cannot be made now.
    if (!pello) {
        CBDebugLog(QStringLiteral("openTAVPelloSettings: skipped: no window class %1").arg(kPelloWindowClass));
        return;
    }
    // A document given through setDocument takes precedence over the one of the main window. It is
    // handed to the scanner window before that is shown, so the window has its document from the
    // start.
    CBDocument* document = m_document ? m_document : CBApplication::sharedApplication()->mainWindowDocument();
    pello->setRootDocument(document);
    pello->showModal();
}

// Keeps the document for the scanner window as well as passing it to both lists. Setting null
// makes openTAVPelloSettings fall back to the main window's document.
void CBPrefEmbeddedViews::setDocument(CBDocument* document)
{
    m_document = document;
    m_sortTitleList->setDocument(document);
    m_capitalizationList->setDocument(document);
}

// The pop-up is read from the defaults again because it has no binding. Whether the scanner window
// can be made is asked anew each time, so the button follows a class that becomes available after
// the views were built.
void CBPrefEmbeddedViews::reload()
{
    m_sortTitleList->reload();
    m_capitalizationList->reload();
    showMethod(m_capitalizationMethod);
    m_pelloButton->setEnabled(CBWindowController::canMakeWindowWithSubClass(kPelloWindowClass));
}

// The order is part of the stored data, since the constructor numbers the titles from 1. A new
// method belongs at the end: put in third place, it would turn a stored 3 from "First letter of
// the title only" into the new method.
QStringList CBPrefEmbeddedViews::capitalizationMethodTitles()
{
    return {
        QStringLiteral("ALL CAPITALS"),
        QStringLiteral("all lower case"),
        QStringLiteral("First letter of the title only"),
        QStringLiteral("First letter of the title, unless its first word is an exception"),
        QStringLiteral("First Letter Of Every Word (words starting with a digit kept)"),
        QStringLiteral("First Letter Of Every Word, exceptions in lower case"),
    };
}
