#pragma once

// The modal runner of the program's windows: real dialogs, sheets and panels, or, in scripted
// mode, the answers a test queued. Installed as CBModalRunner::shared() when the program starts.

#include "platform/CBModalRunner.h"

#include <memory>

// Scripted mode, sheets only: the answer leaves the sheet up for the program to end. An answer
// that waited for that end in an event loop of its own could run inside a frame that has to
// return first (one a worker waits on), and hold both until its patience ran out.
inline constexpr int CBModalResponseLeftUp = -2000;

class CBWidgetModalRunner final : public CBModalRunner
{
public:
    static CBWidgetModalRunner& instance();

    CBWidgetModalRunner();
    ~CBWidgetModalRunner() override;

    int runModal(QWidget* window) override;
    void stopModal(QWidget* window, int code) override;
    QWidget* currentModalWindow() const override;
    void beginSheet(QWidget* sheet, QWidget* parent, std::function<void(int code)> didEnd) override;
    void endSheet(QWidget* sheet, int code) override;
    int runAlert(const CBAlert& alert, QWidget* parent = nullptr, bool* suppressionChecked = nullptr) override;
    void beginAlertSheet(const CBAlert& alert, QWidget* parent,
                         std::function<void(int code, bool suppressionChecked)> didEnd) override;
    int runQuestion(const QString& messageText, const QString& informativeText,
                    const QString& defaultButton, const QString& alternateButton,
                    const QString& otherButton = {}, QWidget* parent = nullptr) override;
    QStringList runOpenPanel(const CBPanelOptions& options, QWidget* parent = nullptr) override;
    QString runSavePanel(const CBPanelOptions& options, QWidget* parent = nullptr) override;
    void beginOpenPanelSheet(const CBPanelOptions& options, QWidget* parent,
                             std::function<void(const QStringList& paths)> didEnd) override;
    void beginSavePanelSheet(const CBPanelOptions& options, QWidget* parent,
                             std::function<void(const QString& path)> didEnd) override;
    void setScripted(bool scripted) override;
    bool isScripted() const override;
    void answerWindow(WindowAnswer answer) override;
    void answerAlert(int code, bool suppressionChecked = false) override;
    void answerPanel(const QStringList& paths) override; // empty: cancel
    void answerPanelCancel() override;
    QList<CBModalWait> waits() const override;
    QList<CBModalWait> failedWaits() const override;
    int pendingAnswerCount() const override;
    QString scriptProblems() const override;
    void deliverPendingSheets() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
