/*
 * Finds the display templates on disk, builds the menus that offer them and keeps track of the
 * chosen ones. A scan reads each .csi file as a variant, joins it to the template whose file it
 * names, and sorts the templates by name; the stored preferences then pick the current preview and
 * details variants. Templates own their variants and the manager owns the templates, while menus,
 * parents and current choices hold plain pointers, so a new scan makes earlier pointers useless.
 * When a details template has to be stopped, the manager switches to a default, stores that choice
 * and words the notice for the user.
 */
#include "mainwindow/CBTemplateManager.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

namespace {

const QString kDidSelectTemplate = QStringLiteral("didSelectTemplate:");

// Case and diacritics folded away, for the preview preference's "contains".
QString folded(const QString& text)
{
    // Decomposing splits an accented letter into letter and mark, and the marks are then dropped:
    // "Café" becomes "cafe". Letters without a decomposition, such as "ø", stay as they are.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

// LIKE[c]: "*" any run, "?" one character, the rest literal, the whole text.
bool isLike(const QString& text, const QString& pattern)
{
    // Built one character at a time so that only the two wildcards keep a special meaning: "Blue
    // ?" becomes "Blue", an escaped space and a dot, and matches "blue 1" but not "Blue 10".
    QString regex;
    for (QChar c : pattern) {
        if (c == u'*')
            regex += QStringLiteral(".*");
        else if (c == u'?')
            regex += u'.';
        else
            regex += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the pattern cover the whole text; without it "Dark" would also match "Very
    // dark". The dot option lets "*" run across line breaks.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(regex),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::DotMatchesEverythingOption);
    return expression.match(text).hasMatch();
}

bool isYes(const QString& text)
{
    // The comparison is exact: "Yes", "true" or text with spaces around it counts as no.
    return text == u"yes";
}

// Files below the root, as paths relative to it, depth first in name order so that variants
// keep one order from run to run.
void walk(const QString& root, const QString& relative, QStringList& files)
{
    const QDir dir(relative.isEmpty() ? root : root + u'/' + relative);
    // Sorting by name here is what makes later "first" and "last" choices among variants
    // repeatable. Hidden entries are listed as well.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        // Linked folders are not entered, which keeps a link to a parent folder from causing
        // endless recursion. A link to a file still counts as a file.
        if (entry.isDir() && !entry.isSymLink())
            walk(root, path, files);
        else if (entry.isFile())
            files.append(path);
    }
}

std::optional<CBTemplateDescription> readDescription(const QString& path, bool reportErrors)
{
    QFile file(path);
    // A file that cannot be opened gives no description and no message, whatever reportErrors
    // says; only XML errors are logged.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString error;
    std::optional<CBTemplateDescription> description = CBTemplateDescription::parse(file.readAll(), &error);
    if (!description && reportErrors)
        CBDebugLog(QStringLiteral("XML Error: %1").arg(error));
    return description;
}

} // namespace

// ---- Description files ----

std::optional<CBTemplateDescription> CBTemplateDescription::parse(const QByteArray& xml, QString* error)
{
    CBTemplateDescription description;
    QXmlStreamReader reader(xml);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The first element is the root and only marks the start; its children are the values. It
        // must not be read as text, as that would swallow the whole document.
        if (!sawRoot) {
            sawRoot = true;
            continue;
        }
        // Name and language are taken before the text, because reading the text moves the reader
        // to the end tag, where the attributes are gone.
        const QString name = reader.name().toString();
        const bool english = name == u"description" && reader.attributes().value(QStringLiteral("language")) == u"en";
        // Nested elements are folded into the text of their parent, so they do not appear as
        // values of their own. Descriptions in other languages are read too, to get past them, and
        // then dropped.
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError())
            break;
        if (name == u"description") {
            if (english)
                description.englishDescription = text;
        } else {
            // A repeated element replaces the earlier value, so the last one in the file counts.
            description.values.insert(name, text);
        }
    }
    // One error anywhere discards the whole description, including values read before it. Input
    // without any element fails as well.
    if (reader.hasError() || !sawRoot) {
        if (error)
            *error = reader.hasError() ? QStringLiteral("%1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber())
                                       : QStringLiteral("no root element");
        return std::nullopt;
    }
    return description;
}

