/*
 * Builds the preferences window: an outline of pages on the left and, on the right, controls laid
 * out from rows of metadata. Selecting an outline row records its page id in m_currentScreen and
 * starts a short timer, and the timer calls buildScreen(). That clears the page area, then creates
 * and binds one control per matching row, stacked by the running offset m_controlHeight. Bindings
 * connect each control to the user defaults or to a key of this controller. windowDidLoad() must
 * create the widgets and the shelf for embedded views before the outline is filled, since filling
 * it selects the first page.
 */
#include "settings/CBPreferences2ControllerBase.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddUpdateWindowController.h"
#include "mainwindow/CBImageCache.h"
#include "mainwindow/CBSmallViews.h"
#include "platform/CBBinding.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"
#include "platform/CBValueTransformer.h"
#include "settings/CBPrefEmbeddedViews.h"
#include "settings/CBPreferenceActions.h"
#include "settings/CBPrefItem.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBPrefView.h"
#include "shell/CBWidgetBinding.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Reads a boolean the other way round, both ways: for rows whose setting says the opposite of
// their check box.
class CBNegateBooleanTransformer : public CBValueTransformer
{
    CB_OBJECT(CBNegateBooleanTransformer)

public:
    // The two directions are the same operation, so a value read and written back unchanged is
    // stored as it was. The result is a plain boolean even if the setting held a number: a stored
    // 2 reads as false and is written back as true. An invalid QVariant converts to false and
    // therefore reads as true.
    QVariant transformedValue(const QVariant& value) const override { return !value.toBool(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return !value.toBool(); }
};

CB_REGISTER_CLASS(CBNegateBooleanTransformer, CBValueTransformer) {}

CB_REGISTER_CLASS(CBPreferences2ControllerBase, CBWindowController)
{
    using T = CBPreferences2ControllerBase;
    // Bindings reach these properties by name. A row whose key path is not a user-defaults key is
    // bound to this controller under that path, so a name used in baseRows(), such as
    // "currentIndexNumber", has to be registered here with the same spelling.
    cls.addKey(QStringLiteral("autoIncrementIndexNumber"), &T::autoIncrementIndexNumber, &T::setAutoIncrementIndexNumber);
    cls.addKey(QStringLiteral("currentIndexNumber"), &T::currentIndexNumber, &T::setCurrentIndexNumber);
    cls.addKey(QStringLiteral("loansNrDays"), &T::loansNrDays, &T::setLoansNrDays);
    cls.addKey(QStringLiteral("currentScreen"), &T::currentScreen, &T::setCurrentScreen);
    cls.addKey(QStringLiteral("controlHeight"), &T::controlHeight, &T::setControlHeight);
    // Registered with a getter alone: the list is filled and sorted once, in the constructor.
    cls.addKey(QStringLiteral("sortedRegions"), &T::sortedRegions);
    // The application delegate makes itself the window's delegate by selector.
    cls.addOperation(QStringLiteral("setDelegate:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setDelegate(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showOnlineSearch"), &T::showOnlineSearch);
    cls.addOperation(QStringLiteral("showAutoCapitalization"), &T::showAutoCapitalization);
    cls.addOperation(QStringLiteral("showRecognizedArticles"), &T::showRecognizedArticles);
    cls.addOperation(QStringLiteral("showFolders"), &T::showFolders);
    cls.addOperation(QStringLiteral("addSortTitle:"), &T::addSortTitle);
    cls.addOperation(QStringLiteral("addCapitalizationException:"), &T::addCapitalizationException);
    cls.addOperation(QStringLiteral("browseForFile:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->browseForFile(a.value(0).value<QObject*>());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("browseForFolder:"), [](CBObject* o, const QVariantList& a) {
        // The argument may be an object or a bare number. With an object, the folder is chosen by
        // its "tag" property, which reads as 0 if the property is missing; otherwise the argument
        // itself is converted to the tag.
        const QVariant sender = a.value(0);
        QObject* object = sender.value<QObject*>();
        static_cast<T*>(o)->browseForFolder(object ? object->property("tag").toInt() : sender.toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("openTAVPelloSettings:"), &T::openTAVPelloSettings);
    cls.addOperation(QStringLiteral("openAddUpdateSettings:"), &T::openAddUpdateSettings);
    cls.addOperation(QStringLiteral("sendNotificationReloadTransients:"), &T::sendNotificationReloadTransients);
    cls.addOperation(QStringLiteral("addAdditionalMetadata"), &T::addAdditionalMetadata);
    cls.addOperation(QStringLiteral("buildScreen"), &T::buildScreen);
}

namespace {

// The window: the outline on the left, the page title and the page area on the right.
constexpr int kWindowWidth = 940;
constexpr int kWindowHeight = 560;
constexpr int kOutlineWidth = 280;
constexpr int kRowHeight = 20;
// Where the first row placed in a group box starts, below the box's title.
constexpr int kBoxContentTop = 22;
// The delay between a selection change and the page being built, so the selection has settled.
constexpr int kRebuildDelayMs = 10;

// Each outline row stores its page id here, apart from the visible label. Selection and lookup go
// by this id, so a label may change, as the one built from the collectible name does, without
// breaking navigation.
constexpr int kIdRole = Qt::UserRole + 1;

// The frames are in points, a point a pixel; so is the 13-point system font.
QFont systemFont13()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

int textWidth(const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// A label field: not editable, no frame, sized to its text plus a margin, 20 high.
QLabel* makeLabelField(const QString& text, int margin, QWidget* parent)
{
    // The label is left hidden if its parent is already on screen, as Qt does with children added
    // late. The caller, or the code that later places the label, has to call show().
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont13());
    label->resize(textWidth(text, label->font()) + margin, 20);
    return label;
}

// The model side of one control whose widget side no shared binding covers (radio groups,
// pop-up tags, number fields, steppers): lives as a child of its widget.
class CBPrefControlBinding : public QObject
{
public:
    // The widget becomes the parent, so the binding object and the model it owns go away with the
    // control when buildScreen() clears the page. The show callback may therefore hold a plain
    // pointer to its widget or to a child of it.
    CBPrefControlBinding(QWidget* widget, std::unique_ptr<CBBinding> binding, std::function<void(const QVariant&)> show)
        : QObject(widget), m_binding(std::move(binding)), m_show(std::move(show))
    {
        // The handler covers later changes of the model; the call after it fills the control with
        // the present value.
        m_binding->setChangeHandler([this] { refresh(); });
        refresh();
    }

    void refresh()
    {
        // The callback receives the value only when the state really shows one. In other states it
        // gets an invalid QVariant, which a number field turns into empty text.
        const CBBinding::State state = m_binding->state();
        m_show(state.shows == CBBinding::Shows::Value ? state.value : QVariant());
    }

    void write(const QVariant& value) { m_binding->write(value); }

private:
    std::unique_ptr<CBBinding> m_binding;
    std::function<void(const QVariant&)> m_show;
};

// The up and down arrows of a number field: each click moves the bound number by one, within
// 0 and the maximum.
class CBPrefStepper : public QWidget
{
public:
    // The largest number with ten digits, which matches the ten digits that the number field's
    // validator accepts.
    static constexpr qlonglong kMaximum = 9999999999LL;

    explicit CBPrefStepper(QWidget* parent) : QWidget(parent)
    {
        m_up = new QToolButton(this);
        m_up->setObjectName(QStringLiteral("stepUp"));
        m_up->setArrowType(Qt::UpArrow);
        m_down = new QToolButton(this);
        m_down->setObjectName(QStringLiteral("stepDown"));
        m_down->setArrowType(Qt::DownArrow);
        connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
        connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    }

    qlonglong value() const { return m_value; }
    // Sets the starting point for the next click without calling m_stepped. The binding uses it to
    // show a model value, and that must not cause another write. The range is not applied here but
    // in step().
    void setValue(qlonglong value) { m_value = value; }
    void setStepped(std::function<void(qlonglong)> stepped) { m_stepped = std::move(stepped); }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The lower button takes the remainder, so an odd height leaves no gap: a stepper 23 high
        // gets 11 for the up arrow and 12 for the down arrow.
        const int half = height() / 2;
        m_up->setGeometry(0, 0, width(), half);
        m_down->setGeometry(0, half, width(), height() - half);
    }

private:
    void step(int by)
    {
        // At either end of the range the clamped result equals the old value and nothing is
        // written: a down click at 0 gives -1, is clamped to 0, and returns. Otherwise the new
        // value is kept before the callback runs, so value() is already current if the callback
        // reads it.
        const qlonglong next = std::clamp(m_value + by, qlonglong(0), kMaximum);
        if (next == m_value)
            return;
        m_value = next;
        if (m_stepped)
            m_stepped(next);
    }

    QToolButton* m_up;
    QToolButton* m_down;
    qlonglong m_value = 0;
    std::function<void(qlonglong)> m_stepped;
};

// The outline's rows: the selected one black with the preferences image before it, the others
// dark grey, each row 20 high.
class CBPrefOutlineCell : public CBPrefCell
{
public:
    using CBPrefCell::CBPrefCell;

    // The cell's highlight, with the page's 13-point font so that the longest labels fit.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        if (selected) {
            // The fill starts at x 0 and spans the whole widget instead of the cell's own
            // rectangle, because a child row's rectangle begins after the indentation and the
            // highlight would otherwise leave a gap there.
            const int viewWidth = option.widget ? option.widget->width() : option.rect.right();
            painter->fillRect(QRect(0, option.rect.y(), viewWidth, option.rect.height()), highlightColor());
        }
        if (selected) {
            const QPixmap image = CBImageCache::pixmap(QStringLiteral("TOOLS-Options-16x16.png"), {kImageSide, kImageSide});
            if (!image.isNull())
                painter->drawPixmap(option.rect.x() + 4, option.rect.y() + (option.rect.height() - image.height()) / 2, image);
        }
        const QFont font = systemFont13();
        painter->setFont(font);
        painter->setPen(selected ? QColor(Qt::black) : QColor::fromRgbF(0.3, 0.3, 0.3));
        // Every label starts after the image's place, so the selected one does not jump aside.
        const QRect text = option.rect.adjusted(4 + kImageSide + 4, 0, -2, 0);
        // The text starts 24 pixels into the cell, made up of 4 of margin, 16 of image and 4 of
        // gap, and stops 2 short of the right edge. A label wider than what remains is cut with an
        // ellipsis.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Adds 30 pixels to the text width. paint() takes 26 of them, 24 on the left and 2 on the
        // right, so a cell of this width shows its label uncut. If the offsets in paint() grow,
        // this sum has to grow too.
        return {QFontMetrics(systemFont13()).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 10 + kImageSide + 4,
                kRowHeight};
    }

private:
    static constexpr int kImageSide = 16;
};

CBApplicationDelegate* preferences2ApplicationDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

QString binderKeyPathTarget(const QString& keyPath, CBObject* controller, CBObject** target)
{
    // Defaults keys are reached through the shared defaults controller, which exposes them below
    // "values.". Any other path goes unchanged to the preferences controller, whose registered
    // keys then supply the value. The caller gets both the object and the path to use on it, and
    // needs the two together.
    if (CBPreferences2ControllerBase::isUserDefaultsKeyPath(keyPath)) {
        *target = CBUserDefaultsController::sharedUserDefaultsController();
        return QStringLiteral("values.") + keyPath;
    }
    *target = controller;
    return keyPath;
}

void sortByID(CBPreferences2ControllerBase::Items& items, bool ascending)
{
    // The sort is stable, so pages with the same id keep the order in which they were added.
    std::stable_sort(items.begin(), items.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a->idValue() < b->idValue() : a->idValue() > b->idValue();
    });
}

} // namespace

