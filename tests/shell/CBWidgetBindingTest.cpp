/*
 * The tests bind Qt widgets to BindTestAlbum objects and check both directions: a model value
 * shown in the widget, and an edit written back. bound() makes the binding from one object or a
 * list of them, options() sets its transformer and whether it writes while typing, and
 * CBWidgetBinding takes it over for the widget. Changes that a bound widget has to notice are made
 * with setValueForKey; the plain setters prepare the model before the binding is made. The album's
 * writes counter tells a model left alone from one written again with the same value.
 */
#include "CBBindingTestSupport.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBWidgetBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

// Widgets tied to a model: both ways through a transformer, placeholders, read-only transformers,
// the state the widget is put in, and either side going first.

// A rating kept in tenths, shown with one decimal ("1.5"), typed back the same way.
class BindTestTenthsTransformer : public CBValueTransformer
{
    CB_OBJECT(BindTestTenthsTransformer)
public:
    QVariant transformedValue(const QVariant& value) const override
    {
        // Nil stays nil instead of turning into "0.0", so that a binding can still tell a missing
        // rating from a rating of zero. 15 gives "1.5" and 7 gives "0.7".
        return CBIsNil(value) ? QVariant() : QVariant(QString::number(value.toInt() / 10.0, 'f', 1));
    }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        // Rounded and not cut off, since most decimal fractions are inexact in a double: "2.5"
        // gives 25 and "2.56" gives 26. Text that is no number reads as 0.
        return int(std::lround(value.toString().toDouble() * 10));
    }
};

// Works one way only: it does not override allowsReverseTransformation, and the tests rely on the
// inherited answer to make the bound widgets refuse edits. "Blue" is shown as "BLUE!".
class BindTestShoutTransformer : public CBValueTransformer
{
    CB_OBJECT(BindTestShoutTransformer)
public:
    QVariant transformedValue(const QVariant& value) const override { return QString(value.toString().toUpper() + u'!'); }
};

// The bindings know a transformer by its class name alone, so both classes are registered under
// the names that the tests pass to options().
CB_REGISTER_CLASS(BindTestTenthsTransformer, CBValueTransformer) {}
CB_REGISTER_CLASS(BindTestShoutTransformer, CBValueTransformer) {}