// A missing element and an empty one both give an empty string; callers test for empty only.
QString CBTemplateDescription::value(const char* element) const
{
    return values.value(QString::fromLatin1(element));
}

// ---- Variant ----

CB_REGISTER_CLASS(CBTemplateSubItem, CBObject)
{
    using T = CBTemplateSubItem;
    cls.addKey(QStringLiteral("parent"), &T::parent);
    cls.addKey(QStringLiteral("cssFile"), &T::cssFile);
    cls.addKey(QStringLiteral("defaultDescription"), &T::defaultDescription);
    cls.addKey(QStringLiteral("CTIFile"), &T::CTIFile);
    cls.addKey(QStringLiteral("descriptionLocalized"), &T::descriptionLocalized);
    cls.addKey(QStringLiteral("isInternal"), &T::isInternal);
    cls.addKey(QStringLiteral("description"), &T::description);
}

// The English description is the variant's name in menus and preferences, so a file without one
// gives null. An empty templatefilename is let through here and turned down by scanFolder.
std::unique_ptr<CBTemplateSubItem> CBTemplateSubItem::itemWithXMLDocument(const CBTemplateDescription& document)
{
    if (document.englishDescription.isEmpty())
        return nullptr;
    auto variant = std::make_unique<CBTemplateSubItem>();
    variant->m_defaultDescription = document.englishDescription;
    // In a variant's file "filename" is the style sheet; in a template's own file the same element
    // names the XSL file.
    variant->m_cssFile = document.value("filename");
    variant->m_CTIFile = document.value("templatefilename");
    return variant;
}

QAction* CBTemplateSubItem::menuItemWithTarget(CBObject* target, bool checked, QObject* parent) const
{
    auto* action = new QAction(m_defaultDescription, parent);
    // Only the chosen entry is checkable. An unchosen one would otherwise get a tick of its own on
    // a click, before the target has accepted the choice.
    action->setCheckable(checked);
    action->setChecked(checked);
    auto* self = const_cast<CBTemplateSubItem*>(this);
    action->setData(CBVariant(self));
    // The action is also the context of the connection, so the connection ends with it. Target and
    // variant are captured as plain pointers and must outlive the menu; drop menus built before a
    // call of refreshTemplates, which deletes the variants.
    QObject::connect(action, &QAction::triggered, action, [target, self] {
        // The target is asked at the time of the click, so one that lacks the selector, or a null
        // one, leads to a log line and not to a failed call.
        if (target && target->respondsToSelector(kDidSelectTemplate))
            target->performSelector(kDidSelectTemplate, {CBVariant(self)});
        else
            CBDebugLog(QStringLiteral("No target for didSelectTemplate:"));
    });
    return action;
}

QString CBTemplateSubItem::description() const
{
    return QStringLiteral("Style: %1 CSS: %2").arg(m_defaultDescription, m_cssFile);
}

// ---- Template ----

CB_REGISTER_CLASS(CBTemplateItem, CBObject)
{
    using T = CBTemplateItem;
    cls.addKey(QStringLiteral("defaultDescription"), &T::defaultDescription);
    cls.addKey(QStringLiteral("templateDescription"), &T::templateDescription);
    cls.addKey(QStringLiteral("xslFile"), &T::xslFile);
    cls.addKey(QStringLiteral("itemType"), &T::itemType);
    cls.addKey(QStringLiteral("supportThumbnails"), &T::supportThumbnails);
    cls.addKey(QStringLiteral("supportImages"), &T::supportImages);
    cls.addKey(QStringLiteral("subItems"), &T::subItems);
    cls.addKey(QStringLiteral("basePath"), &T::basePath);
    cls.addKey(QStringLiteral("descriptionLocalized"), &T::descriptionLocalized);
    cls.addKey(QStringLiteral("type"), &T::type);
    cls.addKey(QStringLiteral("isInternal"), &T::isInternal);
    cls.addKey(QStringLiteral("description"), &T::description);
}