// Holds what only this source file needs to know about. The shelf is a child of the dialog and is
// tracked by a QPointer, which turns null when the dialog deletes it.
struct CBPreferences2ControllerBase::Components
{
    // The word lists, capitalisation and phone-scanner pages, shared with the toolbar window.
    CBPrefEmbeddedViews views;
    // Where embedded views wait, hidden, while their page is not shown.
    QPointer<QWidget> shelf;
};

// ---- Creation ----

CBPreferences2ControllerBase::CBPreferences2ControllerBase() : m_components(std::make_unique<Components>())
{
    const QVariantMap regions =
        CBUserDefaults::standardUserDefaults().dictionaryForKey(kSearchPreferencesRegions);
    // Iterating the map yields its values, so the list holds the region names and not the keys
    // they are stored under. The collator then orders them by the rules of the locale without
    // regard to case, where a plain string comparison would put all capitals first.
    for (const QVariant& region : regions)
        m_sortedRegions.append(region.toString());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(m_sortedRegions.begin(), m_sortedRegions.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

CBPreferences2ControllerBase::~CBPreferences2ControllerBase()
{
    // The timer is a child of the window and its slot is tied to the window's lifetime, yet it
    // calls buildScreen() on this object. It has to be stopped here so that it cannot fire once
    // the controller is gone.
    if (m_rebuildTimer)
        m_rebuildTimer->stop();
    // The delegate is told only if it implements the selector, so an owner without that method can
    // be set as delegate too.
    if (CBObject* owner = delegate(); owner && owner->respondsToSelector(QStringLiteral("releasePreferences")))
        owner->performSelector(QStringLiteral("releasePreferences"));
}

QString CBPreferences2ControllerBase::onlineSearchLabel(const QString& collectibleName)
{
    // The "s" after the placeholder forms the plural: "Item" gives "Add / Update Items
    // Automatically". The name has to be passed in the singular.
    return QStringLiteral("Add / Update %1s Automatically").arg(collectibleName);
}

QString CBPreferences2ControllerBase::collectibleName()
{
    // Without a delegate the generic word stands in, so labels and rows can still be built.
    CBApplicationDelegate* delegate = preferences2ApplicationDelegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Item");
}

// ---- The window and its outline ----

void CBPreferences2ControllerBase::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("preferencesWindow"));
    dialog->setWindowTitle(QStringLiteral("Preferences"));
    dialog->resize(kWindowWidth, kWindowHeight);
    dialog->setMinimumSize(kWindowWidth - 40, kWindowHeight - 60);

    m_prefMenu = new QTreeView(dialog);
    m_prefMenu->setObjectName(QStringLiteral("prefMenu"));
    m_prefMenu->setHeaderHidden(true);
    m_prefMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_prefMenu->setSelectionMode(QAbstractItemView::SingleSelection);
    m_prefMenu->setUniformRowHeights(true);
    m_prefMenu->setFixedWidth(kOutlineWidth);
    m_prefMenu->setItemDelegate(new CBPrefOutlineCell(m_prefMenu));
    m_outlineModel = new QStandardItemModel(m_prefMenu);
    // Setting the model gives the view a new selection model. The connection to selectionChanged
    // therefore has to come after this line; made earlier, it would listen to an object the view
    // no longer uses.
    m_prefMenu->setModel(m_outlineModel);
    QObject::connect(m_prefMenu->selectionModel(), &QItemSelectionModel::selectionChanged, m_prefMenu,
                     [this] { outlineSelectionChanged(); });
    QObject::connect(m_prefMenu, &QTreeView::doubleClicked, m_prefMenu,
                     [this](const QModelIndex& index) { doubleClick(index); });

    m_screenLabel = new QLabel(dialog);
    m_screenLabel->setObjectName(QStringLiteral("screenLabel"));
    QFont titleFont = systemFont13();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_screenLabel->setFont(titleFont);

    m_screen = new CBPrefView(dialog);
    m_screen->setObjectName(QStringLiteral("screen"));

    auto* okButton = new QPushButton(QStringLiteral("OK"), dialog);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    QObject::connect(okButton, &QPushButton::clicked, dialog, [this] { commitWindow(); });

    auto* right = new QVBoxLayout;
    right->addWidget(m_screenLabel);
    right->addWidget(m_screen, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(dialog);
    layout->addWidget(m_prefMenu);
    layout->addLayout(right, 1);

    // The shelf has to exist before setEmbeddedViews(), which moves the views into it. Being
    // hidden itself, it keeps its children off the screen while the dialog still owns them.
    m_components->shelf = new QWidget(dialog);
    m_components->shelf->setObjectName(QStringLiteral("embeddedViewShelf"));
    m_components->shelf->hide();
    setEmbeddedViews();

    // Comes last because it fills the outline and selects a row, and the selection handler writes
    // to m_screenLabel and starts the timer for a build into m_screen. The call is virtual, so a
    // subclass finds the widgets and embedded views in place when its override runs.
    awakeFromNib();
}

void CBPreferences2ControllerBase::setEmbeddedViews()
{
    CBPrefEmbeddedViews& views = m_components->views;
    // The document is set before the views are fetched and loaded. The pointers taken below stay
    // the same for the life of the window: a view is moved between shelf and page, never rebuilt,
    // so its input text and selection outlast a change of page.
    views.setDocument(rootDocument());
    m_sortTitleView = views.sortTitleView();
    m_capitalizationView = views.capitalizationView();
    m_updateView = views.updateView();
    m_pelloView = views.pelloView();
    m_sortTitleInput = views.sortTitleInput();
    m_sortTitleTable = views.sortTitleTable();
    m_capitalizationExceptionInput = views.capitalizationExceptionInput();
    m_capitalizationTable = views.capitalizationTable();
    m_autoCapAutoLabel = views.autoCapAutoLabel();
    m_autoCapTypeLabel = views.autoCapTypeLabel();
    // Kept by the shelf until a page shows them.
    for (QWidget* view : {views.sortTitleView(), views.capitalizationView(), views.updateView(), views.pelloView()}) {
        // A view may be missing, in which case embeddedViewNamed() returns null for it and the row
        // that names it only leaves a small gap.
        if (!view)
            continue;
        view->hide();
        view->setParent(m_components->shelf);
    }
    views.reload();
}

bool CBPreferences2ControllerBase::prepareItemForBeginEdit()
{
    // The window may be shown again after it was loaded, so the word lists are pointed at the
    // current root document and read afresh each time, before the base class begins its own
    // preparation.
    m_components->views.setDocument(rootDocument());
    m_components->views.reload();
    return CBWindowController::prepareItemForBeginEdit();
}

void CBPreferences2ControllerBase::awakeFromNib()
{
    buildOutline();
}

void CBPreferences2ControllerBase::buildOutline()
{
    // 1.
    m_dataSource.clear();
    // Both lists start empty, so a second run replaces the outline instead of adding every page
    // twice.
    m_allItems.clear();
    // 2. The light grey of the platform's preference windows.
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.94, 0.94, 0.94, 1.0));
    window()->setPalette(palette);

    // 3.
    const QString collectible = collectibleName();
    auto page = [this](const QString& label, int id) {
        // The item is kept in m_allItems for the grouping below and also returned, so that the
        // pages the show methods jump to can be remembered. The id decides the place in the
        // outline: multiples of 10 become top pages, other numbers become children.
        std::shared_ptr<CBPrefItem> item = CBPrefItem::initWithLabel(label, id);
        m_allItems.append(item);
        return item;
    };
    page(QStringLiteral("Behaviour"), 10);
    page(QStringLiteral("User Defined Fields"), 11);
    page(QStringLiteral("Finding Images Online"), 12);
    page(QStringLiteral("Customization"), 20);
    m_onlineSearchItem = page(onlineSearchLabel(collectible), 30);
    page(QStringLiteral("Sorting / AutoCap / Index"), 40);
    m_recognizedArticlesItem = page(recognizedArticlesLabel(), 41);
    m_autoCapitalizationItem = page(autoCapitalizationLabel(), 42);
    page(QStringLiteral("Index Field"), 43);
    page(QStringLiteral("Check for Software Updates"), 50);
    page(QStringLiteral("Barcode Scanning"), 60);
    m_foldersItem = page(foldersLabel(), 70);
    page(QStringLiteral("Loan Management"), 90);
    page(QStringLiteral("Backup"), 100);

    // 4.
    addAdditionalMetadata();

    // 5. Each page that is no multiple of 10 goes under the nearest top page below it.
    for (const std::shared_ptr<CBPrefItem>& item : std::as_const(m_allItems))
        if (item->idValue() % 10 == 0)
            m_dataSource.append(item);
    // Descending order makes the first top page with a smaller id the nearest one. For page 41 the
    // search passes 100, 90, 70, 60 and 50 and stops at 40; for page 12 it stops at 10. In
    // ascending order both would land under 10.
    sortByID(m_dataSource, false);
    for (const std::shared_ptr<CBPrefItem>& item : std::as_const(m_allItems)) {
        if (item->idValue() % 10 == 0)
            continue;
        const auto parent = std::find_if(m_dataSource.begin(), m_dataSource.end(), [&item](const auto& top) {
            return top->idValue() < item->idValue();
        });
        // A page whose id lies below every top page finds no parent and does not appear in the
        // outline.
        if (parent != m_dataSource.end())
            (*parent)->addChild(item);
    }

    // 6.
    sortByID(m_dataSource, true);
    for (const std::shared_ptr<CBPrefItem>& item : std::as_const(m_dataSource)) {
        Items children = item->children();
        sortByID(children, true);
        item->setChildren(children);
    }
    // The list was only needed for the grouping. From here on the tree in m_dataSource keeps the
    // pages alive, so pages added by a subclass have to be appended during
    // addAdditionalMetadata(), before the grouping runs.
    m_allItems.clear();

    // 7.
    m_currentScreen = QStringLiteral("10");
    // The rows are filled before expanding and selecting. Selecting the first row happens with
    // signals active again and so leads, through outlineSelectionChanged(), to the first page
    // being built.
    fillOutlineModel();
    m_prefMenu->expandAll();
    if (m_outlineModel->rowCount() > 0)
        m_prefMenu->setCurrentIndex(m_outlineModel->index(0, 0));
}

