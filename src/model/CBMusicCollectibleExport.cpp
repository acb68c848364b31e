// What every music level writes first in the collection file and its details document, and the
// common part of a level's copy.

#include "model/CBMusicCollectible.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBAlbum.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"
#include "model/CBLevelFamily.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"

namespace {

using EscapedStrings::cdataEscapedXMLString;
using EscapedStrings::escapedXMLString;

QString element(const QString& name, const QString& text)
{
    return QStringLiteral("<%1>%2</%1>").arg(name, text);
}

void appendText(QString& xml, const char* name, const QString& text)
{
    if (!text.isEmpty())
        xml += element(QString::fromLatin1(name), escapedXMLString(text));
}

void appendCData(QString& xml, const char* name, const QString& text)
{
    if (!text.isEmpty())
        xml += element(QString::fromLatin1(name), cdataEscapedXMLString(text));
}

// Each role's own element, by Rank, inside the list element (written even when empty).
template<class Role>
void appendRoles(QString& xml, const char* list, const QList<Role*>& roles)
{
    xml += QStringLiteral("<%1>").arg(QString::fromLatin1(list));
    for (const Role* role : CBLevelFamily::byRank(roles))
        role->exportXMLToString(xml);
    xml += QStringLiteral("</%1>").arg(QString::fromLatin1(list));
}

// The roles' persons by Rank, each as the named element with its display elements.
template<class Role>
void appendPersons(QString& xml, const char* list, const char* name, const QList<Role*>& roles)
{
    xml += QStringLiteral("<%1>").arg(QString::fromLatin1(list));
    for (const Role* role : CBLevelFamily::byRank(roles))
        if (const CBPerson* person = role->person())
            person->exportXMLToString(xml, QString::fromLatin1(name), true);
    xml += QStringLiteral("</%1>").arg(QString::fromLatin1(list));
}

// Pick-list values by DisplayName, each as the named element with its display elements.
void appendValues(QString& xml, const char* list, const char* name, QList<CBLookupItemMusic*> values)
{
    std::stable_sort(values.begin(), values.end(), [](const CBLookupItemMusic* a, const CBLookupItemMusic* b) {
        return a->DisplayName() < b->DisplayName();
    });
    xml += QStringLiteral("<%1>").arg(QString::fromLatin1(list));
    for (const CBLookupItemMusic* value : std::as_const(values))
        value->exportXMLToString(xml, QString::fromLatin1(name), true);
    xml += QStringLiteral("</%1>").arg(QString::fromLatin1(list));
}

} // namespace

void CBMusicCollectible::exportXMLToString(QString& xml) const
{
    const_cast<CBMusicCollectible*>(this)->exportUDFXMLToString(xml);
    xml += element(QStringLiteral("id"), QString::number(UniqueID()));
    if (const int position = Position().value_or(0); position > 0)
        xml += QString::asprintf("<position>%02d</position>", position);
    // By key: a disc's number is its Rank.
    xml += element(QStringLiteral("index"), QString::number(valueForKey(QStringLiteral("Index")).toInt()));
    appendText(xml, "title", Title());
    appendText(xml, "titlesort", TitleSort());
    appendText(xml, "subtitle", SubTitle());
    if (const QString notes = Notes(); !notes.isEmpty())
        xml += element(QStringLiteral("notes"), EscapedStrings::notesXMLString(notes));
    // A level without a rating or BPM writes 0, which reads back as none; the display form only for
    // a real rating, or an unrated level reads back rated 0 and writes that form the next time.
    const std::optional<int> rating = MyRating();
    xml += element(QStringLiteral("rating"), QString::number(rating.value_or(0)));
    if (rating && *rating != 0)
        xml += QStringLiteral("<rating><displayname>%1</displayname></rating>").arg(*rating);
    xml += element(QStringLiteral("bpm"), QString::number(BPM().value_or(0)));
    exportDateToXMLString(xml, ReleaseYear(), ReleaseMonth(), ReleaseDay(), QStringLiteral("releasedate"));
    exportDateToXMLString(xml, RecordingYear(), RecordingMonth(), RecordingDay(), QStringLiteral("recordingdate"));
    appendRoles(xml, "artists", getInheritedMusicArtists());
    appendRoles(xml, "credits", getMusicCredits());
    appendValues(xml, "genres", "genre", getMusicGenres());
    appendValues(xml, "studios", "studio", getMusicStudios());
    appendRoles(xml, "composers", getMusicComposers());
    appendRoles(xml, "musicians", getMusicMusicians());
    if (const CBLabel* label = getMusicLabel())
        label->exportXMLToString(xml, QStringLiteral("label"), true);
    if (const QString file = MusicFile(); !file.isNull())
        xml += element(QStringLiteral("audiofile"), escapedXMLString(file));
    appendPersons(xml, "conductors", "conductor", getMusicConductors());
    appendPersons(xml, "orchestras", "orchestra", getMusicOrchestras());
    appendPersons(xml, "choruses", "chorus", getMusicChoruses());
    const QList<CBCompositionCollectible*> compositions = CBLevelFamily::byRank(getMusicCompositions());
    if (!compositions.isEmpty())
        compositions.first()->exportXMLToString(xml);
    xml += QStringLiteral("<compositions>");
    for (const CBCompositionCollectible* link : compositions)
        link->exportXMLToString(xml);
    xml += QStringLiteral("</compositions>");
    if (const QString letter = escapedXMLString(firstLetter()); !letter.isEmpty())
        xml += QStringLiteral("<artistfirstletter><displayname>%1</displayname><sortname>%1</sortname></artistfirstletter>")
                   .arg(letter);
    xml += XMLExport::toXMLYesNoWithBool(Live().value_or(0), QStringLiteral("live"));
    appendCData(xml, "labelnumber", CatNr());
    appendCData(xml, "tracktext1", TrackText1());
    // The value itself rather than its display field, which only a loaded level has.
    const CBLookupItemMusic* trackLookup = TrackLookup1();
    appendCData(xml, "tracklookup1", trackLookup ? trackLookup->DisplayName() : QString());
    appendCData(xml, "bitrate", Bitrate());
    appendCData(xml, "filesize", FileSize());
}