// The template type is taken over unchecked; scanFolder accepts only "view" and "preview". Image
// and thumbnail support is off unless the file says exactly "yes".
std::unique_ptr<CBTemplateItem> CBTemplateItem::itemWithXMLDocument(const CBTemplateDescription& document)
{
    if (document.englishDescription.isEmpty())
        return nullptr;
    auto item = std::make_unique<CBTemplateItem>();
    item->m_defaultDescription = document.englishDescription;
    item->m_xslFile = document.value("filename");
    item->m_itemType = document.value("template_type");
    item->m_supportThumbnails = isYes(document.value("supports_thumbnails"));
    item->m_supportImages = isYes(document.value("supports_images"));
    return item;
}

QMenu* CBTemplateItem::menuItemWithTarget(CBObject* target, const QString& templateName, const QString& variantName,
                                          QWidget* parent) const
{
    auto* menu = new QMenu(m_defaultDescription, parent);
    // Names are compared exactly here, unlike in previewChoice, so a preference that matches a
    // template only loosely leaves the menu without a tick.
    const bool isChosen = m_defaultDescription == templateName;
    menu->menuAction()->setCheckable(isChosen);
    menu->menuAction()->setChecked(isChosen);
    // The variant name counts only inside the chosen template. Two templates may both have a
    // variant "Blue", and just the one in the chosen template is ticked. The menu is the parent of
    // the actions and deletes them.
    for (const auto& variant : m_subItems)
        menu->addAction(variant->menuItemWithTarget(target, isChosen && variant->defaultDescription() == variantName, menu));
    return menu;
}

// Takes ownership but does not set the variant's parent; the caller does that first, as scanFolder
// shows.
void CBTemplateItem::addSubItem(std::unique_ptr<CBTemplateSubItem> variant)
{
    if (variant)
        m_subItems.push_back(std::move(variant));
}

CBTemplateSubItem* CBTemplateItem::itemWithDescription(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    // Searched from the back, so the last variant added wins. With "Blue" and then "Blue Large",
    // the name "Blue*" gives "Blue Large" while "Blue" gives "Blue". The stored name is the
    // pattern, and case does not matter.
    for (auto it = m_subItems.rbegin(); it != m_subItems.rend(); ++it)
        if (isLike((*it)->defaultDescription(), name))
            return it->get();
    return nullptr;
}

// The list is a fresh copy of plain pointers; the template stays the owner of the variants.
QList<CBTemplateSubItem*> CBTemplateItem::subItems() const
{
    QList<CBTemplateSubItem*> list;
    for (const auto& variant : m_subItems)
        list.append(variant.get());
    return list;
}

QString CBTemplateItem::description() const
{
    QStringList variants;
    for (const auto& variant : m_subItems)
        variants.append(variant->description());
    return QStringLiteral("Style: %1 XSL: %2 Type: %3\n%4")
        .arg(m_defaultDescription, m_xslFile, m_itemType, variants.join(u'\n'));
}

// ---- Catalogue ----

CB_REGISTER_CLASS(CBTemplateManager, CBObject)
{
    using T = CBTemplateManager;
    // The catalogue can only be read by key, while the two current choices can be set as well.
    cls.addKey(QStringLiteral("templates"), &T::templateList);
    cls.addKey(QStringLiteral("detailsTemplate"), &T::detailsTemplate, &T::setDetailsTemplate);
    cls.addKey(QStringLiteral("previewTemplate"), &T::previewTemplate, &T::setPreviewTemplate);
}

CBTemplateManager* CBTemplateManager::sharedManager()
{
    // Made on the first call and not deleted here. The constructor scans the folders, so that
    // first call reads from disk.
    static CBTemplateManager* shared = new CBTemplateManager();
    return shared;
}

