#pragma once

// The table of contents of an audio CD, read through libcdio from a drive or from a disc image
// (CUE/BIN, cdrdao TOC, Nero) by its path: every track's start frame as on the disc (the 150
// frames of lead-in included), then the lead-out frame, in decimal, single spaces. Data tracks
// are listed like audio tracks. Any failure answers a null text and shows no message.

class QString;

QString CBReadTOC(const QString& device);

// The device of the last drive libcdio lists that holds a disc, or a null text.
QString CBLastDriveWithDisc();

// libcdio's own messages become debug lines from here on: a drive without a disc or a disc that
// cannot be read is not the person's business.
void CBSilenceLibcdio();
