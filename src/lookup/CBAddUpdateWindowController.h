#pragma once

// The small modal dialog in which the user sets what adding albums from the online database and
// updating them fetch. Its check boxes are bound to the download switches through the shared
// user-defaults controller, so a tick is a user default at once and the preferences window's
// rows for the same switches follow it. Two derived flags (cast and crew downloads on, for
// adding and for updating) follow their four defaults while the window is key. The full layout
// shows adding and updating; the update-only layout, for an opener about to run an update, hides
// the adding box. OK lets such an opener's update proceed (its delegate is told
// setShouldProceedWithUpdate); Cancel does not.

#include "shell/CBWindowController.h"

#include <QString>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CBAddUpdateWindowController : public CBWindowController
{
    CB_OBJECT(CBAddUpdateWindowController)

public:
    CBAddUpdateWindowController();
    ~CBAddUpdateWindowController() override;

    // The interface file's name.
    static QString windowNibName() { return QStringLiteral("AddUpdateSettings"); }
    // The window's titles in the two layouts.
    static QString fullLayoutTitle();
    static QString updateOnlyLayoutTitle();
    // The manual page's path on the maker's web site, with the application name in lower case.
    static QString helpPath(const QString& applicationName);

    // Lays the window out: after it has loaded, before it is shown. YES hides the adding box,
    // narrows the window to the updating box (keeping its centre), gives the message the width of
    // the window's frame less 10 and titles the window "Update Automatically Settings"; NO shows
    // both boxes side by side.
    void setUpdateOnlyLayout(bool updateOnly);
    bool isUpdateOnlyLayout() const { return m_updateOnly; }

    // Recomputes the two flags from the four defaults, read as booleans.
    void enableImagesDropdowns();

    // Actions of the buttons.
    void showHelp(CBObject* sender);
    // OK: the delegate, when it answers setShouldProceedWithUpdate, is told so; then the window
    // commits.
    void close(CBObject* sender);
    // Cancel: the window commits; the delegate's update does not proceed.
    void cancel(CBObject* sender);

    // The window became or stopped being the key (active) window: the flags are recomputed and
    // their defaults observed only meanwhile.
    void windowDidBecomeKey();
    void windowDidResignKey();
    // Whether the four defaults are observed now.
    bool isObservingDefaults() const { return !m_observations.empty(); }

    bool isAddCastCrewImagesEnabled() const { return m_addCastCrewImagesEnabled; }
    void setIsAddCastCrewImagesEnabled(bool enabled);
    bool isUpdateCastCrewImagesEnabled() const { return m_updateCastCrewImagesEnabled; }
    void setIsUpdateCastCrewImagesEnabled(bool enabled);

    // The window is hidden once its run ends: it is no longer key.
    bool prepareItemForEndEdit() override;
    void windowWillClose() override;

    // Outlets.
    QGroupBox* addAutoBox = nullptr;
    QGroupBox* updateAutoBox = nullptr;
    QGroupBox* linksBox = nullptr;
    QLabel* checkBoxMsg = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* helpButton = nullptr;

protected:
    void windowDidLoad() override;

private:
    // A box of check boxes, each bound to the default it names; outlet names are `prefix` and the
    // default's switch name.
    QGroupBox* makeSwitchBox(const char* outletName, const QString& title, const QString& prefix);
    QCheckBox* makeSwitch(QWidget* parent, const QString& outletName, const QString& title, const QString& key);
    // Places the widgets for the current layout.
    void placeWidgets();
    void stopObservingDefaults();

    bool m_updateOnly = false;
    bool m_addCastCrewImagesEnabled = false;
    bool m_updateCastCrewImagesEnabled = false;
    std::vector<int> m_observations;
    // The message's height, fixed by the full layout and kept by the update-only one.
    int m_messageHeight = 0;
};