QString CBTemplateManager::bundleTemplatesFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources/Templates");
}

// The folder may start with a tilde; it is kept as given and expanded at each use.
CBTemplateManager::CBTemplateManager(const QString& bundleFolder)
    : m_bundleFolder(bundleFolder)
{
    refreshTemplates();
}

CBTemplateManager::~CBTemplateManager() = default;

QList<CBTemplateItem*> CBTemplateManager::templateList() const
{
    QList<CBTemplateItem*> list;
    for (const auto& item : m_templates)
        list.append(item.get());
    return list;
}

void CBTemplateManager::scanFolder(const QString& root, bool isBundle, std::vector<std::unique_ptr<CBTemplateItem>>& found)
{
    // A missing or empty folder is a normal case and adds nothing.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    QStringList files;
    walk(root, QString(), files);
    // Maps a template file's name to the template made from it, for this one scan. The same name
    // in the bundle and in the user's folder therefore makes two templates, and variants do not
    // cross between folders.
    std::map<QString, CBTemplateItem*> table;
    for (const QString& relative : std::as_const(files)) {
        // The suffix must be lower case. Template files are not looked for themselves, so a
        // template without a readable variant does not appear.
        if (QFileInfo(relative).suffix() != u"csi")
            continue;
        const QString fullPath = root + u'/' + relative;
        CBDebugLog(QStringLiteral("Trying to parse: %1").arg(fullPath));
        const std::optional<CBTemplateDescription> document = readDescription(fullPath, true);
        if (!document)
            continue;
        std::unique_ptr<CBTemplateSubItem> variant = CBTemplateSubItem::itemWithXMLDocument(*document);
        if (!variant)
            continue;
        if (variant->CTIFile().isEmpty()) {
            CBSystemLog(QStringLiteral("Ignoring template %1 for not having templatefilename").arg(fullPath));
            continue;
        }
        // Only a template that was accepted is in the table, so further variants join it without
        // reading its file again. The name must be spelled the same way to match.
        if (auto known = table.find(variant->CTIFile()); known != table.end()) {
            variant->setParent(known->second);
            known->second->addSubItem(std::move(variant));
            continue;
        }
        // The name is resolved from the scanned root and not from the variant's own folder:
        // "Modern/blue.csi" naming "modern.cti" needs that file directly in the root.
        const QString ctiPath = root + u'/' + variant->CTIFile();
        if (isBundle)
            CBDebugLog(QStringLiteral("Trying to parse cti: %1").arg(ctiPath));
        if (!QFileInfo::exists(ctiPath))
            continue;
        const std::optional<CBTemplateDescription> ctiDocument = readDescription(ctiPath, false);
        if (!ctiDocument)
            continue;
        std::unique_ptr<CBTemplateItem> item = CBTemplateItem::itemWithXMLDocument(*ctiDocument);
        // The type is checked here because the menus and the default choice select by these two
        // words; any other type would never be offered.
        if (!item || (item->itemType() != u"view" && item->itemType() != u"preview")) {
            CBSystemLog(QStringLiteral("Ignoring template %1 for not having parent").arg(fullPath));
            continue;
        }
        item->setBasePath(root);
        variant->setParent(item.get());
        item->addSubItem(std::move(variant));
        // The variant has been moved into the template by now, so its file name is read back from
        // the template's last variant. Using the moved pointer would crash.
        table.emplace(item->subItems().constLast()->CTIFile(), item.get());
        // Moving the owner leaves the template where it is in memory, so the pointers in the table
        // and in the variants remain good.
        found.push_back(std::move(item));
    }
}

