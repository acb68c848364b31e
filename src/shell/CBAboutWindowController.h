#pragma once

// The About window: the program's long name, its minor and build version numbers, its picture and
// an empty text page (the place of the page the original window showed). Run it modally through
// the modal runner with window(). The outlets are cleared when the window goes.

#include <QPointer>

class QDialog;
class QLabel;
class QTextBrowser;
class QWidget;

class CBAboutWindowController
{
public:
    CBAboutWindowController();
    ~CBAboutWindowController();
    CBAboutWindowController(const CBAboutWindowController&) = delete;
    CBAboutWindowController& operator=(const CBAboutWindowController&) = delete;

    // The window, made and filled on first use.
    QWidget* window();

    QLabel* appTitle() const { return m_appTitle; }
    QLabel* appVersion() const { return m_appVersion; }
    QTextBrowser* aboutWebView() const { return m_aboutWebView; }
    QLabel* imageView() const { return m_imageView; }

private:
    void loadWindow();
    void windowDidLoad();

    QPointer<QDialog> m_window;
    QPointer<QLabel> m_appTitle;
    QPointer<QLabel> m_appVersion;
    QPointer<QTextBrowser> m_aboutWebView;
    QPointer<QLabel> m_imageView;
};
