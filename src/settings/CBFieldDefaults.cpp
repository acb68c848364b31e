/*
 * Builds the window in which the user picks the values a new album starts with. One static table
 * drives it: each row yields a label and a control that is filled from the user defaults. A
 * control's change signal writes to the defaults at once, or removes the key when the value means
 * "none", so there is no separate save or undo. Controls carry their preference key as object
 * name, which is how they are looked up later. Closing the window flushes the defaults to disk.
 */
#include "settings/CBFieldDefaults.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBFieldNames.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

CB_REGISTER_CLASS(CBFieldDefaults, CBWindowController)
{
    using T = CBFieldDefaults;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addOperation(QStringLiteral("resolveFieldNames"), &T::resolveFieldNames);
    // The lambda adapts a method without arguments or result to the operation's form: it ignores
    // the argument list and returns an empty QVariant.
    cls.addOperation(QStringLiteral("windowWillClose:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->windowWillClose();
        return QVariant();
    });
}

namespace {

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// A value the user emptied leaves no default behind.
void store(const QVariant& value, const QString& key, bool empty)
{
    // Removing the key, instead of storing 0 or an empty string, keeps "unset" apart from a real
    // value: collection status 0 is stored, while "No default" leaves no key.
    if (empty)
        defaults().removeObjectForKey(key);
    else
        defaults().setObject(value, key);
}

// The collection statuses are the codes 0 to 4.
constexpr int kStatusCount = 5;

} // namespace

// Each row holds the preference key, the label's tag, the label's text and the entity of its pick
// list. With an empty entity makeControl chooses by key, and a key it does not name gets a check
// box, so a new kind of row needs its own branch there.
const QList<CBFieldDefaults::Row>& CBFieldDefaults::rows()
{
    // In the order the window shows them; the tags are those of the field-label table.
    static const QList<Row> table = {
        {kFieldDefaultFormat, 107, QStringLiteral("Format"), QStringLiteral("Format")},
        {kFieldDefaultPackaging, 108, QStringLiteral("Packaging"), QStringLiteral("Packaging")},
        {kFieldDefaultGenre, 109, QStringLiteral("Genre"), QStringLiteral("Genre")},
        {kFieldDefaultReleaseYear, 911, QStringLiteral("Release Year"), QString()},
        {kFieldDefaultCountry, 122, QStringLiteral("Country"), QStringLiteral("Country")},
        {kFieldDefaultSpars, 121, QStringLiteral("Spars"), QStringLiteral("Spars")},
        {kFieldDefaultSound, 123, QStringLiteral("Sound"), QStringLiteral("Sound")},
        {kFieldDefaultSetLive, 162, QStringLiteral("Live"), QString()},
        {kFieldDefaultCollectionStatus, 160, QStringLiteral("Collection Status"), QString()},
        {kFieldDefaultOwner, 125, QStringLiteral("Owner"), QStringLiteral("Owner")},
        {kFieldDefaultStore, 129, QStringLiteral("Store"), QStringLiteral("Store")},
        {kFieldDefaultPrice, 128, QStringLiteral("Purchase Price"), QString()},
        {kFieldDefaultSetPurchaseDate, 127, QStringLiteral("Purchase Date"), QString()},
        {kFieldDefaultRating, 910, QStringLiteral("My Rating"), QString()},
    };
    return table;
}

