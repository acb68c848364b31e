#pragma once

// The frame of the XML collection file around the albums' own elements: the root tag with the
// creation time, the template texts and the field metadata blocks, and the list tags. Built here
// rather than on the collection document, whose layer the export engine cannot reach; the blocks
// only need the user defaults and the product's field-name table. The blanks and the tab between
// the block entries are part of the format readers have long seen: keep them byte for byte.

#include <QDateTime>
#include <QString>

namespace CBXMLCollectionFrame {

// "<localizedtemplatetexts>" … "</localizedtemplatetexts>", the user-fields title from the user
// defaults (escaped), "User Defined" without one.
QString localizedTemplateTextXML();
// "<musicmetadata>" … "</musicmetadata>": every field-name record with a label and a metadata key,
// then the three fixed entries.
QString metadataXML();
// "dd-MM-yyyy HH:mm:ss", local time.
QString creationDateText(const QDateTime& time);
// Everything from the root start tag to the list start tag, with no line feeds.
QString head(const QDateTime& creation);
// The list and root end tags.
QString tail();

} // namespace CBXMLCollectionFrame
