/*
 * Turns the counts and path lists of a CBTagWriteReport into the words shown to the user.
 * messageText picks one of three headlines, informativeText gathers the paragraphs that go beneath
 * it, and alert joins both and takes its style from allWritten. They read the report as it stands
 * and change nothing in it, so it must be filled first.
 */
#include "shell/CBAudioFiles.h"

namespace {

// Only many goes through arg, so one must spell out its number and many must hold %1; a count of 0
// takes the plural.
QString cbTagWriteCount(int count, const char* one, const char* many)
{
    return count == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(count);
}

} // namespace

QString CBTagWriteReport::messageText() const
{
    if (allWritten())
        return QStringLiteral("Finished writing tags.");
    // A report with nothing in it lands here too, as allWritten needs at least one written file.
    if (written == 0)
        return QStringLiteral("No tags were written.");
    return QStringLiteral("Some music files were left unchanged.");
}

QString CBTagWriteReport::informativeText() const
{
    QStringList parts;
    if (written > 0)
        parts << cbTagWriteCount(written, "Tags written to 1 music file", "Tags written to %1 music files")
                     + QStringLiteral(": artist, album, composer, genre, year, label and comment; MP3 files also get "
                                      "the album artist, conductor, tempo and front cover. Titles and track numbers "
                                      "are not written.");
    else if (notSaved == 0 && missing.isEmpty() && unreadable.isEmpty() && failed.isEmpty())
        parts << QStringLiteral("No music file is linked to these items.");
    if (notSaved > 0)
        parts << cbTagWriteCount(notSaved, "1 item was left out: it has not been saved yet.",
                                 "%1 items were left out: they have not been saved yet.");
    // An empty list adds no heading; a filled one becomes a single paragraph, since the blank
    // lines come only between parts.
    const auto list = [&parts](const QStringList& paths, const char* heading) {
        if (!paths.isEmpty())
            parts << QString::fromLatin1(heading) + QLatin1Char('\n') + paths.join(QLatin1Char('\n'));
    };
    list(missing, "These files were not found:");
    list(unreadable, "These files could not be read:");
    list(failed, "These files could not be written:");
    return parts.join(QStringLiteral("\n\n"));
}

CBAlert CBTagWriteReport::alert(bool fromOpenEdit) const
{
    CBAlert alert;
    alert.messageText = messageText();
    alert.informativeText = informativeText();
    if (fromOpenEdit)
        alert.informativeText += QStringLiteral("\n\nThe files get the values as saved: changes made in this window "
                                                "reach them once they are saved with OK and the tags are written again.");
    alert.buttons = {QStringLiteral("OK")};
    alert.style = allWritten() ? CBAlertStyle::Informational : CBAlertStyle::Warning;
    return alert;
}