void CBMusicCollectible::exportDetailElements(QString& xml, const QList<const CBMusicCollectible*>& levels)
{
    if (levels.isEmpty())
        return;
    xml += QStringLiteral("<details>");
    for (const CBMusicCollectible* level : levels) {
        xml += QStringLiteral("<detail type=\"%1\">").arg(level->entityName().toLower());
        level->exportXMLToString(xml);
        xml += QStringLiteral("</detail>");
    }
    xml += QStringLiteral("</details>");
}

CBMusicCollectible* CBMusicCollectible::duplicate(CBMusicCollectible* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    auto* copy = dynamic_cast<CBMusicCollectible*>(CBCollectible::duplicate(source, context));
    if (!copy)
        return nullptr;
    copy->setBPM(source->BPM());
    copy->setCatNr(source->CatNr());
    copy->setBitrate(source->Bitrate());
    copy->setFileSize(source->FileSize());
    copy->setLengthMins(source->LengthMins());
    copy->setLengthSecs(source->LengthSecs());
    copy->setLive(source->Live());
    copy->setLyrics(source->Lyrics());
    copy->setLyricsFile(source->LyricsFile());
    copy->setMusicFile(source->MusicFile());
    copy->setOriginalOrder(source->OriginalOrder());
    copy->setPosition(source->Position());
    copy->setRank(source->Rank());
    copy->setRecordingDay(source->RecordingDay());
    copy->setRecordingMonth(source->RecordingMonth());
    copy->setRecordingYear(source->RecordingYear());
    copy->setReleaseDay(source->ReleaseDay());
    copy->setReleaseMonth(source->ReleaseMonth());
    copy->setReleaseYear(source->ReleaseYear());
    copy->setSubmissionDay(source->SubmissionDay());
    copy->setSubmissionMonth(source->SubmissionMonth());
    copy->setSubmissionYear(source->SubmissionYear());
    copy->setSubTitle(source->SubTitle());
    copy->setTrackText1(source->TrackText1());
    copy->loadTransients();
    return copy;
}

QString CBMusicCollectible::detailsDocument(const CBDetailsTemplate& variant) const
{
    if (isTopLevel())
        return CBCollectible::detailsDocument(variant);
    const CBAlbum* album = getAlbum();
    return album ? album->detailsDocument(variant) : QString();
}

void CBMusicCollectible::registerExport(CBClass& cls)
{
    using T = CBMusicCollectible;
    // The item copy asks for a running number; only an album takes the collection's. A level
    // below keeps the number of its place, and the counter is not moved for it.
    cls.addOperation(QStringLiteral("autoSetIncrementedIndex"), [](CBObject* o, const QVariantList&) {
        auto* level = static_cast<T*>(o);
        if (level->isTopLevel())
            level->autoSetIncrementedIndex();
        return QVariant();
    });
    registerCopy(cls, &T::duplicate);
}

void CBMusicCollectible::registerCopy(CBClass& cls, CopyFunction copy)
{
    // A class operation: any level may receive it; the source is the first argument.
    cls.addOperation(QStringLiteral("duplicate:inContext:"), [copy](CBObject*, const QVariantList& a) {
        auto* source = CBCast<CBMusicCollectible>(a.value(0));
        auto* context = CBCast<CBManagedObjectContext>(a.value(1));
        return source && context ? CBVariant(copy(source, context)) : QVariant();
    });
}
