#pragma once

// What the track-list header and the sub-track share: their search and picture keys, the copies
// of their people and pick-list values and the people of their compact form. A header's parent is
// its disc, a sub-track's its track. Also the one Rank order every level uses.

#include "platform/CBObject.h"

#include <QSet>
#include <algorithm>
#include <functional>

class CBManagedObjectContext;
class CBMusicCollectible;

// In the class body of the header and the sub-track: the members they share. Neither level keeps
// a search text of its own (the album gathers their texts); both edit their label and track pick
// list by name.
#define CB_LEVEL_FAMILY                                                                                   \
    QString generateSearchField() const override { return QStringLiteral(" "); }                         \
    void updateSearchField() override {}                                                                  \
    QString imageTitle() const { return Title(); }                                                        \
    void loadTransients() override                                                                        \
    {                                                                                                     \
        CBMusicCollectible::loadTransients();                                                             \
        loadOrDeferDisplayNames();                                                                              \
    }                                                                                                     \
    void loadDisplayNames() override { CBLevelFamily::loadLabelTransients(this); }                        \
    QStringList keyPathsNeedsObserving() const override { return CBLevelFamily::labelKeyPathsNeedsObserving(); }

namespace CBLevelFamily {

// Levels, roles or links by Rank ascending (no Rank counts as 0), equal ranks in their own order.
template<class Item>
QList<Item*> byRank(QList<Item*> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Item* a, const Item* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return items;
}

// "<artists>…</artists><composers>…</composers>" of the level's own roles in Rank order, each
// list only when it has roles.
QString compactPeople(const CBMusicCollectible* level);

// Gives the copy new roles and composition links like the source's and the source's shared
// pick-list values, in this order: artists, composers, compositions, credits, genres and label,
// musicians, studios and the track pick list, then `children` (the header copies its tracks
// there), then choruses, conductors and orchestras; last the copy's transients are loaded.
void copyPeopleAndValues(const CBMusicCollectible* source, CBMusicCollectible* copy, CBManagedObjectContext* context,
                         const std::function<void()>& children = {});

// Asks the level's album to show its page ("showInWebview:template:" with the same arguments);
// nothing without an album or when the album has no page.
void showAlbumInWebview(const CBMusicCollectible* level, const QVariantList& arguments);

// What both levels register alike: search texts, picture keys, their own collection-file
// elements and copies by selector, and the album's page for theirs.
template<class Level>
void registerLevel(CBClass& cls)
{
    cls.addKey(QStringLiteral("generateSearchField"), &Level::generateSearchField);
    // The set travels by value: the texts in, the texts with the level's added out.
    cls.addOperation(QStringLiteral("addSearchFieldsToSet:"), [](CBObject* o, const QVariantList& a) {
        const QStringList given = a.value(0).toStringList();
        QSet<QString> texts(given.begin(), given.end());
        static_cast<Level*>(o)->addSearchFieldsToSet(texts);
        return QVariant(QStringList(texts.begin(), texts.end()));
    });

    cls.addKey(QStringLiteral("imageUID"), [](const CBObject* o) { return QVariant(static_cast<const Level*>(o)->Title()); });
    cls.addKey(QStringLiteral("imageTitle"), &Level::imageTitle);
    cls.addKey(QStringLiteral("imageRepresentationType"),
               [](const CBObject*) { return QVariant(QStringLiteral("IKImageBrowserNSImageRepresentationType")); });
    cls.addKey(QStringLiteral("imageRepresentation"), &Level::imageRepresentation);

    // The text so far in, the text with the level's elements appended out.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<const Level*>(o)->exportXMLToString(text);
        return QVariant(text);
    });
    // A class operation: any object of the class may receive it; the source is the first argument.
    cls.addOperation(QStringLiteral("duplicate:inContext:"), [](CBObject*, const QVariantList& a) {
        return CBVariant(Level::duplicate(CBCast<Level>(a.value(0)), CBCast<CBManagedObjectContext>(a.value(1))));
    });
    cls.addOperation(QStringLiteral("showInWebview:template:"), [](CBObject* o, const QVariantList& a) {
        showAlbumInWebview(static_cast<const Level*>(o), a);
        return QVariant();
    });
}

// The display names of the label and the track pick list, which these levels and the track edit
// by name.
void loadLabelTransients(CBMusicCollectible* level);
QStringList labelKeyPathsNeedsObserving();

} // namespace CBLevelFamily
