/*
 * Drives real Qt widgets and checks what a user or a caller would notice. Mouse events are sent
 * straight to a link label, focus is moved about in a shown panel, the About window is made from
 * its class name, and combo boxes take their rows from a bound list. Each test builds its own
 * widgets, but the application's delegate and version are process-wide, so the About test sets
 * both before it makes the window.
 */
#include "CBBindingTestSupport.h"
#include "CBTestEventLoop.h"
#include "shell/CBAboutWindowController.h"
#include "shell/CBWindowController.h"
#include "shell/CBApplication.h"
#include "shell/CBComboBoxCell.h"
#include "shell/CBLinkLabel.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBPanel.h"
#include "shell/CBWidgetBinding.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The small controls the windows share: link labels, the panel that gives the focus back, the
// About window and the combo box that carries an identifier.

namespace {

void mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF local(2, 2);
    // The last two button arguments differ on purpose: the first names the button that changed,
    // the second those still held, which after a release is none.
    QMouseEvent event(type, local, target->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    // Delivery is synchronous, so the label's handlers have run by the time this returns and the
    // stack event can go.
    QApplication::sendEvent(target, &event);
}

TEST(CBLinkLabel, ASingleClickSendsTheActionWithTheLabel)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<QEvent::Type, Qt::MouseButton>> events;
        int sent;
    };
    const auto press = QEvent::MouseButtonPress, release = QEvent::MouseButtonRelease, twice = QEvent::MouseButtonDblClick;
    // Qt reports the second press of a double click as a double-click event, so that case runs
    // press, release, double click, release and must still send once, not twice.
    const Case cases[] = {
        {"a click", {{press, Qt::LeftButton}, {release, Qt::LeftButton}}, 1},
        {"a double click sends once", {{press, Qt::LeftButton}, {release, Qt::LeftButton}, {twice, Qt::LeftButton}, {release, Qt::LeftButton}}, 1},
        {"the right button", {{press, Qt::RightButton}, {release, Qt::RightButton}}, 0},
        {"a release without a press", {{release, Qt::LeftButton}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new label for each case, so a press left over from one cannot complete a click in the
        // next.
        CBLinkLabel label(QStringLiteral("A"));
        QList<CBLinkLabel*> senders;
        label.setAction([&](CBLinkLabel* sender) { senders.append(sender); });
        for (const auto& [type, button] : c.events)
            mouse(&label, type, button);
        EXPECT_EQ(senders.size(), c.sent);
        for (CBLinkLabel* sender : senders)
            EXPECT_EQ(sender, &label);
        EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST(CBPanel, RestoreResponderGivesTheFocusBackToTheTextFieldThatHadIt)
{
    CBPanel panel;
    auto* name = new QLineEdit(&panel);
    auto* button = new QPushButton(QStringLiteral("Choose…"), &panel);
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(name);
    layout->addWidget(button);
    panel.show();
    panel.activateWindow();
    // Activation arrives through the event loop, and the focus checks below mean nothing until the
    // panel is the active window.
    processEventsUntil([&] { return panel.isActiveWindow(); });
    ASSERT_TRUE(panel.isActiveWindow());

    name->setFocus();
    // A button is not remembered.
    button->setFocus();
    // The remembered field and the actual focus now differ, which is what gives restoreResponder
    // something to do.
    EXPECT_EQ(panel.theFirstResponder(), name);
    EXPECT_EQ(QApplication::focusWidget(), button);
    panel.restoreResponder();
    EXPECT_EQ(QApplication::focusWidget(), name);

    // A remembered field that is gone is forgotten.
    delete name;
    EXPECT_EQ(panel.theFirstResponder(), nullptr);
    // Gives the focus a known holder: with nothing remembered, restoreResponder must leave it
    // there.
    button->setFocus();
    panel.restoreResponder();
    EXPECT_EQ(QApplication::focusWidget(), button);
}

TEST(CBAboutWindowController, ShowsTheNameTheVersionAndAnEmptyPage)
{
    CBMusicApplicationDelegate delegate;
    CBApplication::sharedApplication()->setDelegate(&delegate);
    QCoreApplication::setApplicationVersion(QStringLiteral("3.5.17.902"));
    {
        // Made by name, as the application's About command makes it.
        const std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAboutWindowController"));
        auto* about = dynamic_cast<CBAboutWindowController*>(made.get());
        ASSERT_TRUE(about);
        ASSERT_TRUE(about->window());
        EXPECT_EQ(about->appTitle()->text(), delegate.applicationLongName());
        EXPECT_FALSE(about->appTitle()->text().isEmpty());
        EXPECT_EQ(about->appVersion()->text(), QStringLiteral(".5.17"));
        EXPECT_TRUE(about->aboutWebView()->toPlainText().isEmpty());
        ASSERT_TRUE(about->imageView());

        // Releasing the window clears the outlets.
        delete about->window();
        // Only the window was deleted; the controller is still owned by made, so its accessors can
        // be asked and must answer null.
        EXPECT_EQ(about->appTitle(), nullptr);
        EXPECT_EQ(about->aboutWebView(), nullptr);
        // Asked again, it is made anew.
        EXPECT_TRUE(about->window());
        EXPECT_EQ(about->appVersion()->text(), QStringLiteral(".5.17"));
    }
    QCoreApplication::setApplicationVersion(QString());
}

TEST(CBComboBoxCell, TheBoxesOfADateAreFoundByIdentifierAndFilledByTheirBinding)
{
    // Declared before the tab, so the list outlives the boxes bound to it.
    BindTestAlbum lists;
    lists.setTags({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    QWidget tab;
    for (const char* identifier : {"", "monthBox", "dayBox"}) {
        auto* box = new CBComboBoxCell(&tab);
        box->setEditable(true);
        box->setCustomIdentifier(QString::fromLatin1(identifier));
        CBWidgetBinding::bindContentValues(box, std::make_unique<CBBinding>(&lists, QStringLiteral("tags")));
    }
    CBComboBoxCell* day = nullptr;
    // The tab is the boxes' parent, so it both finds and deletes them.
    for (QComboBox* box : tab.findChildren<QComboBox*>())
        if (auto* cell = dynamic_cast<CBComboBoxCell*>(box); cell && cell->customIdentifier() == u"dayBox")
            day = cell;
    ASSERT_TRUE(day);
    EXPECT_EQ(day->count(), 3);
    EXPECT_EQ(day->itemText(2), QStringLiteral("3"));
}

} // namespace
