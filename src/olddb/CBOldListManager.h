#pragma once

#include <QList>
#include <QString>

#include <memory>

class CBOldDatabase;
class CBOldDatabaseObject;

// One row of the list registry.
struct CBOldListInfo
{
    QString name;
    QString fieldTag;
    QString category;
    QString itemClass; // record class of the list's values ("CBOldPersonLookupItem")
};

// The list registry (one shared instance, made on first use): which record class the values of
// each pick list of the file have.
class CBOldListManager
{
public:
    static CBOldListManager& listManager();

    // The music product's 32 lists, in table order.
    static QList<CBOldListInfo> initLists();

    const QList<CBOldListInfo>& lists() const { return m_lists; }
    void setLists(QList<CBOldListInfo> lists) { m_lists = std::move(lists); }

    // The first row of that name; nullptr for a name the registry lacks.
    const CBOldListInfo* infoForList(const QString& listName) const;
    // Like infoForList, but a name the registry lacks throws "No CBListInfo found for named '%1'".
    const CBOldListInfo& requireInfoForList(const QString& listName) const;

    // Finds or makes the value named `itemName` in list `listName` of `root` (made lists too).
    // Answers nullptr for an empty name.
    std::shared_ptr<CBOldDatabaseObject> itemWithName(const QString& itemName, const QString& listName,
                                                      CBOldDatabase& root) const;

    // Whether the value is of class `itemClass` or of a class derived from it.
    static bool valueIsOfItemClass(const CBOldDatabaseObject& value, const QString& itemClass);

private:
    CBOldListManager();
    QList<CBOldListInfo> m_lists;
};