void CBPreferences2ControllerBase::fillOutlineModel()
{
    // Builds a row together with everything below it by calling itself for each child. The raw
    // pointer it returns passes to the parent row or to the model, which then owns and deletes it.
    std::function<QStandardItem*(const CBPrefItem&)> row = [&row](const CBPrefItem& item) {
        auto* shown = new QStandardItem(item.label());
        shown->setData(item.idNumber(), kIdRole);
        shown->setEditable(false);
        shown->setSizeHint(QSize(kOutlineWidth, kRowHeight));
        for (const std::shared_ptr<CBPrefItem>& child : item.children())
            shown->appendRow(row(*child));
        return shown;
    };
    // Holds back selection signals while the rows are replaced, so this step sets no title and
    // schedules no page. The block ends with the function, before buildOutline() selects the first
    // row.
    QSignalBlocker blocker(m_prefMenu->selectionModel());
    m_outlineModel->clear();
    for (const std::shared_ptr<CBPrefItem>& item : std::as_const(m_dataSource))
        m_outlineModel->appendRow(row(*item));
}

void CBPreferences2ControllerBase::outlineSelectionChanged()
{
    // The page title and the current page follow the selected row.
    // The selection changes before the current index does: read the selection.
    const QModelIndex selected = m_prefMenu->selectionModel()->selectedIndexes().value(0);
    // The highlight is painted across the full width of the view, beyond the cell's own area, so
    // the whole viewport is repainted and no strip of the old highlight remains.
    m_prefMenu->viewport()->update();
    // With nothing selected the previous title and page id are kept, and the build that follows
    // draws the same page again.
    if (selected.isValid()) {
        m_screenLabel->setText(selected.data(Qt::DisplayRole).toString());
        m_currentScreen = selected.data(kIdRole).toString();
    }
    scheduleRebuild();
}

