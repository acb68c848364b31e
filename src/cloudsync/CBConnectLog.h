#pragma once

// The comparison's log, "connectsynch.log" in the Application Support folder: emptied at the
// start of every up or down comparison, then one block per album that differs from its cloud
// item. Written only from the comparison's worker thread.

#include <QString>

class CBConnectLog
{
public:
    static QString path();
    // Replaces the file by an empty one.
    static void reset();
    // Appends the text as UTF-8; nothing when the file cannot be opened.
    static void append(const QString& text);
};