namespace {

CBBindingOptions options(const QString& transformer = {}, bool continuous = false)
{
    CBBindingOptions o;
    o.valueTransformerName = transformer;
    o.continuouslyUpdatesValue = continuous;
    return o;
}

std::unique_ptr<CBBinding> bound(CBObject* object, const char* keyPath, const CBBindingOptions& o = {})
{
    return std::make_unique<CBBinding>(object, QString::fromLatin1(keyPath), o);
}

// The list may be empty, which stands for an empty selection and not for a nil value.
std::unique_ptr<CBBinding> bound(const QList<CBObject*>& objects, const char* keyPath, const CBBindingOptions& o = {})
{
    return std::make_unique<CBBinding>(objects, QString::fromLatin1(keyPath), o);
}

// Goes through a key press because QLineEdit sends textEdited for the user's typing but not for
// setText, so the binding sees a real edit.
void clearField(QLineEdit* edit)
{
    edit->selectAll();
    pressKey(edit, Qt::Key_Backspace);
}

TEST(CBWidgetBinding, ALineEditWritesThroughTheTransformerAsItsOptionsSay)
{
    struct Case
    {
        const char* name;
        bool continuous;
        int afterTyping; // the rating after "2.5" is typed, before editing ends
    };
    const Case cases[] = {
        {"when editing ends", false, 15},
        {"continuously", true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindTestAlbum album;
        album.setRating(15);
        QLineEdit edit;
        CBWidgetBinding::bindValue(&edit, bound(&album, "rating", options("BindTestTenthsTransformer", c.continuous)));
        EXPECT_EQ(edit.text(), QStringLiteral("1.5"));

        clearField(&edit);
        // With continuous updates "2" alone already means 20, which the transformer shows as
        // "2.0". The field must not take that form over while typing goes on, or the keys that
        // follow would land in the wrong text; hence the check that it still reads "2.5".
        typeText(&edit, QStringLiteral("2.5"));
        EXPECT_EQ(album.rating(), c.afterTyping);
        EXPECT_EQ(edit.text(), QStringLiteral("2.5"));
        pressKey(&edit, Qt::Key_Return);
        EXPECT_EQ(album.rating(), 25);
        EXPECT_EQ(edit.text(), QStringLiteral("2.5"));

        // The model changed elsewhere: the field follows.
        album.setValueForKey(7, QStringLiteral("rating"));
        EXPECT_EQ(edit.text(), QStringLiteral("0.7"));
        // Ending an edit that changed nothing writes nothing.
        const int writes = album.writes;
        // Return makes the field send editingFinished even when its text is unchanged, so the
        // binding has to find out for itself that there is nothing to write.
        pressKey(&edit, Qt::Key_Return);
        EXPECT_EQ(album.writes, writes);
    }
}

TEST(CBWidgetBinding, ALineEditShowsThePlaceholderOfWhatItCannotShow)
{
    BindTestAlbum blue, red, untitled;
    blue.setTitle(QStringLiteral("Blue"));
    red.setTitle(QStringLiteral("Red"));
    // Only the text for nil is set here; "[var]" and "No Selection" are what a binding shows when
    // its options name nothing else.
    CBBindingOptions o;
    o.nullPlaceholder = QStringLiteral("no title");
    struct Case
    {
        const char* name;
        QList<CBObject*> objects;
        QString placeholder;
        bool readOnly;
    };
    const Case cases[] = {
        {"two values", {&blue, &red}, QStringLiteral("[var]"), false},
        {"nothing selected", {}, QStringLiteral("No Selection"), true},
        {"nil", {&untitled}, QStringLiteral("no title"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with some text to show that binding clears it even when there is no single value
        // to put in its place.
        QLineEdit edit(QStringLiteral("left over"));
        CBWidgetBinding::bindValue(&edit, bound(c.objects, "Title", o));
        EXPECT_EQ(edit.text(), QString());
        // The placeholder is kept out of text(), so ending an edit cannot write "[var]" into the
        // model as if it were a title.
        EXPECT_EQ(edit.placeholderText(), c.placeholder);
        EXPECT_EQ(edit.isReadOnly(), c.readOnly);
    }

    // Typing over "[var]" gives every object the value.
    QLineEdit edit;
    CBWidgetBinding::bindValue(&edit, bound({&blue, &red}, "Title", o));
    typeText(&edit, QStringLiteral("Green"));
    pressKey(&edit, Qt::Key_Return);
    EXPECT_EQ(blue.title(), QStringLiteral("Green"));
    EXPECT_EQ(red.title(), QStringLiteral("Green"));
    // Both titles are equal now, so the mark for several values gives way to the one the field
    // would show if the title became nil.
    EXPECT_EQ(edit.placeholderText(), QStringLiteral("no title"));
}

TEST(CBWidgetBinding, AOneWayTransformerNeverWrites)
{
    BindTestAlbum album;
    album.setTitle(QStringLiteral("Blue"));
    // Counted after the title is set. The comparison at the end covers all three widgets, and so
    // also catches a write of an unchanged value.
    const int writes = album.writes;

    QLineEdit edit;
    CBWidgetBinding::bindValue(&edit, bound(&album, "Title", options("BindTestShoutTransformer", true)));
    EXPECT_EQ(edit.text(), QStringLiteral("BLUE!"));
    EXPECT_TRUE(edit.isReadOnly());

    // Even where the field stays editable, what is typed goes back to the model's value.
    CBBindingOptions o = options("BindTestShoutTransformer");
    // With this off the binding leaves the field's read-only state alone, and the one-way
    // transformer alone has to stop the write.
    o.conditionallySetsEditable = false;
    QLineEdit loose;
    CBWidgetBinding::bindValue(&loose, bound(&album, "Title", o));
    EXPECT_FALSE(loose.isReadOnly());
    typeText(&loose, QStringLiteral("x"));
    pressKey(&loose, Qt::Key_Return);
    EXPECT_EQ(loose.text(), QStringLiteral("BLUE!"));

    QCheckBox box;
    CBWidgetBinding::bindValue(&box, bound(&album, "owned", options("BindTestShoutTransformer")));
    // A check box has no read-only state, so it is disabled instead, and click() does nothing on a
    // disabled button.
    EXPECT_FALSE(box.isEnabled());
    box.click();
    EXPECT_EQ(album.writes, writes);
    EXPECT_EQ(album.title(), QStringLiteral("Blue"));
}

TEST(CBWidgetBinding, ACheckBoxShowsSeveralValuesAsMixed)
{
    // The third album's owned is never set and stays nil, which the box shows as unchecked and not
    // as mixed.
    BindTestAlbum yes, no, unknown;
    yes.setOwned(true);
    no.setOwned(false);
    struct Case
    {
        const char* name;
        QList<CBObject*> objects;
        Qt::CheckState shown;
    };
    const Case cases[] = {
        {"on", {&yes}, Qt::Checked},
        {"off", {&no}, Qt::Unchecked},
        {"nil", {&unknown}, Qt::Unchecked},
        {"on and off", {&yes, &no}, Qt::PartiallyChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCheckBox box;
        CBWidgetBinding::bindValue(&box, bound(c.objects, "owned"));
        EXPECT_EQ(box.checkState(), c.shown);
    }

    // A click on the mixed box turns both on, and the box has two states again.
    QCheckBox box;
    CBWidgetBinding::bindValue(&box, bound({&yes, &no}, "owned"));
    // In a QCheckBox with three states checked follows partly checked, so a single click gives
    // true to both albums.
    box.click();
    EXPECT_EQ(yes.owned(), std::optional<bool>(true));
    EXPECT_EQ(no.owned(), std::optional<bool>(true));
    EXPECT_EQ(box.checkState(), Qt::Checked);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    EXPECT_EQ(yes.owned(), std::optional<bool>(false));
    // Both albums are false after the second click; making one true brings the mixed state back,
    // this time from the model's side.
    no.setValueForKey(true, QStringLiteral("owned"));
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
}

TEST(CBWidgetBinding, AComboBoxTakesItsListAndValueFromTheModel)
{
    BindTestAlbum album;

    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "list only");
        album.setTitle(QStringLiteral("Blue"));
        album.setTags({QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Green")});
        QComboBox box;
        box.setEditable(editable);
        // The list is bound before the value, so "Blue" is already among the entries when the box
        // has to select it.
        CBWidgetBinding::bindContentValues(&box, bound(&album, "tags"));
        CBWidgetBinding::bindValue(&box, bound(&album, "Title"));
        ASSERT_EQ(box.count(), 3);
        EXPECT_EQ(box.currentText(), QStringLiteral("Blue"));

        // A pick from the list is written at once.
        box.setCurrentIndex(2);
        // Qt sends activated only for a pick by the user, not for setCurrentIndex, so the test
        // sends it itself.
        Q_EMIT box.activated(2);
        EXPECT_EQ(album.title(), QStringLiteral("Green"));

        // A new list keeps the value, and filling it writes nothing.
        const int writes = album.writes;
        // "Green" moves from index 2 to index 0, so the box has to find its value again by text.
        // Filling a combo box also moves its current index on the way, and that must not pass for
        // a pick.
        album.setValueForKey(QStringList{QStringLiteral("Green"), QStringLiteral("Gold")}, QStringLiteral("tags"));
        EXPECT_EQ(box.count(), 2);
        EXPECT_EQ(box.currentText(), QStringLiteral("Green"));
        EXPECT_EQ(album.writes, writes);
    }

    // Typed text of an editable box is written when editing ends.
    QComboBox box;
    box.setEditable(true);
    CBWidgetBinding::bindValue(&box, bound(&album, "Title"));
    box.lineEdit()->selectAll();
    typeText(box.lineEdit(), QStringLiteral("Teal"));
    EXPECT_EQ(album.title(), QStringLiteral("Green"));
    Q_EMIT box.lineEdit()->editingFinished();
    EXPECT_EQ(album.title(), QStringLiteral("Teal"));
}

TEST(CBWidgetBinding, ASpinBoxALabelAndTheEnabledAndHiddenStates)
{
    BindTestAlbum album, other;
    album.setRating(4);
    other.setRating(9);

    QSpinBox spin;
    spin.setRange(0, 10);
    CBWidgetBinding::bindValue(&spin, bound(&album, "rating", options({}, true)));
    EXPECT_EQ(spin.value(), 4);
    spin.setValue(6); // as the arrows do
    EXPECT_EQ(album.rating(), 6);
    QSpinBox several;
    CBWidgetBinding::bindValue(&several, bound({&album, &other}, "rating"));
    // The albums hold 6 and 9 by now. A spin box always has some number as its value, so the mark
    // for several values has to appear in its text.
    EXPECT_EQ(several.text(), QStringLiteral("[var]"));

    QLabel label;
    CBBindingOptions o;
    o.nullPlaceholder = QStringLiteral("untitled");
    CBWidgetBinding::bindValue(&label, bound(&album, "Title", o));
    EXPECT_EQ(label.text(), QStringLiteral("untitled"));
    album.setValueForKey(QStringLiteral("Blue"), QStringLiteral("Title"));
    EXPECT_EQ(label.text(), QStringLiteral("Blue"));

    // Enabled only while every binding with a say agrees.
    QLineEdit edit;
    CBBindingOptions conditional;
    conditional.conditionallySetsEnabled = true;
    CBWidgetBinding::bindEnabled(&edit, bound(&album, "owned"));
    // The album's owned is still nil here, which counts as not enabled.
    EXPECT_FALSE(edit.isEnabled());
    album.setValueForKey(true, QStringLiteral("owned"));
    EXPECT_TRUE(edit.isEnabled());
    // A binding without an object votes against, and its one vote is enough although owned is
    // true.
    CBWidgetBinding::bindValue(&edit, bound(QList<CBObject*>{}, "Title", conditional));
    EXPECT_FALSE(edit.isEnabled());
    // Binding the same property again replaces the earlier binding, and its vote goes with it.
    CBWidgetBinding::bindValue(&edit, bound(&album, "Title", conditional));
    EXPECT_TRUE(edit.isEnabled());

    QWidget window;
    auto* hidden = new QLabel(&window);
    window.show();
    CBWidgetBinding::bindHidden(hidden, bound(&album, "owned"));
    EXPECT_TRUE(hidden->isHidden());
    album.setValueForKey(false, QStringLiteral("owned"));
    EXPECT_FALSE(hidden->isHidden());

    EXPECT_EQ(CBWidgetBinding::bindingOf(&edit, QStringLiteral("enabled"))->binding().observedKeyPath(),
              QStringLiteral("owned"));
    CBWidgetBinding::unbind(&edit, QStringLiteral("enabled"));
    EXPECT_EQ(CBWidgetBinding::bindingOf(&edit, QStringLiteral("enabled")), nullptr);
}

TEST(CBWidgetBinding, EitherSideMayGoFirst)
{
    // The widget first: the model keeps no observer and changes without trouble.
    BindTestAlbum album;
    {
        QLineEdit edit;
        QCheckBox box;
        CBWidgetBinding::bindValue(&edit, bound(&album, "Title"));
        CBWidgetBinding::bindValue(&box, bound({&album}, "owned"));
        EXPECT_TRUE(album.hasObservers());
    }
    // The widgets took their observers with them; one left behind would be called for a widget
    // that no longer exists at the next change.
    EXPECT_FALSE(album.hasObservers());
    album.setValueForKey(QStringLiteral("Later"), QStringLiteral("Title"));

    // The model first: the widget shows that nothing is there, and later edits go nowhere.
    auto gone = std::make_unique<BindTestAlbum>();
    gone->setTitle(QStringLiteral("Gone"));
    auto edit = std::make_unique<QLineEdit>();
    CBWidgetBinding::bindValue(edit.get(), bound(gone.get(), "Title", options({}, true)));
    gone.reset();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("No Selection"));
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(CBWidgetBinding::bindingOf(edit.get(), QStringLiteral("value"))->binding().observedObject(), nullptr);
    // Lifted by hand so that the keys reach the field and the binding has to handle an edit with
    // no model behind it.
    edit->setReadOnly(false);
    typeText(edit.get(), QStringLiteral("x"));
    pressKey(edit.get(), Qt::Key_Return);
    // The widget goes last here, so taking the binding down must not reach for the album it once
    // observed.
    edit.reset();
}

} // namespace
