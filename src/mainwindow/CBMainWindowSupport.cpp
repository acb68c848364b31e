/*
 * Looks up the delegate, the main window and the preferences afresh at each call and keeps no
 * state of its own. The window is reached through the delegate and the tree type through the
 * window, so a missing link ends as null or 0.
 */
#include "mainwindow/CBMainWindowSupport.h"

#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"

namespace CBMainWindowSupport {

CBApplicationDelegate* applicationDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

CBMainWindowAccess* mainWindow()
{
    CBApplicationDelegate* d = applicationDelegate();
    return d ? d->mainWindowAccess() : nullptr;
}

int currentTreeType()
{
    CBMainWindowAccess* window = mainWindow();
    return window ? window->treeType() : 0;
}

QVariant applicationPreference(const QString& key, const CBDocument* document)
{
    if (document)
        return document->applicationPreferenceForKey(key);
    if (CBApplicationDelegate* d = applicationDelegate())
        return d->applicationPreferenceForKey(key);
    return CBUserDefaults::standardUserDefaults().objectForKey(key);
}

// Picks its store in the same order as applicationPreference: document, then delegate, then the
// user defaults.
void setApplicationPreference(const QVariant& value, const QString& key, CBDocument* document)
{
    if (document)
        document->setApplicationPreference(value, key);
    else if (CBApplicationDelegate* d = applicationDelegate())
        d->setApplicationPreference(value, key);
    else
        CBUserDefaults::standardUserDefaults().setObject(value, key);
}

} // namespace CBMainWindowSupport
