// What every music level writes first in the collection file and its details document, and the
// common part of a level's copy.

#include "model/CBMusicCollectible.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBAlbum.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"
#include "model/CBLevelFamily.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"

namespace {

using XMLExport::closeElement;
using XMLExport::element;
using XMLExport::openElement;

void appendTextElement(QString& xml, QStringView name, const QString& text)
{
    if (!text.isEmpty())
        xml += element(name, text);
}

void appendCData(QString& xml, QStringView name, const QString& text)
{
    if (!text.isEmpty())
        xml += XMLExport::cdataElement(name, text);
}

// Each role's own element, by Rank, inside the list element (written even when empty).
template<class Role>
void appendRoles(QString& xml, QStringView list, const QList<Role*>& roles)
{
    xml += openElement(list);
    for (const Role* role : CBLevelFamily::byRank(roles))
        role->exportXMLToString(xml);
    xml += closeElement(list);
}

// The roles' persons by Rank, each as the named element with its display elements.
template<class Role>
void appendPersons(QString& xml, QStringView list, const QString& name, const QList<Role*>& roles)
{
    xml += openElement(list);
    for (const Role* role : CBLevelFamily::byRank(roles))
        if (const CBPerson* person = role->person())
            person->exportXMLToString(xml, name, true);
    xml += closeElement(list);
}

// Pick-list values by DisplayName, each as the named element with its display elements.
void appendPickListValues(QString& xml, QStringView list, const QString& name, QList<CBLookupItemMusic*> values)
{
    std::stable_sort(values.begin(), values.end(), [](const CBLookupItemMusic* a, const CBLookupItemMusic* b) {
        return a->DisplayName() < b->DisplayName();
    });
    xml += openElement(list);
    for (const CBLookupItemMusic* value : std::as_const(values))
        value->exportXMLToString(xml, name, true);
    xml += closeElement(list);
}

} // namespace

void CBMusicCollectible::exportXMLToString(QString& xml) const
{
    const_cast<CBMusicCollectible*>(this)->exportUDFXMLToString(xml);
    xml += element(u"id", QString::number(UniqueID()));
    if (const int position = Position().value_or(0); position > 0)
        xml += element(u"position", CBString::twoDigits(position));
    // By key: a disc's number is its Rank.
    xml += element(u"index", QString::number(valueForKey(QStringLiteral("Index")).toInt()));
    appendTextElement(xml, u"title", Title());
    appendTextElement(xml, u"titlesort", TitleSort());
    appendTextElement(xml, u"subtitle", SubTitle());
    xml += XMLExport::notesToXML(Notes());
    // A level without a rating or BPM writes 0, which reads back as none; the display form only for
    // a real rating, or an unrated level reads back rated 0 and writes that form the next time.
    const std::optional<int> rating = MyRating();
    xml += element(u"rating", QString::number(rating.value_or(0)));
    if (rating && *rating != 0)
        xml += openElement(u"rating") + element(u"displayname", QString::number(*rating)) + closeElement(u"rating");
    xml += element(u"bpm", QString::number(BPM().value_or(0)));
    exportDateToXMLString(xml, ReleaseYear(), ReleaseMonth(), ReleaseDay(), QStringLiteral("releasedate"));
    exportDateToXMLString(xml, RecordingYear(), RecordingMonth(), RecordingDay(), QStringLiteral("recordingdate"));
    appendRoles(xml, u"artists", getInheritedMusicArtists());
    appendRoles(xml, u"credits", getMusicCredits());
    appendPickListValues(xml, u"genres", QStringLiteral("genre"), getMusicGenres());
    appendPickListValues(xml, u"studios", QStringLiteral("studio"), getMusicStudios());
    appendRoles(xml, u"composers", getMusicComposers());
    appendRoles(xml, u"musicians", getMusicMusicians());
    if (const CBLabel* label = getMusicLabel())
        label->exportXMLToString(xml, QStringLiteral("label"), true);
    if (const QString file = MusicFile(); !file.isNull())
        xml += element(u"audiofile", file);
    appendPersons(xml, u"conductors", QStringLiteral("conductor"), getMusicConductors());
    appendPersons(xml, u"orchestras", QStringLiteral("orchestra"), getMusicOrchestras());
    appendPersons(xml, u"choruses", QStringLiteral("chorus"), getMusicChoruses());
    const QList<CBCompositionCollectible*> compositions = CBLevelFamily::byRank(getMusicCompositions());
    if (!compositions.isEmpty())
        compositions.first()->exportXMLToString(xml);
    xml += openElement(u"compositions");
    for (const CBCompositionCollectible* link : compositions)
        link->exportXMLToString(xml);
    xml += closeElement(u"compositions");
    if (const QString letter = firstLetter(); !EscapedStrings::escapedXMLString(letter).isEmpty())
        xml += openElement(u"artistfirstletter") + element(u"displayname", letter) + element(u"sortname", letter)
               + closeElement(u"artistfirstletter");
    xml += XMLExport::toXMLYesNoWithBool(Live().value_or(0), QStringLiteral("live"));
    appendCData(xml, u"labelnumber", CatNr());
    appendCData(xml, u"tracktext1", TrackText1());
    // The value itself rather than its display field, which only a loaded level has.
    const CBLookupItemMusic* trackLookup = TrackLookup1();
    appendCData(xml, u"tracklookup1", trackLookup ? trackLookup->DisplayName() : QString());
    appendCData(xml, u"bitrate", Bitrate());
    appendCData(xml, u"filesize", FileSize());
    appendTextElement(xml, u"lyrics", Lyrics());
}

void CBMusicCollectible::exportDetailElements(QString& xml, const QList<const CBMusicCollectible*>& levels)
{
    if (levels.isEmpty())
        return;
    xml += openElement(u"details");
    for (const CBMusicCollectible* level : levels) {
        xml += QStringLiteral("<detail type=\"%1\">").arg(level->entityName().toLower());
        level->exportXMLToString(xml);
        xml += closeElement(u"detail");
    }
    xml += closeElement(u"details");
}

void CBMusicCollectible::exportLengthElements(QString& xml) const
{
    xml += XMLExport::cdataElement(u"length", Length());
    xml += XMLExport::cdataElement(u"lengthsecs", secs());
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
