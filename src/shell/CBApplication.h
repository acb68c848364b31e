#pragma once

// The application object: one per process. It holds the application delegate (the program's
// configuration), reads the program's version numbers, answers the open collection and the
// per-user support folder, keeps the list font and the date lists, and watches the keyboard for
// the whole program (installEventHook).

#include "platform/CBObject.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class CBApplicationDelegate;
class CBDocument;
class CBUndoManager;
class QDate;
class QFont;
class QKeyEvent;
class QWidget;

// Posted (object nil) for a key press with Shift held (a modifier key pressed alone is none), or
// of the Caps Lock key.
inline const QString kShiftKeyPressed = QStringLiteral("kShiftKeyPressed");

class CBApplication : public CBObject
{
    CB_OBJECT(CBApplication)

public:
    static CBApplication* sharedApplication();
    // A key that only modifies others (Shift, Control, Alt, Meta, Super, Hyper).
    static bool isModifierKey(int key);

    CBApplication();
    ~CBApplication() override;

    // Not owned; the delegate clears itself from here when it is destroyed.
    CBApplicationDelegate* delegate() const { return m_delegate; }
    // Also makes the delegate the product that the layers below ask (CBProduct::current()).
    void setDelegate(CBApplicationDelegate* delegate);

    // ---- Version ----

    // The components of the version text ("major.minor.build.svn"); 0 for a missing or
    // non-numeric component. The version text is the Qt application version, or the build's.
    int majorNumber() const;
    int minorNumber() const;
    int buildNumber() const;
    int svnNumber() const;
    // "%d.%d.%d" of major, minor and build number.
    QString appVersion() const;
    QString getVersionString() const;
    // "majorNumber" … "svnNumber", each only when the version text has that component.
    QVariantMap getVersionNumbers() const;
    // Whether `version` is older than the program's: its components compared in order with the
    // program's, the first that differs deciding; components it lacks are not compared.
    bool isOldVersion(const QString& version) const;
    // The release name.
    QString appVersionName() const;

    // ---- Date lists for the year, month and day boxes of date fields ----

    // The current year + 3 down to the current year − 99 (103 entries), built on first request
    // and kept: a year that turns while the program runs leaves the list as it is.
    QStringList arrayOfYears() const;
    QStringList arrayOfMonths() const; // "1" … "12"
    QStringList arrayOfDays() const;   // "1" … "31"
    // Today's date for the year list; null restores the system clock. Drops the kept year list.
    void setClock(std::function<QDate()> today);

    // ---- The open collection ----

    // The open collection document (the document controller's first); null while none is open.
    CBDocument* mainWindowDocument() const;
    // The undo manager every window's undo and redo act on: the open collection's; without one,
    // the manager set here (windows that edit outside a collection). Null when neither exists.
    CBUndoManager* mainDocumentUndoManager() const;
    void setMainDocumentUndoManager(CBUndoManager* undoManager) { m_documentUndoManager = undoManager; }
    // The window the others are placed against (the collection's main window); null when there
    // is none or it has been destroyed.
    QWidget* mainWindow() const;
    void setMainWindow(QWidget* window);

    // ---- Files ----
    // Closes every open document but the given one.
    void closeDocumentsExcept(const CBDocument* document);

    // The program's folder in the user's data location, named after the delegate's
    // applicationLongName, created with its parents when missing. Null (after a system-log line)
    // when it cannot be made or a file stands in its place, or when there is no delegate.
    QString supportFolder() const;

    // A fresh path in the temporary folder, different on every call; the file is not created.
    QString temporaryFile() const;

    // ---- List font and row heights ----

    // The list font: the system font at 13 points until replaced.
    QFont defaultFont() const;
    QFont getDefaultFont() const;
    // A different font recomputes both row heights and takes its name, each change announced;
    // the same font changes nothing. With a collection open, its main window's folder tree is
    // rebuilt (once the collection has finished opening) and the font's family and point size are
    // stored as the application preferences kCBPreferencesFontName and kCBPreferencesFontPointSize.
    void setDefaultFont(const QFont& font);
    // The list font and its row heights for the length of a print run only: the tree is not
    // rebuilt and nothing is stored.
    void setDefaultFontWhilePrinting(const QFont& font);
    QString defaultFontName() const;
    void setDefaultFontName(const QString& name);
    // The drawn height of a sample text in the list font plus 2 points.
    double tableRowHeight() const;
    void setTableRowHeight(double height);
    // The list row height, but never below 20 points.
    double sourceListRowHeight() const;
    void setSourceListRowHeight(double height);
    // The font dialog, starting from the list font; a chosen font becomes the list font.
    void modifyFont();

    // ---- Menu actions ----

    // The about window, run modally over the main window.
    void orderFrontStandardAboutPanel();
    // The field-defaults window, run modally; nothing while no collection is open.
    void fieldDefaults();
    // The field-names window, run modally (the main window's selection kept first); afterwards,
    // whatever its answer, the main window rebuilds its columns, details and statistics menu.
    // Nothing while no collection is open.
    void fieldNames();
    // The main window's column-set editor; nothing while no collection is open.
    void editColumns();

    // ---- Keyboard ----

    // Installs the program-wide key watch on the Qt application (once; main thread): a key press
    // with Shift, or of Caps Lock, posts kShiftKeyPressed; then every key event and mouse press
    // is offered to the key-event sink, which may consume it. Only an event's delivery to its
    // window counts, so it is seen once however many widgets it passes.
    void installEventHook();
    // Answers true to consume the event (a key press or release, or a mouse press). One sink at a
    // time (the keyboard-wedge scanner); an empty function removes it.
    using KeyEventSink = std::function<bool(QEvent* event)>;
    void setKeyEventSink(KeyEventSink sink);

private:
    int versionComponent(int index) const;
    // Keeps the font, its row heights and its name; false when it is the font already set.
    bool replaceListFont(const QFont& font);

    struct Private;
    std::unique_ptr<Private> d;
    CBApplicationDelegate* m_delegate = nullptr;
    CBUndoManager* m_documentUndoManager = nullptr;
};