void CBPreferences2ControllerBase::scheduleRebuild()
{
    // Created at the first selection, when the window exists to own it.
    if (!m_rebuildTimer) {
        m_rebuildTimer = new QTimer(window());
        m_rebuildTimer->setSingleShot(true);
        m_rebuildTimer->setInterval(kRebuildDelayMs);
        QObject::connect(m_rebuildTimer, &QTimer::timeout, window(), [this] { buildScreen(); });
    }
    // Starting a running timer restarts it, so several selection changes within 10 milliseconds
    // lead to one build, for the last page chosen.
    m_rebuildTimer->start();
}

bool CBPreferences2ControllerBase::rebuildPending() const
{
    return m_rebuildTimer && m_rebuildTimer->isActive();
}

void CBPreferences2ControllerBase::flushPendingRebuild()
{
    // Lets a caller have the selected page at once instead of waiting for the timer. If no build
    // is pending, the page is already up to date and is left alone. Stopping the timer first
    // prevents a second build of the same page.
    if (!rebuildPending())
        return;
    m_rebuildTimer->stop();
    buildScreen();
}

CBPrefItem* CBPreferences2ControllerBase::itemWithID(const QString& idNumber) const
{
    // Searches depth first and returns the first match, or null. The pointer is borrowed from
    // m_dataSource and is valid only until the outline is built again.
    std::function<CBPrefItem*(const Items&)> find = [&](const Items& items) -> CBPrefItem* {
        for (const std::shared_ptr<CBPrefItem>& item : items) {
            if (item->idNumber() == idNumber)
                return item.get();
            if (CBPrefItem* below = find(item->children()))
                return below;
        }
        return nullptr;
    };
    return find(m_dataSource);
}

bool CBPreferences2ControllerBase::selectItem(const CBPrefItem* item)
{
    if (!item || !m_outlineModel)
        return false;
    // The row is found by id and not by the item's address, so the item needs a counterpart in the
    // outline model. A null item, a window not yet loaded or an unknown id gives false and leaves
    // the selection as it was.
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < m_outlineModel->rowCount(parent); ++r) {
            const QModelIndex index = m_outlineModel->index(r, 0, parent);
            if (index.data(kIdRole).toString() == item->idNumber())
                return index;
            if (const QModelIndex below = find(index); below.isValid())
                return below;
        }
        return {};
    };
    const QModelIndex index = find({});
    if (!index.isValid())
        return false;
    // QTreeView opens collapsed parents when it scrolls to a row, so a child page becomes visible
    // before it is selected.
    m_prefMenu->scrollTo(index);
    // The selection change sets the title and schedules the page. If the row was already selected
    // nothing changes, no build is scheduled, and the method still returns true.
    m_prefMenu->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

