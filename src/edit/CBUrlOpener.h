#pragma once

// Where the edit screens hand a link to the desktop: one opener for the process, the desktop's
// own by default. Tests install theirs to see what would be opened without opening it.

class QUrl;

class CBUrlOpener
{
public:
    virtual ~CBUrlOpener();
    // False when nothing could open it.
    virtual bool openUrl(const QUrl& url) = 0;

    // The installed opener, else the desktop's.
    static CBUrlOpener& shared();
    // Null puts the desktop's back.
    static void setShared(CBUrlOpener* opener);
};
