/*
 * Lets an edit screen ask for an online or a local link in a modal panel. What is entered lives in
 * the screen's own link keys, which are registered here with the operations so that both can be
 * reached by name. runLinkPanel() makes or reuses a panel, places it and stays in runModal() until
 * commitPanel() or cancelPanel() stops the run through endLinkPanel(). The file chooser and the
 * pasteboard are two more ways to fill linkURL, and they go through the same setter so the OK
 * state follows.
 */
#include "edit/CBEditItemWithOutletsBase.h"

#include "edit/CBLinkPanels.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

struct CBEditItemWithOutletsBase::LinkPanels
{
    // The pointers turn null when a panel is deleted elsewhere, for instance along with a parent
    // widget, so the destructor deletes only what still exists.
    QPointer<CBLinkPanel> online;
    QPointer<CBLinkPanel> local;
    ~LinkPanels()
    {
        delete online.data();
        delete local.data();
    }
};

namespace {

// A derived key with no stored value: whoever changes one of the texts it depends on has to
// announce it.
const QString kOKEnabled = QStringLiteral("linkPanelOKEnabled");

const CBMusicApplicationDelegate* musicDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? dynamic_cast<const CBMusicApplicationDelegate*>(application->delegate()) : nullptr;
}

// The panel hangs centred from the top edge of the window it is placed against.
void placePanel(QWidget* panel, QWidget* reference)
{
    // Without a window to place against, the panel stays where it is.
    if (!reference)
        return;
    const QRect frame = reference->frameGeometry();
    const QSize size = panel->size();
    // A window at x 100 and 800 wide with a panel 400 wide gives 100 + 400 - 200 = 300, level with
    // the window's top.
    panel->move(frame.x() + frame.width() / 2 - size.width() / 2, frame.y());
}

} // namespace

void CBEditItemWithOutletsBase::registerLinkPanelKeys(CBClass& cls)
{
    using T = CBEditItemWithOutletsBase;
    // The record announces the key itself; the availability of OK changes with it.
    auto textKey = [&cls](const QString& key, QString T::*member) {
        cls.addKey(
            key, [member](const CBObject* o) { return QVariant(static_cast<const T*>(o)->*member); },
            [member](CBObject* o, const QVariant& value) {
                auto* screen = static_cast<T*>(o);
                // The two announcements must bracket the assignment, so that observers can compare
                // the OK state before and after it. They are sent even when the result stays the
                // same, as when a URL arrives while the description is still empty.
                screen->willChangeValueForKey(kOKEnabled);
                screen->*member = value.toString();
                screen->didChangeValueForKey(kOKEnabled);
            });
    };
    textKey(QStringLiteral("linkURL"), &T::m_linkURL);
    textKey(QStringLiteral("linkDescription"), &T::m_linkDescription);
    // OK does not depend on the type, so this setter leaves the OK key alone.
    cls.addKey(
        QStringLiteral("linkTypeID"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->m_linkTypeID); },
        [](CBObject* o, const QVariant& value) { static_cast<T*>(o)->m_linkTypeID = value.toInt(); });
    cls.addKey(kOKEnabled, &T::linkPanelOKEnabled);
    cls.addKey(QStringLiteral("localLinkTypes"), &T::localLinkTypes);
    cls.addKey(QStringLiteral("localLinkTypesID"), &T::localLinkTypesID);
    // Argument 0 belongs to the first colon of the name and is ignored; argument 1 is the browse
    // flag, and a missing one reads as false.
    cls.addOperation(QStringLiteral("showLocalLinkPanel:inShowBrowseForDialogFirst:"),
                     [](CBObject* o, const QVariantList& a) {
                         return QVariant(static_cast<T*>(o)->showLocalLinkPanel(a.value(1).toBool()));
                     });
    cls.addOperation(QStringLiteral("showOnlineLinkPanel:"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->showOnlineLinkPanel()); });
    cls.addOperation(QStringLiteral("browseForLocalLink:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->browseForLocalLink();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setLinkURLFromPasteboard"), &T::setLinkURLFromPasteboard);
    cls.addOperation(QStringLiteral("commitPanel:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->commitPanel();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("cancelPanel:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->cancelPanel();
        return QVariant();
    });
}

// Goes through the key rather than the member, because the registered setter is what announces the
// OK state.
void CBEditItemWithOutletsBase::setLinkURL(const QString& url)
{
    setValueForKey(url, QStringLiteral("linkURL"));
}

