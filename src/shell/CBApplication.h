#pragma once

// The application object: one per process. It holds the application delegate (the program's
// configuration), reads the program's version numbers, answers the open collection and the
// per-user support folder.

#include "platform/CBObject.h"

#include <QString>

class CBApplicationDelegate;
class CBDocument;

class CBApplication : public CBObject
{
    CB_OBJECT(CBApplication)

public:
    static CBApplication* sharedApplication();

    CBApplication();
    ~CBApplication() override;

    // Not owned; the delegate clears itself from here when it is destroyed.
    CBApplicationDelegate* delegate() const { return m_delegate; }
    // Also makes the delegate the product that the layers below ask (CBProduct::current()).
    void setDelegate(CBApplicationDelegate* delegate);

    // The components of the version text ("major.minor.build.svn"); 0 for a missing or
    // non-numeric component. The version text is the Qt application version, or the build's.
    int majorNumber() const;
    int minorNumber() const;
    int buildNumber() const;
    int svnNumber() const;
    // "%d.%d.%d" of major, minor and build number.
    QString appVersion() const;
    QString getVersionString() const;

    // The open collection document (the document controller's first); null while none is open.
    CBDocument* mainWindowDocument() const;
    // Closes every open document but the given one.
    void closeDocumentsExcept(const CBDocument* document);

    // The program's folder in the user's data location, named after the delegate's
    // applicationLongName, created with its parents when missing. Null (after a system-log line)
    // when it cannot be made or a file stands in its place, or when there is no delegate.
    QString supportFolder() const;

    // A fresh path in the temporary folder, different on every call; the file is not created.
    QString temporaryFile() const;

private:
    int versionComponent(int index) const;

    CBApplicationDelegate* m_delegate = nullptr;
};