void CBFieldDefaults::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("FieldDefaults"));
    dialog->setWindowTitle(QStringLiteral("Field Defaults"));

    auto* layout = new QVBoxLayout(dialog);
    m_contentView = new QWidget(dialog);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    auto* grid = new QGridLayout(m_contentView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    auto* intro = new QLabel(QStringLiteral("A new album gets these values in the fields that are still empty:"), m_contentView);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    grid->addWidget(intro, 0, 0, 1, 2);
    int line = 1;
    for (const Row& row : rows()) {
        QLabel* label = CBFieldLabel(row.label, row.tag, m_contentView);
        // The suffix keeps the label's name apart from the control's, which is the bare key that
        // controlForKey searches for.
        label->setObjectName(row.key + QStringLiteral("Label"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QWidget* control = makeControl(row, m_contentView);
        label->setBuddy(control);
        grid->addWidget(label, line, 0);
        grid->addWidget(control, line, 1);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_contentView);
    // Takes up spare height, so the rows stay together at the top when the window grows.
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(420);

    // Comes last because it hands over the content view, whose labels must exist by then.
    resolveFieldNames();
}

// Makes the control for one row, owned by the parent. In each branch the stored value is set
// before the signal is connected, so filling the control writes nothing back. The handlers capture
// the key by value, and the control is their context object, so a connection ends with its
// control.
QWidget* CBFieldDefaults::makeControl(const Row& row, QWidget* parent)
{
    const QString& key = row.key;
    const QVariant stored = defaults().objectForKey(key);
    QWidget* control = nullptr;

    if (!row.pickList.isEmpty()) {
        // A pick list: its values by display name; a name typed here is created with the album.
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        // Pressing Enter on a typed name leaves the list as it is; the name is kept through the
        // text signal below.
        box->setInsertPolicy(QComboBox::NoInsert);
        // The blank first entry lets the user go back to no default.
        box->addItem(QString());
        box->addItems(pickListNames(row.pickList));
        // The box is editable, so a stored name that is missing from the list is still shown as
        // its text.
        box->setCurrentText(stored.toString());
        box->setMinimumWidth(220);
        // Fires on each keystroke: typing "Rock" stores "R", "Ro", "Roc" and then "Rock".
        // Surrounding spaces are trimmed, and a text of spaces alone removes the key.
        QObject::connect(box, &QComboBox::currentTextChanged, box, [key](const QString& text) {
            const QString name = text.trimmed();
            store(name, key, name.isEmpty());
        });
        control = box;
    } else if (key == kFieldDefaultReleaseYear) {
        auto* year = new QSpinBox(parent);
        year->setRange(0, 9999);
        // A spin box shows this text at its minimum, so 0 reads as "None", and choosing it removes
        // the key.
        year->setSpecialValueText(QStringLiteral("None"));
        year->setGroupSeparatorShown(false);
        year->setValue(int(defaults().integerForKey(key)));
        year->setMaximumWidth(110);
        QObject::connect(year, &QSpinBox::valueChanged, year, [key](int value) { store(value, key, value == 0); });
        control = year;
    } else if (key == kFieldDefaultPrice) {
        auto* price = new QDoubleSpinBox(parent);
        price->setRange(0, 999999.99);
        price->setDecimals(2);
        price->setSpecialValueText(QStringLiteral("None"));
        price->setValue(defaults().doubleForKey(key));
        price->setMaximumWidth(130);
        // The exact comparison with 0 works because the box rounds to two decimals: 0.004 becomes
        // 0 and removes the key, while 0.01 is the smallest price kept.
        QObject::connect(price, &QDoubleSpinBox::valueChanged, price,
                         [key](double value) { store(value, key, value == 0); });
        control = price;
    } else if (key == kFieldDefaultRating) {
        auto* rating = new QSpinBox(parent);
        rating->setRange(0, 10);
        rating->setSpecialValueText(QStringLiteral("Not Rated"));
        rating->setValue(int(defaults().integerForKey(key)));
        rating->setMaximumWidth(110);
        QObject::connect(rating, &QSpinBox::valueChanged, rating, [key](int value) { store(value, key, value == 0); });
        control = rating;
    } else if (key == kFieldDefaultCollectionStatus) {
        auto* status = new QComboBox(parent);
        // Added without item data, and the handler below recognises this entry by its invalid
        // QVariant. The codes follow it, so code 3 sits at index 4.
        status->addItem(QStringLiteral("No default"));
        for (int code = 0; code < kStatusCount; ++code)
            status->addItem(CBCollectible::collectionStatusName(code), code);
        // Nil is tested first because a missing value must not be taken for code 0. An unknown
        // code such as 7 makes findData return -1, which the next line turns into index 0, "No
        // default"; the stored value stays until the user changes the box.
        const int index = CBIsNil(stored) ? 0 : status->findData(int(defaults().integerForKey(key)));
        status->setCurrentIndex(std::max(0, index));
        QObject::connect(status, &QComboBox::currentIndexChanged, status, [status, key](int index) {
            const QVariant code = status->itemData(index);
            // For "No default" toInt gives 0, but the value is not used, since the empty flag
            // removes the key.
            store(code.toInt(), key, !code.isValid());
        });
        control = status;
    } else {
        // The two switches: live, and the purchase date set to today.
        auto* box = new QCheckBox(key == kFieldDefaultSetLive ? QStringLiteral("Live recording")
                                                              : QStringLiteral("Set to the day the album is added"),
                                  parent);
        box->setChecked(defaults().boolForKey(key));
        // Unlike the other controls, switching off stores false and keeps the key.
        QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { store(on, key, false); });
        control = box;
    }
    control->setObjectName(key);
    return control;
}

// Returns the distinct, non-empty display names of an entity's objects in sorted order. Without a
// document or a context the list is empty and the box offers just its blank entry, though a name
// can still be typed.
QStringList CBFieldDefaults::pickListNames(const QString& entityName) const
{
    CBDocument* document = rootDocument();
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!context)
        return {};
    QString error;
    const QList<CBManagedObject*> values = context->executeFetchRequest(CBFetchRequest(entityName), &error);
    // A failed fetch is logged and does not stop the window: the names come from whatever the
    // fetch returned.
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Field defaults: %1 not read: %2").arg(entityName, error));
    QStringList names;
    for (const CBManagedObject* value : values) {
        const QString name = value->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString();
        // Two objects with the same display name give one entry, since the default is stored by
        // name and could not tell them apart.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return CBString::alphaNumericCompare(a, b) < 0; });
    return names;
}

// Returns null before the window has loaded and for a key that has no row.
QWidget* CBFieldDefaults::controlForKey(const QString& key) const
{
    return m_contentView ? m_contentView->findChild<QWidget*>(key) : nullptr;
}

void CBFieldDefaults::resolveFieldNames()
{
    // Without an application delegate the labels keep the texts from the table.
    if (const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate())
        delegate->setFieldNames(m_contentView);
}

void CBFieldDefaults::windowWillClose()
{
    CBWindowController::windowWillClose();
    // Written now: a default chosen here survives the application stopping right after.
    if (!defaults().synchronize())
        CBDebugLog(QStringLiteral("Field defaults not written to %1").arg(defaults().filePath()));
}

void CBFieldDefaults::commitWindow()
{
    // Edits are committed before the close, so that what they change is in the defaults before the
    // window goes.
    commitEdits();
    window()->close();
}

void CBFieldDefaults::cancelWindow()
{
    // Every change is already a user default: Escape closes as the close button does.
    commitEdits();
    window()->close();
}
