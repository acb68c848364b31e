// The icons of the album formats and the repair of the "Format" pick list's images.

#include "shell/CBMusicApplicationDelegate.h"

#include "foundation/CBImageStorage.h"

namespace {

struct FormatIconRule
{
    const char* words[6]; // any one contained in the lower-cased format name
    const char* templateIcon;
    const char* listImage;
};

// In order: the first rule with a word in the name wins, so "Vinyl 7 inch" is a 12-inch record
// (rule 2 before rule 6) and "CD Single" or "SACD" a CD.
constexpr FormatIconRule kFormatIconRules[] = {
    {{"cd", "laserdisc"}, "CD.png", "CDalbum16.jpg"},
    {{"ep", "lp", "78", "vinyl", "12-inch", "33"}, "Vinyl-12-inch.png", "Vinyl12inchAlbum16.jpg"},
    {{"minidisc", "mini disc", "mini-disc"}, "MiniDisc.png", "MiniDiscAlbum16.jpg"},
    {{"mc", "cassette"}, "MC.png", "MCAlbum16.jpg"},
    {{"video", "vhs", "vhs tape"}, "Video.png", "VideoAlbum16.jpg"},
    {{"7 inch", "45"}, "Vinyl-7-inch.png", "Vinyl7inchAlbum16.jpg"},
    {{"dat"}, "DAT.png", "DATAlbum16.jpg"},
    {{"dcc"}, "DCC.png", "DCCAlbum16.jpg"},
    {{"dvd audio", "dvd-audio", "dvdaudio"}, "DVD-Audio.png", "DVDAudioAlbum16.jpg"},
    {{"hd dvd", "hddvd", "hd-dvd"}, "hddvd.png", "HDDVD16.jpg"},
    {{"dvd"}, "DVD.png", "DVDAlbum16.jpg"},
    {{"blu-ray", "bluray"}, "Blu-Ray.png", "Bluray16.jpg"},
    {{"10-inch"}, "Vinyl-10-inch.png", "Vinyl10inchAlbum16.jpg"},
    {{"mp3"}, "MP3.png", "mp3Album16.jpg"},
    {{"strfiles", "files"}, "DigitalFiles.png", "DigitalFilesAlbum16.jpg"},
    {{"ape"}, "ape.png", "ape16.jpg"},
    {{"flac"}, "flac.png", "FLAC16.jpg"},
    {{"mp4"}, "MP4.png", "mp4-16.jpg"},
    {{"ogg"}, "OGG.png", "ogg16.jpg"},
    {{"vqf"}, "VQF.png", "vqf16.jpg"},
    {{"wma"}, "WMA.png", "WMA16.jpg"},
};

} // namespace

QString CBMusicApplicationDelegate::formatIcons(const QString& format, bool forTemplate) const
{
    const QString name = format.toLower();
    if (!name.isEmpty()) {
        for (const FormatIconRule& rule : kFormatIconRules) {
            for (const char* word : rule.words) {
                if (word && name.contains(QLatin1String(word)))
                    return CBImageStorage::bundleImagePath(
                        QString::fromLatin1(forTemplate ? rule.templateIcon : rule.listImage));
            }
        }
    }
    return CBImageStorage::bundleImagePath(forTemplate ? QStringLiteral("unknown-15x15.png")
                                                       : QStringLiteral("unknown-16x16.jpg"));
}

void CBMusicApplicationDelegate::resolveIconImages(CBManagedObjectContext* context)
{
    if (!context)
        return;
    repairPickListImages(context, QStringLiteral("Format"),
                         [this](const QString& name, bool forTemplate) { return formatIcons(name, forTemplate); });
    CBApplicationDelegate::resolveIconImages(context);
}
