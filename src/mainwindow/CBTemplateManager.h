#pragma once

// The catalogue of the XSL templates that render an item's details document. Templates are
// folders of files found at run time in the program's "Templates" folder and in the folder the
// user names in kPreferencesUserTemplateFolder: one template description (.cti, `template_info`)
// naming the XSL file, and one or more style descriptions (.csi, `stylesheet_info`), each naming a
// CSS file and the template it belongs to. A template is a CBTemplateItem, a style variant a
// CBTemplateSubItem; readers keep a variant and reach its template through `parent`.

#include "platform/CBObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QByteArray;
class QMenu;
class QWidget;
class CBTemplateItem;

// A description file read whole: the text of each element by name (the last occurrence counts)
// and the English description (the last `description` whose `language` is "en").
struct CBTemplateDescription
{
    QHash<QString, QString> values;
    QString englishDescription;

    // Null with the parser's message in `error` when the bytes are not well-formed XML. Entities
    // and DTDs are not resolved.
    static std::optional<CBTemplateDescription> parse(const QByteArray& xml, QString* error);
    QString value(const char* element) const;
};

// One style variant, from a .csi file.
class CBTemplateSubItem : public CBObject
{
    CB_OBJECT(CBTemplateSubItem)

public:
    // Null when the description has no English description.
    static std::unique_ptr<CBTemplateSubItem> itemWithXMLDocument(const CBTemplateDescription& document);

    // A menu item titled with the description, sending didSelectTemplate: with this variant to
    // the target; checked when asked. Owned by `parent`.
    QAction* menuItemWithTarget(CBObject* target, bool checked, QObject* parent) const;
    QString description() const;

    CBTemplateItem* parent() const { return m_parent; }
    void setParent(CBTemplateItem* parent) { m_parent = parent; }
    QString cssFile() const { return m_cssFile; }
    QString defaultDescription() const { return m_defaultDescription; }
    // The owning .cti, relative to the root folder.
    QString CTIFile() const { return m_CTIFile; }
    QVariantMap descriptionLocalized() const { return m_descriptionLocalized; }
    bool isInternal() const { return m_isInternal; }

private:
    CBTemplateItem* m_parent = nullptr;
    QString m_cssFile;
    QString m_defaultDescription;
    QString m_CTIFile;
    QVariantMap m_descriptionLocalized;
    bool m_isInternal = false;
};

// One XSL template, from a .cti file, with its variants.
class CBTemplateItem : public CBObject
{
    CB_OBJECT(CBTemplateItem)

public:
    // Null when the description has no English description.
    static std::unique_ptr<CBTemplateItem> itemWithXMLDocument(const CBTemplateDescription& document);

    // A submenu titled with the description (its menu action checked when the description is
    // `templateName`) holding one item per variant, checked when template and variant both match.
    QMenu* menuItemWithTarget(CBObject* target, const QString& templateName, const QString& variantName,
                              QWidget* parent) const;
    void addSubItem(std::unique_ptr<CBTemplateSubItem> variant);
    // The last variant whose description is LIKE[c] the name ("*" and "?" wildcards); null for
    // none or an empty name.
    CBTemplateSubItem* itemWithDescription(const QString& name) const;
    QString templateDescription() const { return m_defaultDescription; }
    QString description() const;

    QString defaultDescription() const { return m_defaultDescription; }
    QString xslFile() const { return m_xslFile; }
    // "view" or "preview".
    QString itemType() const { return m_itemType; }
    bool supportThumbnails() const { return m_supportThumbnails; }
    bool supportImages() const { return m_supportImages; }
    QList<CBTemplateSubItem*> subItems() const;
    // The root folder the template was found in; XSL and CSS names are relative to it.
    QString basePath() const { return m_basePath; }
    void setBasePath(const QString& path) { m_basePath = path; }
    QVariantMap descriptionLocalized() const { return m_descriptionLocalized; }
    QString type() const { return m_type; }
    bool isInternal() const { return m_isInternal; }

private:
    QString m_defaultDescription;
    QString m_xslFile;
    QString m_itemType;
    bool m_supportThumbnails = false;
    bool m_supportImages = false;
    std::vector<std::unique_ptr<CBTemplateSubItem>> m_subItems;
    QString m_basePath;
    QVariantMap m_descriptionLocalized;
    QString m_type;
    bool m_isInternal = false;
};

// The catalogue, one per process (sharedManager), scanned once when made. Main thread only.
class CBTemplateManager : public CBObject
{
    CB_OBJECT(CBTemplateManager)

public:
    static CBTemplateManager* sharedManager();
    // The program's "Templates" folder (in "resources" beside the executable).
    static QString bundleTemplatesFolder();

    // A catalogue scanned from the given bundle folder and the user folder of the preferences.
    explicit CBTemplateManager(const QString& bundleFolder = bundleTemplatesFolder());
    ~CBTemplateManager() override;

    // Appends one submenu per template of the type ("view" or "preview"), in catalogue order.
    void addTemplatesToMenu(QMenu* menu, const QString& type, CBObject* target, const QString& templateName,
                            const QString& variantName) const;
    // The same submenus without a parent; the caller owns them.
    QList<QMenu*> templatesMenuWithType(const QString& type, CBObject* target, const QString& templateName,
                                        const QString& variantName) const;
    void refreshTemplates();
    // The variant of the template chosen as for previews (the last template whose description
    // contains the name, ignoring case and diacritics); null when none matches.
    CBTemplateSubItem* template_(const QString& templateName, const QString& variantName) const;

    const std::vector<std::unique_ptr<CBTemplateItem>>& templates() const { return m_templates; }
    QList<CBTemplateItem*> templateList() const;
    CBTemplateSubItem* detailsTemplate() const { return m_detailsTemplate; }
    void setDetailsTemplate(CBTemplateSubItem* variant) { m_detailsTemplate = variant; }
    // The details variant used while no stored choice matches: the first variant of the program's
    // own first "view" template, else of the first "view" template; null for none.
    CBTemplateSubItem* defaultDetailsTemplate() const;
    // The details variant in use: the chosen one, else the default.
    CBTemplateSubItem* currentDetailsTemplate() const;
    // After the variant's template ran past one of the transform's bounds (time, or memory when
    // `tooLarge`): the default variant is used and stored as the choice, so that the next start
    // does not run the stopped one again, until the user chooses another. Answers the notice the
    // details pane shows above the item, naming both.
    QString detailsTemplateWasStopped(const CBTemplateSubItem* stopped, bool tooLarge);
    // The notice (a paragraph of class "templatestopped") that says a template (by its
    // description) was stopped and why, and which one is used now (none when empty).
    static QString stoppedTemplateNotice(const QString& stopped, const QString& replacement, bool tooLarge);
    // A page of the notice alone.
    static QString stoppedTemplatePage(const QString& stopped, const QString& replacement, bool tooLarge);
    // The page with the notice first in its body (before all else when it has no body).
    static QString pageWithNotice(const QString& page, const QString& notice);
    CBTemplateSubItem* previewTemplate() const { return m_previewTemplate; }
    void setPreviewTemplate(CBTemplateSubItem* variant) { m_previewTemplate = variant; }

private:
    CBTemplateItem* previewChoice(const QString& templateName) const;
    void scanFolder(const QString& root, bool isBundle, std::vector<std::unique_ptr<CBTemplateItem>>& found);

    QString m_bundleFolder;
    std::vector<std::unique_ptr<CBTemplateItem>> m_templates;
    CBTemplateSubItem* m_detailsTemplate = nullptr;
    CBTemplateSubItem* m_previewTemplate = nullptr;
};