void CBEditItemWithOutletsBase::setLinkDescription(const QString& description)
{
    setValueForKey(description, QStringLiteral("linkDescription"));
}

void CBEditItemWithOutletsBase::setLinkTypeID(int type)
{
    setValueForKey(type, QStringLiteral("linkTypeID"));
}

bool CBEditItemWithOutletsBase::linkPanelOKEnabled() const
{
    return !m_linkURL.isEmpty() && !m_linkDescription.isEmpty();
}

QStringList CBEditItemWithOutletsBase::localLinkTypes() const
{
    const CBMusicApplicationDelegate* delegate = musicDelegate();
    return delegate ? delegate->localLinkTypes().keys() : QStringList();
}

// Qt's maps return keys() and values() in the same order, so entry 2 here is the ID of entry 2 in
// localLinkTypes(). Both lists are empty without a music delegate.
QList<int> CBEditItemWithOutletsBase::localLinkTypesID() const
{
    const CBMusicApplicationDelegate* delegate = musicDelegate();
    return delegate ? delegate->localLinkTypes().values() : QList<int>();
}

int CBEditItemWithOutletsBase::showLocalLinkPanel(bool browseFirst)
{
    return runLinkPanel(true, browseFirst);
}

int CBEditItemWithOutletsBase::showOnlineLinkPanel()
{
    return runLinkPanel(false, false);
}

int CBEditItemWithOutletsBase::runLinkPanel(bool local, bool browseFirst)
{
    if (!m_linkPanels)
        m_linkPanels = std::make_shared<LinkPanels>();
    QPointer<CBLinkPanel>& slot = local ? m_linkPanels->local : m_linkPanels->online;
    if (!slot)
        slot = new CBLinkPanel(this, local ? CBLinkPanel::Kind::Local : CBLinkPanel::Kind::Online, window());
    CBLinkPanel* panel = slot;
    // The size has to be settled before placePanel(), which centres by it.
    panel->adjustSize();
    QWidget* reference = QApplication::activeWindow();
    // The panel cannot be placed against itself, so the application's main window steps in, and
    // failing that the screen's own window.
    if (!reference || reference == panel) {
        CBApplication* application = CBApplication::sharedApplication();
        reference = application && application->mainWindow() ? application->mainWindow() : window();
    }
    placePanel(panel, reference);
    panel->initialFirstResponder()->setFocus();
    // Queued, so the chooser opens inside the panel's modal run (and not once it has ended).
    if (browseFirst)
        QTimer::singleShot(0, panel, [this, panel] {
            // Another modal window may have come to the front by now; the chooser is then left
            // out.
            if (CBModalRunner::shared().currentModalWindow() == panel)
                browseForLocalLink();
        });
    return CBModalRunner::shared().runModal(panel);
}

void CBEditItemWithOutletsBase::browseForLocalLink()
{
    CBPanelOptions options;
    options.canChooseFiles = true;
    QWidget* over = m_linkPanels && m_linkPanels->local ? static_cast<QWidget*>(m_linkPanels->local) : window();
    const QStringList paths = CBModalRunner::shared().runOpenPanel(options, over);
    // An empty list leaves the link as it was; of several paths the first counts.
    if (!paths.isEmpty())
        setLinkURL(paths.first());
}

void CBEditItemWithOutletsBase::setLinkURLFromPasteboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // A URL wins over plain text when the clipboard offers both, and with neither the link stays
    // unchanged.
    if (data->hasUrls() && !data->urls().isEmpty())
        setLinkURL(data->urls().first().toString());
    else if (data->hasText())
        setLinkURL(data->text());
}

void CBEditItemWithOutletsBase::commitPanel()
{
    endLinkPanel(CBModalResponseCommitted);
}

void CBEditItemWithOutletsBase::cancelPanel()
{
    endLinkPanel(CBModalResponseCancelled);
}

void CBEditItemWithOutletsBase::endLinkPanel(int code)
{
    // Ends whichever modal window is in front, so the panel need not be passed in. The list
    // refresh goes out after a cancel as well as a commit.
    if (QWidget* panel = CBModalRunner::shared().currentModalWindow())
        CBModalRunner::shared().stopModal(panel, code);
    if (CBDocument* document = rootDocument())
        document->tellMainWindow(QStringLiteral("refreshList"));
}