bool CBPreferences2ControllerBase::selectPageWithLabel(const QString& label)
{
    if (!m_outlineModel)
        return false;
    // The label has to match exactly, and the search goes into the child rows too. Only the first
    // hit is taken; its id then leads back to the page item, so labels that occur twice reach the
    // first page alone.
    const QModelIndexList found =
        m_outlineModel->match(m_outlineModel->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    return selectItem(itemWithID(found.first().data(kIdRole).toString()));
}

void CBPreferences2ControllerBase::showOnlineSearch()
{
    // Uses the item remembered by buildOutline() and not its label, which varies with the
    // collectible name. Before the outline exists the item is null and the call does nothing.
    selectItem(m_onlineSearchItem.get());
}

void CBPreferences2ControllerBase::showAutoCapitalization()
{
    selectItem(m_autoCapitalizationItem.get());
}

void CBPreferences2ControllerBase::showRecognizedArticles()
{
    selectItem(m_recognizedArticlesItem.get());
}

void CBPreferences2ControllerBase::showFolders()
{
    selectItem(m_foldersItem.get());
}

void CBPreferences2ControllerBase::doubleClick(const QModelIndex& index)
{
    if (!m_prefMenu || !index.isValid())
        return;
    m_prefMenu->expandRecursively(index);
}

void CBPreferences2ControllerBase::addAdditionalMetadata() {}

// ---- Building a page ----

QWidget* CBPreferences2ControllerBase::embeddedViewNamed(const QString& name)
{
    // These names are the titles of the embedded-view rows in baseRows(), so both places have to
    // change together. A subclass can add names of its own by overriding this method; an unknown
    // name gives null.
    if (name == u"sortTitleView")
        return sortTitleView();
    if (name == u"capitalizationView")
        return capitalizationView();
    if (name == u"updateView")
        return updateView();
    if (name == u"pelloView")
        return pelloView();
    return nullptr;
}

void CBPreferences2ControllerBase::buildScreen()
{
    // A page may be built many times, and each build starts from nothing. On the page "43", for
    // example, the check box is placed at 3 and takes 23, so the number row starts at 26, takes 33
    // and leaves m_controlHeight at 59. A subclass can go on from that value to put its own rows
    // below.
    if (!m_screen)
        return;
    // 1. Embedded views are kept for the next time their page shows; everything else goes.
    const QList<QWidget*> placed = m_screen->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Only direct children are visited, since controls inside a group box are deleted with the
    // box. Deletion is immediate, so a build must not be started from a signal of one of the
    // page's own controls.
    for (QWidget* widget : placed) {
        if (widget->property("cbEmbeddedView").toBool()) {
            // The view is moved out of the page and not deleted, because the controller and its
            // components keep pointers to it across pages.
            widget->hide();
            widget->setParent(m_components->shelf);
        } else {
            delete widget;
        }
    }
    // The open box, if there was one, has just been deleted. Clearing the pointer keeps the first
    // row of the new page from being put into it.
    m_currentBoxToAddStuff = nullptr;
    // 2.
    m_controlHeight = 3;
    // 3.
    for (const _CBPrefMetadata& row : baseRows(collectibleName()))
        if (row.screenID == m_currentScreen)
            m_controlHeight += createControlWithMetadata(row, m_controlHeight);
}

int CBPreferences2ControllerBase::createControlWithMetadata(const _CBPrefMetadata& row, int y)
{
    QWidget* page = m_screen;
    // The last key is the one that is bound. Rows with two keys use the first to say how: for a
    // pop-up, "selectedValue" there selects binding by text instead of by tag.
    const QString key = row.keys.isEmpty() ? QString() : row.keys.last();
    const QString lastTitle = row.titles.isEmpty() ? QString() : row.titles.last();
    QWidget* label = nullptr;
    QWidget* control = nullptr;
    int ownHeight = 0;

    switch (row.controlType) {
    case CBPrefCheckBox: {
        auto* box = new QCheckBox(row.titles.value(0), page);
        box->setObjectName(key);
        box->setFont(systemFont13());
        box->setGeometry(10, y, 500, 20);
        // The name, font and geometry can be set in any order, but the binding has to be made
        // while the control is on the page or parentless: it becomes a child of the control and
        // moves with it into a group box.
        bindControlValue(box, key, row.negate);
        control = box;
        ownHeight = box->height();
        break;
    }
    case CBPrefRadioGroup: {
        // A one-column matrix of radio buttons, tags from 1.
        const int count = int(row.titles.size());
        auto* matrix = new QWidget(page);
        matrix->setObjectName(key);
        // Each button takes 20, with 5 to spare at the bottom, so three choices make a matrix 65
        // high and the row reports 68.
        matrix->setGeometry(10, y, 400, 20 * count + 5);
        auto* group = new QButtonGroup(matrix);
        for (int i = 0; i < count; ++i) {
            auto* cell = new QRadioButton(row.titles.at(i), matrix);
            cell->setFont(systemFont13());
            cell->setGeometry(0, 20 * i, 400, 20);
            group->addButton(cell, i + 1);
        }
        // Connected before the binding is, and Qt calls slots in the order of connection. On a
        // click the action therefore runs before the new tag is written to the model. The pop-up
        // below follows the same order.
        if (!row.actionName.isEmpty())
            QObject::connect(group, &QButtonGroup::idClicked, matrix,
                             [this, matrix, action = row.actionName] { sendRowAction(action, matrix); });
        bindControlSelectedTag(matrix, key, row.negate);
        control = matrix;
        ownHeight = matrix->height();
        break;
    }
    case CBPrefGroupBox: {
        auto* box = new QGroupBox(row.titles.value(0), page);
        // The offset makes the name distinct within a page, since every row moves it on.
        box->setObjectName(QStringLiteral("groupBox%1").arg(y));
        box->setFont(systemFont13());
        box->setGeometry(10, y + 10, 620, 20);
        control = box;
        // The box starts out 20 high at y + 10, and addToOpenBox() makes it taller for each row
        // placed inside. The rows themselves still advance the page offset, which leaves room for
        // that growth.
        ownHeight = box->height() + 16;
        break;
    }
    case CBPrefPopUp: {
        QLabel* field = makeLabelField(lastTitle, 8, page);
        field->move(10, y + 4);
        auto* popUp = new QComboBox(page);
        popUp->setObjectName(key);
        popUp->setFont(systemFont13());
        popUp->setGeometry(110, y, 200, 25);
        if (!row.actionName.isEmpty())
            QObject::connect(popUp, &QComboBox::activated, popUp,
                             [this, popUp, action = row.actionName] { sendRowAction(action, popUp); });
        if (row.keys.value(0) == u"selectedValue")
            bindControlSelectedValue(popUp, key, row.negate);
        else
            bindControlSelectedTag(popUp, key, row.negate);
        // An optional further binding, given as a binding name and a key path, for example
        // "contentValues" to supply the list of choices. It is never negated, even if the row is.
        if (row.secondBinding.size() >= 2)
            bindControl(popUp, row.secondBinding.at(0), row.secondBinding.at(1), false);
        label = field;
        control = popUp;
        ownHeight = popUp->height() + 10;
        break;
    }
    case CBPrefFolderPath: {
        // A box without border: its title, then the path and the Browse button below it.
        auto* box = new QFrame(page);
        box->setObjectName(key + QStringLiteral("Box"));
        box->setGeometry(10, y + 10, 700, 45);
        auto* title = new QLabel(lastTitle, box);
        title->setFont(systemFont13());
        title->setGeometry(0, 0, 450, 18);
        auto* path = new QLineEdit(box);
        path->setObjectName(key);
        // Has to be set before the binding is made: bindControl() checks this flag and tells the
        // binding not to manage whether the field can be edited.
        path->setReadOnly(true);
        path->setGeometry(10, 21, 450, 22);
        auto* browse = new CBPrefButton(QStringLiteral("Browse"), box);
        browse->setObjectName(key + QStringLiteral("Browse"));
        browse->setAutoDefault(false);
        browse->setGeometry(path->width() + 10 + 10, 21 - 3 + 1, 80, 24);
        // The button carries the key so that browseForFile() knows which setting to change. The
        // folder is written straight to the user defaults, so a folder row needs a user-defaults
        // key and not a key of this controller.
        browse->setCurrentMetadataValue(key);
        QObject::connect(browse, &QPushButton::clicked, browse, [this, browse] { browseForFile(browse); });
        bindControlValue(path, key, row.negate);
        control = box;
        ownHeight = box->height() + 10;
        break;
    }
    case CBPrefEmbeddedView: {
        QWidget* view = embeddedViewNamed(lastTitle);
        // Returns early with the space of an empty row, 13, and leaves an open group box open.
        if (!view)
            return 10 + 3;
        // The mark tells the next buildScreen() to put this view back on the shelf instead of
        // deleting it. An embedded view always goes directly on the page, since no control is
        // handed on for placing in a box.
        view->setProperty("cbEmbeddedView", true);
        view->setParent(page);
        view->move(10, y);
        view->show();
        ownHeight = view->height() + 10;
        break;
    }
    case CBPrefPushButton: {
        // Titles are read by position: the first is the button's text, the second a label before
        // it, the third a note after it. With a label, the button's left edge moves to the label's
        // width plus 10; without one it stays at 10.
        int x = 10;
        if (row.titles.size() >= 2) {
            QLabel* field = makeLabelField(row.titles.at(1), 8, page);
            field->move(10, y + 10);
            label = field;
            x = field->width() + 10;
        }
        auto* button = new QPushButton(row.titles.value(0), page);
        button->setObjectName(row.actionName.isEmpty() ? row.titles.value(0) : row.actionName);
        button->setFont(systemFont13());
        button->setAutoDefault(false);
        button->setGeometry(x, y + 10, textWidth(button->text(), button->font()) + 50, 25);
        if (!row.actionName.isEmpty())
            QObject::connect(button, &QPushButton::clicked, button,
                             [this, button, action = row.actionName] { sendRowAction(action, button); });
        if (row.titles.size() >= 3) {
            QLabel* note = makeLabelField(lastTitle, 0, page);
            note->setGeometry(x + button->width() + 10, y + 10, 100, 20);
            note->show();
        }
        control = button;
        ownHeight = button->height() + 10;
        break;
    }
    case CBPrefNumberStepper: {
        int x = 10;
        if (!row.titles.isEmpty()) {
            QLabel* field = makeLabelField(lastTitle, 20, page);
            field->setObjectName(key + QStringLiteral("Label"));
            field->move(10, y + 10);
            field->show();
            x = field->width() + 10;
        }
        auto* number = new QLineEdit(page);
        number->setObjectName(key);
        // Also marks the field as a number field. bindControl() looks for a validator to choose
        // the numeric binding, so this has to come before the binding; without it the setting
        // would be stored as text.
        number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), number));
        number->setGeometry(x, y + 7, 100, 20);
        number->show();
        auto* stepper = new CBPrefStepper(page);
        stepper->setObjectName(key + QStringLiteral("Stepper"));
        stepper->setGeometry(x + number->width(), y + 5, 20, 23);
        stepper->show();
        // Field and stepper have separate bindings to the same key and do not know each other. A
        // click on an arrow writes the model, and the field takes the new number from there.
        bindControlValue(number, key, row.negate);
        bindControlValue(stepper, key, row.negate);
        ownHeight = number->height() + 10;
        break;
    }
    case CBPrefNote: {
        auto* note = new QTextEdit(page);
        note->setObjectName(QStringLiteral("note%1").arg(y));
        note->setReadOnly(true);
        note->setFrameShape(QFrame::NoFrame);
        note->viewport()->setAutoFillBackground(false);
        note->setAttribute(Qt::WA_TranslucentBackground);
        note->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        note->setPlainText(lastTitle);
        note->setGeometry(10, y + 7, 620, 40);
        note->show();
        control = note;
        ownHeight = note->height() + 10;
        break;
    }
    case CBPrefSpacer:
        ownHeight = 10;
        break;
    default:
        ownHeight = 50;
        break;
    }

    // Number and embedded-view rows put their widgets on the page themselves and leave control
    // null, as a spacer does. The height was worked out beforehand because placing a row may
    // delete its control.
    if (control) {
        placeInPageOrBox(row, label, control);
    } else if (row.inGroupBox) {
        // A flagged row with nothing to put in the box only makes it taller.
        if (m_currentBoxToAddStuff)
            m_currentBoxToAddStuff->resize(m_currentBoxToAddStuff->width(), m_currentBoxToAddStuff->height() + 6);
    } else {
        m_currentBoxToAddStuff = nullptr;
    }
    return ownHeight + 3;
}

