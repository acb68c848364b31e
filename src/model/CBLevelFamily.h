#pragma once

// What the track-list header and the sub-track share: their credit strings, the inherited display
// values, their search texts, the copies of their people and pick-list values and the people of
// their compact form. A header's parent is its disc, a sub-track's its track.

#include "platform/CBObject.h"

#include <QSet>
#include <algorithm>
#include <functional>

class CBCredit;
class CBManagedObjectContext;
class CBMusicCollectible;
class CBPerson;

// The inherited display values: the member, the key path of the level's own text (empty: always
// the parent's member) and whether it is the credit text of one role, which a sub-track never
// answers itself.
#define CB_INHERITED_FAMILY(X)                                   \
    X(inheritedArtist, "allArtistsString", false)                \
    X(inheritedArtistSort, "allArtistsStringSort", false)        \
    X(inheritedArtistFirstLetter, "firstLetter", false)          \
    X(inheritedChorus, "allChorusesString", false)               \
    X(inheritedChorusSort, "allChorusesStringSort", false)       \
    X(inheritedComposer, "allComposersString", false)            \
    X(inheritedComposerSort, "allComposersStringSort", false)    \
    X(inheritedComposition, "allCompositionsString", false)      \
    X(inheritedCompositionSort, "allCompositionsStringSort", false) \
    X(inheritedConductor, "allConductorsString", false)          \
    X(inheritedConductorSort, "allConductorsStringSort", false)  \
    X(inheritedMusician, "allMusiciansString", false)            \
    X(inheritedMusicianSort, "allMusiciansStringSort", false)    \
    X(inheritedOrchestra, "allOrchestrasString", false)          \
    X(inheritedOrchestraSort, "allOrchestrasStringSort", false)  \
    X(inheritedGenre, "genresString", false)                     \
    X(inheritedGenreSort, "genresStringSort", false)             \
    X(inheritedStudio, "studiosString", false)                   \
    X(inheritedStudioSort, "studiosStringSort", false)           \
    X(inheritedLabel, "Label.DisplayName", false)                \
    X(inheritedLabelSort, "Label.theSortName", false)            \
    X(inheritedEngineer, "engineerString", true)                 \
    X(inheritedEngineerSort, "engineerStringSort", true)         \
    X(inheritedProducer, "producerString", true)                 \
    X(inheritedProducerSort, "producerStringSort", true)         \
    X(inheritedSongwriter, "songwriterString", true)             \
    X(inheritedSongwriterSort, "songwriterStringSort", true)     \
    X(inheritedUserCredit1, "userCredit1String", true)           \
    X(inheritedUserCredit1Sort, "userCredit1StringSort", true)   \
    X(inheritedUserCredit2, "userCredit2String", true)           \
    X(inheritedUserCredit2Sort, "userCredit2StringSort", true)   \
    X(inheritedFormat, "", false)                                \
    X(inheritedFormatSort, "", false)                            \
    X(allStorageDevicesString, "", false)

// In the class body of a level that defines inheritedValue(member): one getter per member.
#define CB_INHERITED_MEMBER(Name, Source, Credit) \
    QString Name() const { return inheritedValue(QStringLiteral(#Name)); }
#define CB_INHERITED_MEMBERS CB_INHERITED_FAMILY(CB_INHERITED_MEMBER)

// In the class body of the header and the sub-track: the members they share. The class defines
// creditStringWithRoleID (credits of one role, 0: all, by Rank, joined by "; ") with its sort
// form, and inheritedValue. Composers and musicians sort by Rank, not in set order. Neither level
// keeps a search text of its own (the album gathers their texts); both edit their label and track
// pick list by name.
#define CB_LEVEL_FAMILY                                                                                   \
    QString creditStringWithRoleID(int roleID) const;                                                     \
    QString creditStringSortWithRoleID(int roleID) const;                                                 \
    QString allCreditsString() const override { return creditStringWithRoleID(0); }                      \
    QString allCreditsStringSort() const { return creditStringSortWithRoleID(0); }                        \
    QString allComposersStringSort() const override { return composerStringSort(); }                     \
    QString allMusiciansStringSort() const override { return musicianStringSort(); }                      \
    QString inheritedValue(const QString& member) const;                                                  \
    CB_INHERITED_MEMBERS                                                                                  \
    QString generateSearchField() const override { return QStringLiteral(" "); }                         \
    void updateSearchField() override {}                                                                  \
    void addSearchFieldsToSet(QSet<QString>& texts) { CBLevelFamily::addSearchFieldsToSet(this, texts); } \
    QString imageTitle() const { return Title(); }                                                        \
    void loadTransients() override                                                                        \
    {                                                                                                     \
        CBMusicCollectible::loadTransients();                                                             \
        CBLevelFamily::loadLabelTransients(this);                                                         \
    }                                                                                                     \
    QStringList keyPathsNeedsObserving() const override { return CBLevelFamily::labelKeyPathsNeedsObserving(); }

namespace CBLevelFamily {

// Stable, by Rank ascending (no Rank counts as 0).
template<class Item>
QList<Item*> byRank(QList<Item*> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Item* a, const Item* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return items;
}

// The level's own text of the member when it is not empty, else the parent's member of the same
// name; always the parent's for a member without an own text, and for a credit member unless
// `ownCredits`. "" when neither has one (or there is no parent).
QString inheritedValue(const CBMusicCollectible* level, const CBMusicCollectible* parent, const QString& member,
                       bool ownCredits);
// Registers every member as a key answered by `value` (the level's inheritedValue).
void registerInheritedFamily(CBClass& cls, QString (*value)(const CBObject* level, const QString& member));

// The credits of one role (0: every role) by Rank: the persons' names as `name` gives them, persons
// without a display name left out; the sort form takes those with a sort name, joined by "; ".
QString creditString(const QList<CBCredit*>& credits, int roleID, QString (CBPerson::*name)() const);
QString creditSortString(const QList<CBCredit*>& credits, int roleID);

// Title, the label's name, the names of the persons of every role set and of the compositions, and
// the level's user-field values: each when not empty.
void addSearchFieldsToSet(CBMusicCollectible* level, QSet<QString>& texts);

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

// What both levels register alike: the inherited family, search texts, picture keys, their own
// collection-file elements and copies by selector, and the album's page for theirs.
template<class Level>
void registerLevel(CBClass& cls)
{
    registerInheritedFamily(cls, [](const CBObject* o, const QString& member) {
        return static_cast<const Level*>(o)->inheritedValue(member);
    });
    cls.addOperation(QStringLiteral("creditStringWithRoleID:"), &Level::creditStringWithRoleID);
    cls.addOperation(QStringLiteral("creditStringSortWithRoleID:"), &Level::creditStringSortWithRoleID);
    cls.addKey(QStringLiteral("allCreditsString"), &Level::allCreditsString);
    cls.addKey(QStringLiteral("allCreditsStringSort"), &Level::allCreditsStringSort);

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

// The display names of the label and the track pick list, which both levels edit by name.
void loadLabelTransients(CBMusicCollectible* level);
QStringList labelKeyPathsNeedsObserving();

} // namespace CBLevelFamily
