/*
 * Builds the edit dialog of a pick-list value and moves text between its widgets and the selected
 * row. The constructor makes the lasting parts, chosen by the outlet name: image rows, combo
 * boxes, cover views and buttons. loadFromRow then rebuilds the text fields for the list's keys
 * and fills them through refreshFromRow, and saveToRow writes changed text back. Button clicks,
 * drops and Escape are passed to the manager, which decides what happens to the value and when the
 * panel closes. Fields are found by key, combo boxes by name with a separate map to their keys.
 */
#include "settings/CBLookupItemPanel.h"

#include "edit/CBProxyLookupListItem.h"
#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBImageView.h"
#include "settings/CBLookupItemList.h"
#include "shell/CBWindowController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys the panel shows other than as a text field of their own.
const QStringList kNotText = {QStringLiteral("used"), QStringLiteral("UniqueID"), QStringLiteral("ImageProcessedPath"),
                              QStringLiteral("TemplateImageProcessedPath"), QStringLiteral("FrontCover"),
                              QStringLiteral("BackCover"), QStringLiteral("Image"), QStringLiteral("TemplateImage"),
                              QStringLiteral("storeString"), QStringLiteral("conditionString"), QStringLiteral("keyString"),
                              QStringLiteral("composerString"), QStringLiteral("InstrumentString")};

// The prefix names the image fields, as in "personImageField". An outlet not listed, such as
// "boxsetPanel", gives an empty prefix, and the constructor then makes no image rows.
QString imagePrefixFor(const QString& outlet)
{
    if (outlet == QLatin1String("lookupPanel"))
        return QStringLiteral("lookup");
    if (outlet == QLatin1String("personsPanel"))
        return QStringLiteral("person");
    if (outlet == QLatin1String("musicianPanel"))
        return QStringLiteral("musician");
    if (outlet == QLatin1String("compositionPanel"))
        return QStringLiteral("composition");
    if (outlet == QLatin1String("loanerPanel"))
        return QStringLiteral("loaner");
    return {};
}

// The label of a key: its column title where the list has one.
QString labelFor(const QString& key, const QStringList& titles, const QStringList& keys)
{
    // Titles and keys are matched by position, and the titles may be the shorter list. With keys
    // DisplayName, URL and the single title Name, the first label is "Name:" and the second falls
    // back to "URL:".
    const qsizetype index = keys.indexOf(key);
    if (index >= 0 && index < titles.size())
        return titles[index] + QLatin1Char(':');
    if (key == QLatin1String("ImageUrl"))
        return QStringLiteral("Image URL:");
    return key + QLatin1Char(':');
}

// Turns the events of a cover view into calls on the manager. The view's tag tells front from
// back, so one object can serve both views. It does not own the manager, which must outlive it.
class CoverDelegate final : public CBImageViewDelegate
{
public:
    explicit CoverDelegate(CBLookupItemList* manager) : m_manager(manager) {}
    std::optional<bool> didDroppedData(const QImage& image, CBImageView* view) override
    {
        m_manager->didDroppedDataOnCover(image, view->tag());
        return true;
    }
    std::optional<bool> didDroppedFile(const QString& path, CBImageView* view) override
    {
        m_manager->didDroppedFileOnCover(path, view->tag());
        return true;
    }
    std::optional<bool> didDeleteDataOnImageView(CBImageView* view) override
    {
        m_manager->clearBoxsetCover(view->tag());
        return true;
    }
    // Cutting clears the cover just as deleting does; nothing is put on the clipboard here.
    std::optional<bool> didCutDataOnImageView(CBImageView* view) override { return didDeleteDataOnImageView(view); }

private:
    CBLookupItemList* m_manager;
};

// Passes a file dropped on an image field to the manager. The tag is kept here, since the callback
// does not use the field to tell image from template image, and so each field needs a delegate of
// its own.
class ImageFieldDelegate final : public CBDragDropTextFieldDelegate
{
public:
    ImageFieldDelegate(CBLookupItemList* manager, int tag) : m_manager(manager), m_tag(tag) {}
    void performDragDropOperation(const QString& path, CBDragDropTextField*) override
    {
        m_manager->performDragDropOperation(path, m_tag);
    }

private:
    CBLookupItemList* m_manager;
    int m_tag;
};

} // namespace