void CBPreferences2ControllerBase::placeInPageOrBox(const _CBPrefMetadata& row, QWidget* label, QWidget* control)
{
    // A group box stays open only while flagged rows follow it directly. An ordinary row closes
    // it, and a flagged row after that finds no box.
    if (row.inGroupBox) {
        if (m_currentBoxToAddStuff) {
            addToOpenBox(label, control);
        } else {
            // Nowhere to go: not shown.
            CBDebugLog(QStringLiteral("Preferences row \"%1\" is for a group box, but none is open")
                           .arg(row.titles.value(0)));
            // Deleting the control also removes its binding, so a row without a box leaves nothing
            // listening to the setting. Its height is still counted on the page.
            delete label;
            delete control;
        }
        return;
    }
    if (label)
        label->show();
    control->show();
    // The box becomes current only after it has been shown on the page, and replaces a box opened
    // earlier. Boxes are therefore not nested unless the later box row is itself flagged.
    if (row.controlType == CBPrefGroupBox)
        m_currentBoxToAddStuff = static_cast<QGroupBox*>(control);
    else
        m_currentBoxToAddStuff = nullptr;
}

void CBPreferences2ControllerBase::addToOpenBox(QWidget* label, QWidget* control)
{
    QGroupBox* box = m_currentBoxToAddStuff;
    // 1.
    if (label) {
        // Changing a widget's parent hides it in Qt, so label and control both need show() again
        // afterwards. The label goes in first because the restacking below follows the order of
        // the children.
        label->setParent(box);
        label->show();
    }
    control->setParent(box);
    control->show();
    // 2.
    box->resize(box->width(), box->height() + control->height() + 6);
    // 3. Restacked from the top; a pop-up stays on the row of the label before it.
    int offset = 0;
    // Heights add up from the top at 22: two check boxes of 20 land at 22 and 42. A label counts
    // 24, so it lands at 22 + 24 - 20 = 26, and a pop-up 25 high after it adds nothing and lands
    // at 22 + 24 - 25 = 21, its lower edge level with the label's. Positions are computed afresh
    // at each addition, so earlier children do not drift.
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool popUp = qobject_cast<QComboBox*>(child) != nullptr;
        if (!popUp) {
            offset += child->height();
            if (qobject_cast<QLabel*>(child) || qobject_cast<QLineEdit*>(child))
                offset += 4;
        }
        child->move(child->x(), kBoxContentTop + offset - child->height());
    }
}

// ---- Bindings ----

bool CBPreferences2ControllerBase::isUserDefaultsKeyPath(const QString& keyPath)
{
    // The prefix alone decides where a row's value lives, and the comparison is case-sensitive. A
    // key of the controller must not start with either prefix, or it would be looked up in the
    // defaults.
    return keyPath.startsWith(QLatin1String("kPref")) || keyPath.startsWith(QLatin1String("kSearchPref"));
}