void CBTemplateManager::refreshTemplates()
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The choice is taken as names from the preferences, since the pointers to the current
    // variants do not survive the scan.
    const QString previewName = defaults.stringForKey(kPreferencesDefaultPreviewTemplate);
    const QString previewVariant = defaults.stringForKey(kPreferencesDefaultPreviewTemplateVariant);
    const QString detailsName = defaults.stringForKey(kPreferencesDefaultDetailTemplate);
    const QString detailsVariant = defaults.stringForKey(kPreferencesDefaultDetailTemplateVariant);

    std::vector<std::unique_ptr<CBTemplateItem>> found;
    // The bundle goes first. Together with the stable sort this puts a user's template after a
    // bundled one of the same name.
    scanFolder(CBImageStorage::expandTilde(m_bundleFolder), true, found);
    const QString userFolder = defaults.stringForKey(kPreferencesUserTemplateFolder);
    if (!userFolder.isEmpty())
        scanFolder(CBImageStorage::expandTilde(userFolder), false, found);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Plain case-sensitive comparison, so "Zebra" comes before "apple".
        return QString::compare(a->defaultDescription(), b->defaultDescription(), Qt::CaseSensitive) < 0;
    });
    // A second scan replaces the templates the current variants belong to.
    m_detailsTemplate = nullptr;
    m_previewTemplate = nullptr;
    // The old templates are deleted here with all their variants. Lists, menus and variants
    // fetched earlier must not be used after this.
    m_templates = std::move(found);

    // If the template or its variant is not found, the preview choice stays null; unlike for
    // details there is no default.
    if (CBTemplateItem* preview = previewChoice(previewName))
        m_previewTemplate = preview->itemWithDescription(previewVariant);
    CBTemplateItem* details = nullptr;
    // The search has no early end on purpose of order: the last equal name wins, so a user's
    // template takes the place of a bundled one with the same name. The match is exact.
    for (const auto& item : m_templates)
        if (item->defaultDescription() == detailsName)
            details = item.get();
    if (details)
        m_detailsTemplate = details->itemWithDescription(detailsVariant);
}

CBTemplateItem* CBTemplateManager::previewChoice(const QString& templateName) const
{
    const QString wanted = folded(templateName);
    CBTemplateItem* chosen = nullptr;
    // Every text contains the empty string, so without this test an unset preference would select
    // the last template.
    if (wanted.isEmpty())
        return nullptr;
    // Case and accents do not count and part of the name is enough: "cafe" finds "Café Grid". When
    // several match, the last in sort order is taken.
    for (const auto& item : m_templates)
        if (folded(item->defaultDescription()).contains(wanted))
            chosen = item.get();
    return chosen;
}

// The template is found loosely through previewChoice and the variant by pattern. The type is not
// looked at, so a "view" template can be answered too.
CBTemplateSubItem* CBTemplateManager::template_(const QString& templateName, const QString& variantName) const
{
    CBTemplateItem* item = previewChoice(templateName);
    return item ? item->itemWithDescription(variantName) : nullptr;
}

void CBTemplateManager::addTemplatesToMenu(QMenu* menu, const QString& type, CBObject* target,
                                           const QString& templateName, const QString& variantName) const
{
    if (!menu)
        return;
    // The submenus get the given menu as parent and are deleted with it. A type no template has
    // adds nothing.
    for (const auto& item : m_templates)
        if (item->itemType() == type)
            menu->addMenu(item->menuItemWithTarget(target, templateName, variantName, menu));
}

QList<QMenu*> CBTemplateManager::templatesMenuWithType(const QString& type, CBObject* target, const QString& templateName,
                                                       const QString& variantName) const
{
    QList<QMenu*> menus;
    // Made without a parent, so the caller owns these menus and has to delete them or hand them
    // on.
    for (const auto& item : m_templates)
        if (item->itemType() == type)
            menus.append(item->menuItemWithTarget(target, templateName, variantName, nullptr));
    return menus;
}

