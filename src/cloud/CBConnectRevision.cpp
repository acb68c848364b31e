/*
 * Compares the stored data revision with the delegate's and raises the stored one. Reading has an
 * effect: a copy found in the document's preferences is taken out, so the next call falls through
 * to the user default.
 */
#include "cloud/CBConnectRevision.h"

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

int CBConnectRevision::getRevisionNumber(CBDocument* document)
{
    if (document) {
        const QVariantMap* preferences = document->documentPreferences();
        if (preferences && preferences->contains(kConnectRevisionNumber)) {
            const int revision = preferences->value(kConnectRevisionNumber).toInt();
            document->removePreferenceForKey(kConnectRevisionNumber);
            return revision;
        }
    }
    return CBUserDefaults::standardUserDefaults().objectForKey(kConnectRevisionNumber).toInt();
}

int CBConnectRevision::connectRevision()
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    return delegate ? delegate->connectRevision() : 1;
}

bool CBConnectRevision::storeConnectRevisionIfLower(CBDocument* document)
{
    const int current = connectRevision();
    // With nothing stored, 0 against a current 1 stores 1 and answers true; a second call then
    // finds 1 and answers false.
    if (getRevisionNumber(document) >= current)
        return false;
    CBUserDefaults::standardUserDefaults().setObject(current, kConnectRevisionNumber);
    return true;
}