void CBPreferences2ControllerBase::bindControl(QWidget* control, const QString& binding, const QString& keyPath,
                                               bool negate)
{
    // A row without a key, such as a plain heading or note, needs no binding.
    if (!control || keyPath.isEmpty())
        return;
    CBObject* target = nullptr;
    const QString path = binderKeyPathTarget(keyPath, this, &target);
    CBBindingOptions options;
    options.continuouslyUpdatesValue = true;
    if (negate)
        options.valueTransformerName = QStringLiteral("CBNegateBooleanTransformer");
    // A field made read-only (a folder path, chosen with Browse) stays so.
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit && edit->isReadOnly())
        options.conditionallySetsEditable = false;
    auto model = std::make_unique<CBBinding>(target, path, options);

    // The binding name selects the branch and the widget's type selects the adapter within it. The
    // order of the type tests matters for line edits: the one with a validator has to be tried
    // before the plain one. A combination that falls through to a log message leaves the control
    // unbound but still on the page.
    if (binding == u"value") {
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            CBWidgetBinding::bindValue(box, std::move(model));
        } else if (auto* stepper = dynamic_cast<CBPrefStepper*>(control)) {
            // The stepper is found with dynamic_cast because it declares no Qt meta-object of its
            // own. Model changes go to setValue(), clicks to write(), and as setValue() does not
            // call the click callback the two cannot feed each other endlessly.
            auto* bound = new CBPrefControlBinding(stepper, std::move(model), [stepper](const QVariant& value) {
                stepper->setValue(CBUserDefaults::integerValue(value));
            });
            stepper->setStepped([bound](qlonglong value) { bound->write(value); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(control); edit && edit->validator()) {
            // A number field: the number is stored as a number when typing ends.
            auto* bound = new CBPrefControlBinding(edit, std::move(model), [edit](const QVariant& value) {
                edit->setText(value.isValid() ? QString::number(CBUserDefaults::integerValue(value)) : QString());
            });
            QObject::connect(edit, &QLineEdit::editingFinished, bound, [edit, bound] {
                // Leaving the field empty stores nothing, so the previous number stays in the
                // settings. Text is converted only when editing finishes, not after each digit:
                // typing 120 writes 120 once and not 1, 12 and 120.
                if (!edit->text().isEmpty())
                    bound->write(edit->text().toLongLong());
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            CBWidgetBinding::bindValue(edit, std::move(model));
        } else if (auto* popUp = qobject_cast<QComboBox*>(control)) {
            CBWidgetBinding::bindValue(popUp, std::move(model));
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            CBWidgetBinding::bindValue(label, std::move(model));
        } else {
            CBDebugLog(QStringLiteral("No value binding for %1").arg(keyPath));
        }
    } else if (binding == u"selectedTag") {
        if (auto* popUp = qobject_cast<QComboBox*>(control)) {
            // A pop-up's tags are its items' data, else their positions.
            auto tagAt = [popUp](int index) {
                const QVariant data = popUp->itemData(index);
                return data.isValid() ? data.toLongLong() : qlonglong(index);
            };
            auto* bound = new CBPrefControlBinding(popUp, std::move(model), [popUp, tagAt](const QVariant& value) {
                const qlonglong tag = CBUserDefaults::integerValue(value);
                // The loop does not stop at a match, so of several items with the same tag the
                // last is shown. If no item carries the tag, the current choice stays.
                for (int i = 0; i < popUp->count(); ++i)
                    if (tagAt(i) == tag)
                        popUp->setCurrentIndex(i);
            });
            // The activated signal comes only from a choice made by the user. Setting the index
            // from the model does not raise it, so showing a value never writes it back.
            QObject::connect(popUp, &QComboBox::activated, bound, [bound, tagAt](int index) { bound->write(tagAt(index)); });
        } else if (auto* group = control->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* bound = new CBPrefControlBinding(control, std::move(model), [group](const QVariant& value) {
                QAbstractButton* button = group->button(int(CBUserDefaults::integerValue(value)));
                if (button) {
                    button->setChecked(true);
                } else if (QAbstractButton* checked = group->checkedButton()) {
                    // An exclusive group refuses to uncheck its checked button. Exclusivity is
                    // lifted for a moment so that a value without a matching button, such as 0
                    // when the tags start at 1, leaves no choice marked.
                    group->setExclusive(false);
                    checked->setChecked(false);
                    group->setExclusive(true);
                }
            });
            QObject::connect(group, &QButtonGroup::idClicked, bound, [bound](int tag) { bound->write(tag); });
        } else {
            CBDebugLog(QStringLiteral("No selected-tag binding for %1").arg(keyPath));
        }
    } else if (binding == u"selectedValue") {
        if (auto* popUp = qobject_cast<QComboBox*>(control)) {
            auto* bound = new CBPrefControlBinding(popUp, std::move(model), [popUp](const QVariant& value) {
                // The stored value is the item's text, not its position, so reordering the items
                // does not change the setting. A text that is not in the list gives index -1,
                // which leaves the pop-up without a choice.
                popUp->setCurrentIndex(popUp->findText(value.toString()));
            });
            QObject::connect(popUp, &QComboBox::activated, bound,
                             [bound, popUp](int index) { bound->write(popUp->itemText(index)); });
        }
    } else if (binding == u"contentValues") {
        if (auto* popUp = qobject_cast<QComboBox*>(control))
            CBWidgetBinding::bindContentValues(popUp, std::move(model));
    } else if (binding == u"enabled") {
        CBWidgetBinding::bindEnabled(control, std::move(model));
    } else if (binding == u"hidden") {
        CBWidgetBinding::bindHidden(control, std::move(model));
    } else {
        CBDebugLog(QStringLiteral("No binding named %1 for %2").arg(binding, keyPath));
    }
}

void CBPreferences2ControllerBase::bindControlValue(QWidget* control, const QString& keyPath, bool negate)
{
    bindControl(control, QStringLiteral("value"), keyPath, negate);
}

void CBPreferences2ControllerBase::bindControlSelectedTag(QWidget* control, const QString& keyPath, bool negate)
{
    bindControl(control, QStringLiteral("selectedTag"), keyPath, negate);
}

void CBPreferences2ControllerBase::bindControlSelectedValue(QWidget* control, const QString& keyPath, bool negate)
{
    bindControl(control, QStringLiteral("selectedValue"), keyPath, negate);
}

void CBPreferences2ControllerBase::sendRowAction(const QString& actionName, QObject* sender)
{
    // The name comes from a metadata row and is resolved only when the control is used. It has to
    // match a registered operation, including a trailing colon; a wrong name does nothing but
    // write a log message. The control is passed as the only argument.
    if (respondsToSelector(actionName))
        performSelector(actionName, {QVariant::fromValue(sender)});
    else
        CBDebugLog(QStringLiteral("The preferences window has no action %1").arg(actionName));
}

// ---- The rows every product shares ----

QList<_CBPrefMetadata> CBPreferences2ControllerBase::baseRows(const QString& collectibleName)
{
    // Rows appear on a page in the order of this list, and only the order within one page id
    // matters. The rows for a group box have to follow it directly. Pages 20 and 40 have no rows
    // here, so they stay blank unless a subclass adds some.
    const QString lower = collectibleName.toLower();
    return {
        CBPrefRow(QStringLiteral("10"), CBPrefGroupBox, {QStringLiteral("Ask for confirmation")}),
        CBPrefRow(QStringLiteral("10"), CBPrefCheckBox, {QStringLiteral("When removing items")},
                  kPreferencesConfirmOnRemove, true),
        CBPrefRow(QStringLiteral("10"), CBPrefCheckBox, {QStringLiteral("When canceling in data entry screens")},
                  kPreferencesConfirmOnCancel, true),
        CBPrefRow(QStringLiteral("10"), CBPrefGroupBox, {QStringLiteral("After editing a %1").arg(lower)}),
        CBPrefRow(QStringLiteral("10"), CBPrefRadioGroup,
                  {QStringLiteral("Let selection \"Follow\" the Edited %1").arg(collectibleName),
                   QStringLiteral("Keep current folder selected")},
                  kPreferencesAfterEditing, true),
        CBPrefRow(QStringLiteral("10"), CBPrefGroupBox, {QStringLiteral("When dropping a cover image:")}),
        CBPrefRow(QStringLiteral("10"), CBPrefRadioGroup,
                  {QStringLiteral("Copy image to image folder, then link"), QStringLiteral("Just link to dropped image"),
                   QStringLiteral("Prompt me each time")},
                  kPreferencesDroppingCoverImage, true),
        CBPrefRow(QStringLiteral("10"), CBPrefCheckBox,
                  {QStringLiteral("Ask me to view my collection online after sync with TAV Cloud")},
                  kPreferencesShowViewCollection),
        CBPrefRow(QStringLiteral("11"), CBPrefCheckBox, {QStringLiteral("Show warning when changing the type of a field")},
                  kPreferencesShowUDFChangeFieldTypeWarning),
        CBPrefRow(QStringLiteral("11"), CBPrefCheckBox, {QStringLiteral("Show warning when removing a field")},
                  kPreferencesShowUDFDeleteWarning),
        CBPrefRow(QStringLiteral("12"), CBPrefCheckBox, {QStringLiteral("Auto-start search when opening screen")},
                  kPreferencesAutoStartSearchImages),
        CBPrefRow(QStringLiteral("30"), CBPrefCheckBox,
                  {QStringLiteral("Automatically close screen when search queue is empty")},
                  kSearchPreferencesAutomaticallyCloseScreen),
        CBPrefRow(QStringLiteral("30"), CBPrefCheckBox,
                  {QStringLiteral("Automatically open Edit screen after adding (only in Direct Search mode)")},
                  kSearchPreferencesAutomaticallyOpenEditScreen),
        CBPrefRow(QStringLiteral("30"), CBPrefCheckBox, {QStringLiteral("Play sound after scanning barcode")},
                  kSearchPreferencesPlaySoundAfterScanningBarcode),
        CBPrefRow(QStringLiteral("41"), CBPrefEmbeddedView, {QStringLiteral("sortTitleView")}),
        CBPrefRow(QStringLiteral("42"), CBPrefEmbeddedView, {QStringLiteral("capitalizationView")}),
        CBPrefRow(QStringLiteral("43"), CBPrefCheckBox, {QStringLiteral("Auto increment Index values")},
                  QStringLiteral("autoIncrementIndexNumber")),
        CBPrefRow(QStringLiteral("43"), CBPrefNumberStepper, {QStringLiteral("Next Index value:")},
                  QStringLiteral("currentIndexNumber")),
        CBPrefRow(QStringLiteral("50"), CBPrefEmbeddedView, {QStringLiteral("updateView")}),
        CBPrefRow(QStringLiteral("60"), CBPrefEmbeddedView, {QStringLiteral("pelloView")}),
        CBPrefRow(QStringLiteral("70"), CBPrefGroupBox, {QStringLiteral("Save image files in:")}),
        CBPrefRow(QStringLiteral("70"), CBPrefRadioGroup,
                  {QStringLiteral("Internal Image Folder"), QStringLiteral("External Image Folder")},
                  kPreferencesSaveImageIn, true),
        CBPrefRow(QStringLiteral("70"), CBPrefFolderPath, {QStringLiteral("External Image Folder:")},
                  kPreferencesSaveImageFolder, true),
        CBPrefRow(QStringLiteral("70"), CBPrefFolderPath, {QStringLiteral("User Templates Folder:")},
                  kPreferencesUserTemplateFolder),
        CBPrefRow(QStringLiteral("70"), CBPrefFolderPath, {QStringLiteral("Backup Folder:")}, kPreferencesBackupFolder),
        // Loans read the period from the open collection, so the row goes through the controller.
        CBPrefRow(QStringLiteral("90"), CBPrefNumberStepper, {QStringLiteral("Default Loan Period")}, loanPeriodKey()),
        CBPrefRow(QStringLiteral("90"), CBPrefCheckBox, {QStringLiteral("Notify me about overdue loans at startup")},
                  kPreferencesNotifyOverdueLoans),
        CBPrefRow(QStringLiteral("100"), CBPrefCheckBox, {QStringLiteral("Automatically backup database")},
                  kPreferencesAutomaticallyBackup),
        CBPrefRow(QStringLiteral("100"), CBPrefNumberStepper, {QStringLiteral("Number of days to keep backups:")},
                  kPreferencesBackupDays),
        CBPrefRow(QStringLiteral("100"), CBPrefNote,
                  {QStringLiteral("Note: external files like cover images are not included in the backup!")}),
    };
}

// ---- Keys of the controller ----

bool CBPreferences2ControllerBase::autoIncrementIndexNumber() const
{
    // Without an application delegate the number keys read as false and 0, and their setters do
    // nothing, so the controls can be built and bound all the same.
    CBApplicationDelegate* delegate = preferences2ApplicationDelegate();
    return delegate && delegate->autoIncrementIndexNumber();
}

void CBPreferences2ControllerBase::setAutoIncrementIndexNumber(bool on)
{
    if (CBApplicationDelegate* delegate = preferences2ApplicationDelegate())
        delegate->setAutoIncrementIndexNumber(on);
}

int CBPreferences2ControllerBase::currentIndexNumber() const
{
    CBApplicationDelegate* delegate = preferences2ApplicationDelegate();
    return delegate ? delegate->currentIndexNumber() : 0;
}

void CBPreferences2ControllerBase::setCurrentIndexNumber(int number)
{
    if (CBApplicationDelegate* delegate = preferences2ApplicationDelegate())
        delegate->setCurrentIndexNumber(number);
}

int CBPreferences2ControllerBase::loansNrDays() const
{
    // The bound key goes through this pair of functions instead of a defaults key, so the row on
    // the loan page and other users of the period share one place that decides where it is kept.
    return CBLoanPeriodPreference();
}

void CBPreferences2ControllerBase::setLoansNrDays(int days)
{
    CBSetLoanPeriodPreference(days);
}

CBUserDefaults& CBPreferences2ControllerBase::preferencesDictionary() const
{
    return CBUserDefaults::standardUserDefaults();
}

// ---- Outlets ----

QGroupBox* CBPreferences2ControllerBase::currentBoxToAddStuff() const
{
    return m_currentBoxToAddStuff;
}

QTreeView* CBPreferences2ControllerBase::prefMenu() const
{
    return m_prefMenu;
}

CBPrefView* CBPreferences2ControllerBase::screen() const
{
    // The page area itself remains for the life of the window, but the controls on it are replaced
    // at each build. Look a control up again by its object name, usually its key, instead of
    // keeping a pointer to it.
    return m_screen;
}

QLabel* CBPreferences2ControllerBase::screenLabel() const
{
    return m_screenLabel;
}

QWidget* CBPreferences2ControllerBase::sortTitleView() const
{
    // The same widget is returned whether it is on the page or waiting on the shelf.
    return m_sortTitleView;
}

QWidget* CBPreferences2ControllerBase::capitalizationView() const
{
    return m_capitalizationView;
}

QWidget* CBPreferences2ControllerBase::updateView() const
{
    return m_updateView;
}

QWidget* CBPreferences2ControllerBase::pelloView() const
{
    return m_pelloView;
}

QLineEdit* CBPreferences2ControllerBase::sortTitleInput() const
{
    return m_sortTitleInput;
}

QTableView* CBPreferences2ControllerBase::sortTitleTable() const
{
    return m_sortTitleTable;
}

QLineEdit* CBPreferences2ControllerBase::capitalizationExceptionInput() const
{
    return m_capitalizationExceptionInput;
}

QTableView* CBPreferences2ControllerBase::capitalizationTable() const
{
    return m_capitalizationTable;
}

QAbstractButton* CBPreferences2ControllerBase::autoCapAutoLabel() const
{
    return m_autoCapAutoLabel;
}

QAbstractButton* CBPreferences2ControllerBase::autoCapTypeLabel() const
{
    return m_autoCapTypeLabel;
}

// ---- Actions ----

void CBPreferences2ControllerBase::addSortTitle()
{
    m_components->views.addSortTitle();
}

void CBPreferences2ControllerBase::addCapitalizationException()
{
    m_components->views.addCapitalizationException();
}

void CBPreferences2ControllerBase::browseForFile(QObject* sender)
{
    // Only the Browse buttons made for folder rows carry a key, so any other sender, null
    // included, is ignored.
    auto* button = dynamic_cast<CBPrefButton*>(sender);
    if (!button)
        return;
    const QString key = button->currentMetadataValue();
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    // The panel opens at the folder now stored under the key.
    options.directory = CBUserDefaults::standardUserDefaults().stringForKey(key);
    // The callback holds a copy of the key and not the button, so it does not depend on the page
    // still showing the row when the user has chosen.
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [this, key](const QStringList& paths) {
        storeChosenFolder(key, paths);
    });
}

void CBPreferences2ControllerBase::browseForFolder(int tag)
{
    CBBrowseForPreferenceFolder(tag, window());
}

void CBPreferences2ControllerBase::storeChosenFolder(const QString& key, const QStringList& paths)
{
    // An empty list means that no folder was chosen, and the stored one stays as it is.
    if (paths.isEmpty() || key.isEmpty())
        return;
    // Writes the setting and leaves the path field alone; the field shows what its own binding
    // reads.
    CBUserDefaults::standardUserDefaults().setObject(paths.last(), key);
}

bool CBPreferences2ControllerBase::canOpenTAVPelloSettings()
{
    // Asks by class name whether the window can be made, so this file needs no header of that
    // class and a caller can find out before offering the button.
    return CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBPelloWindowController"));
}

void CBPreferences2ControllerBase::openTAVPelloSettings()
{
    m_components->views.openTAVPelloSettings();
}

void CBPreferences2ControllerBase::openAddUpdateSettings()
{
    // The controller of the settings window is held in a member, so it outlives this call.
    CBOpenAddUpdateSettings(m_addUpdateWindowController);
}

void CBPreferences2ControllerBase::sendNotificationReloadTransients()
{
    CBReloadPreferenceTransients();
}
