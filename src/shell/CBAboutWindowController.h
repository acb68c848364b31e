#pragma once

// The About window: the program's long name, its minor and build version numbers, its picture and
// an empty text page (the place of the page the original window showed). Made by class name and
// run modally like every other window; the outlets are cleared when the window goes.

#include "shell/CBWindowController.h"

#include <QPointer>

class QLabel;
class QTextBrowser;

class CBAboutWindowController : public CBWindowController
{
    CB_OBJECT(CBAboutWindowController)

public:
    QLabel* appTitle() const { return m_appTitle; }
    QLabel* appVersion() const { return m_appVersion; }
    QTextBrowser* aboutWebView() const { return m_aboutWebView; }
    QLabel* imageView() const { return m_imageView; }

protected:
    void windowDidLoad() override;

private:
    QPointer<QLabel> m_appTitle;
    QPointer<QLabel> m_appVersion;
    QPointer<QTextBrowser> m_aboutWebView;
    QPointer<QLabel> m_imageView;
};