CBTemplateSubItem* CBTemplateManager::defaultDetailsTemplate() const
{
    // Expanded the same way as for the scan, because the base path is compared as text; a
    // different spelling of the folder would make no template count as bundled.
    const QString bundle = CBImageStorage::expandTilde(m_bundleFolder);
    CBTemplateSubItem* first = nullptr;
    for (const auto& item : m_templates) {
        if (item->itemType() != u"view" || item->subItems().isEmpty())
            continue;
        // The first bundled template in sort order wins at once, even when a user's template sorts
        // before it. That one is kept only as a fallback.
        if (item->basePath() == bundle)
            return item->subItems().constFirst();
        if (!first)
            first = item->subItems().constFirst();
    }
    return first;
}

// Null only when no "view" template with a variant was found, so callers need to handle that case.
CBTemplateSubItem* CBTemplateManager::currentDetailsTemplate() const
{
    return m_detailsTemplate ? m_detailsTemplate : defaultDetailsTemplate();
}

QString CBTemplateManager::detailsTemplateWasStopped(const CBTemplateSubItem* stopped, bool tooLarge)
{
    // Copied as text before the current choice changes; a variant without a parent gives an empty
    // name.
    const QString name = stopped && stopped->parent() ? stopped->parent()->defaultDescription() : QString();
    CBSystemLog(QStringLiteral("The template %1 %2 and was stopped; the default template is used")
                    .arg(name, tooLarge ? QStringLiteral("needed too much memory") : QStringLiteral("ran too long")));
    m_detailsTemplate = defaultDetailsTemplate();
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The replacement is stored too, because refreshTemplates picks the details template by these
    // two keys and would otherwise return to the stopped one. Its parent can be used untested, as
    // scanFolder sets one for each variant.
    if (m_detailsTemplate) {
        defaults.setObject(m_detailsTemplate->parent()->defaultDescription(), kPreferencesDefaultDetailTemplate);
        defaults.setObject(m_detailsTemplate->defaultDescription(), kPreferencesDefaultDetailTemplateVariant);
    } else {
        // With nothing to switch to, the stored names are removed so that they no longer point to
        // the stopped template.
        defaults.removeObjectForKey(kPreferencesDefaultDetailTemplate);
        defaults.removeObjectForKey(kPreferencesDefaultDetailTemplateVariant);
    }
    return stoppedTemplateNotice(name, m_detailsTemplate ? m_detailsTemplate->parent()->defaultDescription() : QString(),
                                 tooLarge);
}

QString CBTemplateManager::stoppedTemplateNotice(const QString& stopped, const QString& replacement, bool tooLarge)
{
    QString text = tooLarge
                       ? QStringLiteral("The template \u201C%1\u201D needed too much memory to show this item and was stopped.")
                             .arg(stopped)
                       : QStringLiteral("The template \u201C%1\u201D took too long to show this item and was stopped.").arg(stopped);
    // The second sentence is added only when there is a replacement to name.
    if (!replacement.isEmpty())
        text += QStringLiteral(" The template \u201C%1\u201D is used until you choose another.").arg(replacement);
    // Escaping is done once, on the finished sentence, so special characters in a template's name
    // show as text. The result is HTML and must not be escaped again.
    return QStringLiteral("<p class=\"templatestopped\">%1</p>").arg(text.toHtmlEscaped());
}

// For when there is no rendered page to put the notice in. The character set is declared because
// the notice has curly quotes and template names may hold any letter.
QString CBTemplateManager::stoppedTemplatePage(const QString& stopped, const QString& replacement, bool tooLarge)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>%1</body></html>")
        .arg(stoppedTemplateNotice(stopped, replacement, tooLarge));
}

QString CBTemplateManager::pageWithNotice(const QString& page, const QString& notice)
{
    // Finds the opening body tag in any case and with any attributes; the word boundary keeps
    // longer names such as "bodytext" from matching. Compiled once and reused.
    static const QRegularExpression body(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = body.match(page);
    QString shown = page;
    // The notice goes in right after the tag, so it is the first thing shown. A page without a
    // body tag gets it in front. It is inserted unchanged and must already be escaped, as
    // stoppedTemplateNotice returns it.
    return match.hasMatch() ? shown.insert(match.capturedEnd(), notice) : shown.prepend(notice);
}
