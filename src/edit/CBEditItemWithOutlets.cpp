#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBEditWrappers.h"

#include <QDialog>
#include <QTabWidget>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBEditItemWithOutlets, CBEditItemWithOutletsBase)
{
    using T = CBEditItemWithOutlets;
    T::registerOutlineKeys(cls);
    T::registerPersonKeys(cls);
    T::registerListKeys(cls);
}

CBEditItemWithOutlets::CBEditItemWithOutlets() = default;

CBEditItemWithOutlets::~CBEditItemWithOutlets() = default;

void CBEditItemWithOutlets::windowDidLoad()
{
    QDialog* dialog = window();
    auto* layout = new QVBoxLayout(dialog);
    m_tabView = new QTabWidget(dialog);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView);

    auto addPage = [this](const QString& identifier, const QString& label) {
        auto* page = new QWidget(m_tabView);
        page->setObjectName(identifier);
        m_tabView->addTab(page, label);
        return page;
    };
    QWidget* main = addPage(QStringLiteral("tabMain"), QStringLiteral("Main"));
    auto* covers = new QWidget(main);
    covers->setObjectName(QStringLiteral("coversContainer"));
    buildCoverWells(covers);
    addPage(QStringLiteral("tabDetails"), QStringLiteral("Details"));
    buildOutlinePage(addPage(QStringLiteral("tabTracks"), QStringLiteral("Tracks")));
    buildPersonPage(addPage(QStringLiteral("tabPersons"), QStringLiteral("Persons")));
    buildListPage(addPage(QStringLiteral("tabLists"), QStringLiteral("Genres")));
    addPage(QStringLiteral("tabPersonal"), QStringLiteral("Personal"));
    buildLinkPage(addPage(QStringLiteral("tabLinks"), QStringLiteral("Links")));
    addPage(QStringLiteral("tabNotes"), QStringLiteral("Notes"));
}
