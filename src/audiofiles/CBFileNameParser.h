#pragma once

// Fills a track node from its path with the best of a list of formats such as "%al/%ix - %t",
// matched from the end of the path backwards. A format holding "%" followed by anything but one of
// the eight tokens is skipped.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QStringList>
#include <optional>

namespace CBFileNameParser {

// One space on each side of a separator removed ("%al / %t" -> "%al/%t").
QString removeWhiteSpacesFromSeparators(const QString& text);
// The separator characters of a format in order; empty for an empty format.
QStringList getSeparatorsFromFormatString(const QString& format);
// The tokens of a format in order; empty for an empty format.
QStringList getComponentsFromString(const QString& format);
// The separator that splits a leading track number from the title ("1 " for "01 Title").
QString getAdjustedWhiteSpaceFromFilepath(const QString& path);
QStringList getAdjustedComponents(const QStringList& pieces, const QString& separator);
// The values of a matching format, the value of its last token first; nullopt when it does not
// match. `format` becomes its normalised form.
std::optional<QStringList> getComponentsFromFormat(QString& format, const QString& filePath);
// Whether every "%" of the format starts one of the tokens.
bool hasOnlyKnownTokens(const QString& format);

// Fills the node's empty fields from the best matching format; the track number from the file
// name when still none.
void parseFilePath(CBAddFilesMusicItem& item, const QString& filePath, const QStringList& formats);

} // namespace CBFileNameParser
