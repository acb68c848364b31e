#pragma once

// What the browsing classes ask of the application around them: the delegate, the main window
// (through the interface it implements) and the open collection's application preferences.

#include <QString>
#include <QVariant>

class CBApplicationDelegate;
class CBDocument;
class CBMainWindowAccess;

namespace CBMainWindowSupport {

// The application's delegate; null while none is installed.
CBApplicationDelegate* applicationDelegate();
// The main window; null while none is up.
CBMainWindowAccess* mainWindow();
// 0 the album tree, 1 the track tree; 0 without a main window.
int currentTreeType();
// The application preference of `document` (the user defaults first, then its own level); with
// no document, the open collection's, or the user defaults while none is open.
QVariant applicationPreference(const QString& key, const CBDocument* document = nullptr);
void setApplicationPreference(const QVariant& value, const QString& key, CBDocument* document = nullptr);

} // namespace CBMainWindowSupport