CBLookupItemPanel::CBLookupItemPanel(const QString& outletName, CBLookupItemList* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_imagePrefix(imagePrefixFor(outletName))
{
    // Must come before buildExtras, which reads the object name to decide which extra controls to
    // make.
    setObjectName(outletName);
    setWindowTitle(QStringLiteral("Edit"));
    setWindowModality(Qt::WindowModal);

    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    left->addLayout(m_form);
    columns->addLayout(left, 1);
    outer->addLayout(columns, 1);

    if (!m_imagePrefix.isEmpty()) {
        // Rows of the form, placed after the value's keys each time the panel loads.
        for (int tag : {1, 2}) {
            auto* line = new QWidget(this);
            auto* field = new CBDragDropTextField(line);
            field->setObjectName(m_imagePrefix + (tag == 1 ? QStringLiteral("ImageField") : QStringLiteral("TemplateImageField")));
            // The delegate has no parent, so the field's destroyed signal deletes it. That ties
            // its life to the field's and not to the panel's rebuilds of the form.
            auto* fieldDelegate = new ImageFieldDelegate(manager, tag);
            field->setDelegate(fieldDelegate);
            connect(field, &QObject::destroyed, [fieldDelegate] { delete fieldDelegate; });
            auto* browse = new QPushButton(QStringLiteral("Browse..."), line);
            browse->setObjectName(field->objectName() + QStringLiteral("Browse"));
            connect(browse, &QPushButton::clicked, this, [manager, tag] { manager->browseForFile(tag); });
            auto* clear = new QPushButton(QStringLiteral("Clear"), line);
            clear->setObjectName(field->objectName() + QStringLiteral("Clear"));
            connect(clear, &QPushButton::clicked, this, [manager, tag] { manager->clearField(tag); });
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(field, 1);
            row->addWidget(browse);
            row->addWidget(clear);
            (tag == 1 ? m_imageField : m_templateImageField) = field;
            // Tag 1 is added before tag 2, and loadFromRow relies on this order when it labels the
            // rows by index.
            m_imageRows.append(line);
        }
    }

    auto* commands = new QHBoxLayout;
    auto* up = new QPushButton(QStringLiteral("Display Name from Fields"), this);
    up->setObjectName(QStringLiteral("generateSortNameUpButton"));
    connect(up, &QPushButton::clicked, this, [manager] { manager->generateSortNameUpButtonClicked(); });
    auto* down = new QPushButton(QStringLiteral("Fields from Display Name"), this);
    down->setObjectName(QStringLiteral("generateSortNameDownButton"));
    connect(down, &QPushButton::clicked, this, [manager] { manager->generateSortNameDownButtonClicked(); });
    commands->addWidget(up);
    commands->addWidget(down);
    commands->addStretch();
    left->addLayout(commands);
    left->addStretch();

    // Has to run before the test below, because it is what creates m_frontView. The cover column
    // exists in the box-set panel alone.
    buildExtras();
    if (m_frontView) {
        auto* covers = new QVBoxLayout;
        for (int tag : {1, 2}) {
            auto* box = new QVBoxLayout;
            auto* title = new QLabel(tag == 1 ? QStringLiteral("Front Cover") : QStringLiteral("Back Cover"), this);
            box->addWidget(title);
            // The views, labels and messages were made in buildExtras with the panel as parent.
            // Here they are just placed, found again by the tag.
            box->addWidget(coverView(tag));
            box->addWidget(coverLabel(tag));
            box->addWidget(coverMessage(tag));
            auto* buttons = new QHBoxLayout;
            auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
            browse->setObjectName(tag == 1 ? QStringLiteral("browseFrontCoverButton") : QStringLiteral("browseBackCoverButton"));
            connect(browse, &QPushButton::clicked, this, [manager, tag] { manager->browseForBoxsetCover(tag); });
            auto* find = new QPushButton(QStringLiteral("Find Online..."), this);
            find->setObjectName(tag == 1 ? QStringLiteral("findFrontCoverButton") : QStringLiteral("findBackCoverButton"));
            connect(find, &QPushButton::clicked, this, [manager, tag] { manager->findCover(tag); });
            // Off in a program that does not link the cover search window.
            find->setEnabled(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBSearchImagesController")));
            auto* clear = new QPushButton(QStringLiteral("Clear"), this);
            clear->setObjectName(tag == 1 ? QStringLiteral("clearFrontCoverButton") : QStringLiteral("clearBackCoverButton"));
            connect(clear, &QPushButton::clicked, this, [manager, tag] { manager->clearBoxsetCover(tag); });
            buttons->addWidget(browse);
            buttons->addWidget(find);
            buttons->addWidget(clear);
            box->addLayout(buttons);
            covers->addLayout(box);
        }
        covers->addStretch();
        columns->addLayout(covers);
    }

    auto* buttons = new QHBoxLayout;
    m_previousButton = new QPushButton(QStringLiteral("Previous"), this);
    m_previousButton->setObjectName(QStringLiteral("panelPrevButton"));
    m_nextButton = new QPushButton(QStringLiteral("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("panelNextButton"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("panelCancelButton"));
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("panelOKButton"));
    // Return in the dialog presses OK. The click goes to the manager, which has to save and close;
    // the button does not call accept.
    m_okButton->setDefault(true);
    connect(m_previousButton, &QPushButton::clicked, this, [manager] { manager->panelPrevButtonClicked(); });
    connect(m_nextButton, &QPushButton::clicked, this, [manager] { manager->panelNextButtonClicked(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [manager] { manager->panelCancelButtonClicked(); });
    connect(m_okButton, &QPushButton::clicked, this, [manager] { manager->panelOKButtonClicked(); });
    buttons->addWidget(m_previousButton);
    buttons->addWidget(m_nextButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    outer->addLayout(buttons);
    resize(m_frontView ? 720 : 460, m_frontView ? 560 : 420);
}

// The views are children of the dialog and are deleted by the base class after this body has run.
// They are detached first, so that neither holds a pointer to the deleted delegate. In panels
// without covers all these pointers are null and the delete does nothing.
CBLookupItemPanel::~CBLookupItemPanel()
{
    // Both cover views share one delegate.
    CBImageViewDelegate* delegate = m_frontView ? m_frontView->delegate() : nullptr;
    for (CBImageView* view : {m_frontView, m_backView}) {
        if (view)
            view->setDelegate(nullptr);
    }
    delete delegate;
}

// Adds the controls that depend on the kind of value. Panels with other names get none. The combo
// boxes enter the form later, in loadFromRow, in the order in which they are added here.
void CBLookupItemPanel::buildExtras()
{
    const QString name = objectName();
    if (name == QLatin1String("boxsetPanel")) {
        addCombo(QStringLiteral("storeField"), QStringLiteral("Store:"), QStringLiteral("storeString"));
        addCombo(QStringLiteral("conditionField"), QStringLiteral("Condition:"), QStringLiteral("conditionString"));
        auto* delegate = new CoverDelegate(m_manager);
        for (int tag : {1, 2}) {
            auto* view = new CBImageView(this);
            view->setObjectName(tag == 1 ? QStringLiteral("boxsetFrontImageView") : QStringLiteral("boxsetBackImageView"));
            view->setTag(tag);
            view->setMinimumSize(180, 180);
            // Both views get the same object, which is why the destructor deletes it once, through
            // the front view.
            view->setDelegate(delegate);
            auto* label = new QLabel(QStringLiteral("Drop a cover here"), this);
            label->setObjectName(tag == 1 ? QStringLiteral("boxsetFrontImageLabel") : QStringLiteral("boxsetBackImageLabel"));
            auto* message = new QLabel(this);
            message->setObjectName(tag == 1 ? QStringLiteral("boxsetFrontCoverMessage") : QStringLiteral("boxsetBackCoverMessage"));
            (tag == 1 ? m_frontView : m_backView) = view;
            (tag == 1 ? m_frontLabel : m_backLabel) = label;
            (tag == 1 ? m_frontMessage : m_backMessage) = message;
        }
    } else if (name == QLatin1String("musicianPanel")) {
        // The empty key keeps this box out of refreshFromRow and saveToRow. Its text has to be
        // filled and saved elsewhere, as with the manager's saveInstruments.
        addCombo(QStringLiteral("instrumentField"), QStringLiteral("Instrument:"), {});
    } else if (name == QLatin1String("compositionPanel")) {
        addCombo(QStringLiteral("composerField"), QStringLiteral("Composer:"), QStringLiteral("composerString"));
        addCombo(QStringLiteral("keyField"), QStringLiteral("Key:"), QStringLiteral("keyString"));
    }
}

// The name must end in "Field" and have at least one character before it: loadFromRow cuts off
// five characters and makes the label from the rest.
QComboBox* CBLookupItemPanel::addCombo(const QString& name, const QString&, const QString& key)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->setEditable(true);
    // Text that is not in the list may be typed, but Return does not add it to the entries. The
    // entries come from setComboEntries.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combos.insert(name, combo);
    // The order is kept apart from the map, so that the form rows follow the order of the addCombo
    // calls whatever order the map has.
    m_comboOrder.append(name);
    m_comboKeys.insert(name, key);
    return combo;
}

QComboBox* CBLookupItemPanel::comboNamed(const QString& name) const
{
    // Gives null for a name this panel does not have, and setComboEntries relies on that.
    return m_combos.value(name);
}

void CBLookupItemPanel::setComboEntries(const QString& name, const QStringList& entries)
{
    QComboBox* combo = comboNamed(name);
    if (!combo)
        return;
    // Clearing the box and adding items both change the edit text, since the first item added
    // becomes the current one. The old text is put back last, even if it is not among the new
    // entries.
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(entries);
    combo->setEditText(text);
}

void CBLookupItemPanel::setNextPrevEnabled(bool enabled)
{
    m_nextButton->setEnabled(enabled);
    m_previousButton->setEnabled(enabled);
}

void CBLookupItemPanel::loadFromRow(CBProxyLookupListItem* row, const QStringList& keys)
{
    // The rows of the form are made again for the list's keys; the combo boxes stay (reparented).
    while (m_form->rowCount() > 0) {
        // takeRow hands the row back without deleting its widgets, where removeRow would also
        // destroy the combo boxes and image rows that are used again.
        QFormLayout::TakeRowResult taken = m_form->takeRow(0);
        for (QLayoutItem* item : {taken.labelItem, taken.fieldItem}) {
            if (!item)
                continue;
            if (QWidget* widget = item->widget()) {
                // Widgets that stay are hidden until they are added again below. Labels, text
                // fields and link lines are made new each time. deleteLater keeps them until
                // control is back in the event loop, in case one of them is still handling a
                // signal.
                if (qobject_cast<QComboBox*>(widget) || m_imageRows.contains(widget))
                    widget->hide();
                else
                    widget->deleteLater();
            }
            // After takeRow the layout items belong to the caller. Deleting an item does not
            // delete its widget.
            delete item;
        }
    }
    // The map still points to fields that are about to be deleted, so it must be emptied before
    // anything reads or saves through it.
    m_fields.clear();
    m_keys.clear();
    const QStringList titles = m_manager->columnTitles();
    const QStringList columnKeys = m_manager->columnKeys();
    for (const QString& key : keys) {
        // Keys with a control elsewhere in the panel get no text field, and a key listed twice
        // gets one row. A second field would replace the first in m_fields and leave it on screen
        // without effect.
        if (kNotText.contains(key) || m_keys.contains(key))
            continue;
        m_keys.append(key);
        auto* field = new QLineEdit(this);
        field->setObjectName(key);
        if (key == QLatin1String("URL") || key == QLatin1String("ImageUrl")) {
            auto* go = new QPushButton(QStringLiteral("Go"), this);
            go->setObjectName(key == QLatin1String("URL") ? QStringLiteral("URLGoButton") : QStringLiteral("imageURLGoButton"));
            connect(go, &QPushButton::clicked, this, [this, key] {
                key == QLatin1String("URL") ? m_manager->URLGoButtonClicked() : m_manager->imageURLGoButtonClicked();
            });
            // The field and its button share one holder widget, so the form sees them as one row.
            // When the holder is deleted at the next load, both go with it.
            auto* line = new QWidget(this);
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->addWidget(field, 1);
            lineLayout->addWidget(go);
            m_form->addRow(labelFor(key, titles, columnKeys), line);
        } else {
            m_form->addRow(labelFor(key, titles, columnKeys), field);
        }
        m_fields.insert(key, field);
    }
    for (const QString& name : std::as_const(m_comboOrder)) {
        // "storeField" → "Store:"
        QString label = name.left(name.size() - 5);
        // "conditionField" has 14 characters; without the last five it is "condition", shown as
        // "Condition:".
        label[0] = label[0].toUpper();
        m_form->addRow(label + QLatin1Char(':'), m_combos.value(name));
        // Needed because the loop above hid the box when its old row was taken out.
        m_combos.value(name)->show();
    }
    for (qsizetype i = 0; i < m_imageRows.size(); ++i) {
        m_form->addRow(i == 0 ? QStringLiteral("Image:") : QStringLiteral("Template Image:"), m_imageRows[i]);
        m_imageRows[i]->show();
    }
    // Both image fields were dropped from the map by the clear above. Put back under their keys,
    // they are filled and saved like the other text fields. The two pointers are set together in
    // the constructor, so testing one is enough.
    if (m_imageField) {
        m_fields.insert(QStringLiteral("Image"), m_imageField);
        m_fields.insert(QStringLiteral("TemplateImage"), m_templateImageField);
    }
    refreshFromRow(row);
}

// Sets the mapped fields and the combo boxes that have a key to the row's values, so text not yet
// saved to the row is replaced. A null row empties them.
void CBLookupItemPanel::refreshFromRow(CBProxyLookupListItem* row)
{
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        it.value()->setText(row ? row->valueForKey(it.key()).toString() : QString());
    for (auto it = m_combos.cbegin(); it != m_combos.cend(); ++it) {
        const QString key = m_comboKeys.value(it.key());
        if (!key.isEmpty())
            it.value()->setEditText(row ? row->valueForKey(key).toString() : QString());
    }
}

// Writes the fields first and the combo boxes after them. Text equal to the row's is skipped,
// which avoids change notices for untouched fields; a null value reads as empty text and is
// therefore not overwritten by an empty field.
void CBLookupItemPanel::saveToRow(CBProxyLookupListItem* row)
{
    if (!row)
        return;
    // The display name last: the row renews the sort name after each write, from the names.
    QList<QString> keys = m_fields.keys();
    // DisplayName sorts behind each other key, and the rest go by name: DisplayName, URL,
    // FirstName becomes FirstName, URL, DisplayName. Two equal keys compare false, as std::sort
    // requires.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const bool aLast = a == QLatin1String("DisplayName"), bLast = b == QLatin1String("DisplayName");
        return aLast != bLast ? bLast : a < b;
    });
    for (const QString& key : keys) {
        const QString text = m_fields.value(key)->text();
        // The row is read again for each key, so a value that an earlier write has altered is
        // compared in its new state, and the text in the field wins.
        if (text != row->valueForKey(key).toString())
            row->setValueForKey(text, key);
    }
    for (auto it = m_combos.cbegin(); it != m_combos.cend(); ++it) {
        const QString key = m_comboKeys.value(it.key());
        // A box without a key is skipped. Typed text counts as well as a chosen entry, because
        // currentText gives the edit text of an editable box.
        if (!key.isEmpty() && it.value()->currentText() != row->valueForKey(key).toString())
            row->setValueForKey(it.value()->currentText(), key);
    }
}

// QDialog calls this for Escape and also when the window is closed by its title bar. The base
// method is not called, so hiding the panel is left to the manager.
void CBLookupItemPanel::reject()
{
    // Escape is Cancel: the edit is undone, never left half applied.
    m_manager->panelCancelButtonClicked();
}
