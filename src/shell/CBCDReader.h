#pragma once

// What the edit screens and the main window ask of the audio-CD reader: the table of contents of
// a device, and the device of the last drive that holds a disc (an audio CD is not mounted, so
// this stands for the last mounted removable volume). The lookup folder installs it at start-up;
// until then the commands that read a CD are disabled and skip with a debug line.

#include "platform/CBInstalled.h"

#include <QString>

class CBCDReader : public CBInstalled<CBCDReader>
{
public:
    virtual ~CBCDReader() = default;

    // The TOC text of the disc behind `device` (a drive, or a CUE/BIN image by path): every
    // track's start frame as on the disc, lead-in included, then the lead-out, single spaces.
    // A null text when it cannot be read.
    virtual QString readTOC(const QString& device) = 0;
    // The last drive holding a disc, or a null text for none.
    virtual QString lastDriveWithDisc() = 0;
};
