#include "edit/CBEditSubItemPanelWithOutlets.h"

#include <QDialog>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBEditSubItemPanelWithOutlets, CBWindowController)
{
    using T = CBEditSubItemPanelWithOutlets;
    T::registerPanelKeys(cls);
    T::registerListKeys(cls);
    T::registerFileKeys(cls);
}

void CBEditSubItemPanelWithOutlets::registerPanelKeys(CBClass&)
{
}

CBEditSubItemPanelWithOutlets::CBEditSubItemPanelWithOutlets() = default;

CBEditSubItemPanelWithOutlets::~CBEditSubItemPanelWithOutlets() = default;

QWidget* CBEditSubItemPanelWithOutlets::outlet(const QString& name) const
{
    return isWindowLoaded() ? const_cast<CBEditSubItemPanelWithOutlets*>(this)->window()->findChild<QWidget*>(name)
                            : nullptr;
}

void CBEditSubItemPanelWithOutlets::windowDidLoad()
{
    QDialog* dialog = window();
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget(dialog);
    tabs->setObjectName(QStringLiteral("mainTabView"));
    layout->addWidget(tabs);
    const auto addPage = [tabs](const QString& name, const QString& label) {
        auto* page = new QWidget(tabs);
        page->setObjectName(name);
        tabs->addTab(page, label);
        return page;
    };
    addPage(QStringLiteral("tabMain"), QStringLiteral("Track"));
    buildPersonPage(addPage(QStringLiteral("tabPersons"), QStringLiteral("Persons")));
    buildListPage(addPage(QStringLiteral("tabGenres"), QStringLiteral("Genres")));
    buildFilesPage(addPage(QStringLiteral("tabFiles"), QStringLiteral("Files")));
    QWidget* udf = addPage(QStringLiteral("tabUserDefined"), QStringLiteral("User Defined"));
    auto* udfLayout = new QVBoxLayout(udf);
    auto* scroll = new QScrollArea(udf);
    scroll->setObjectName(QStringLiteral("udfScrollView"));
    udfLayout->addWidget(scroll);
}
