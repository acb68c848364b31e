// The album sheet's Cancel question, played as a person would: an album selected in the main
// window, the toolbar's Edit, a few words typed after the title, then Cancel.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The album sheet while it is up: the visible dialog holding the title field.
QDialog* cancelQuestionAlbumSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            if (dialog->findChild<QLineEdit*>(QStringLiteral("titleField")))
                return dialog;
    return nullptr;
}

template <typename T>
T* inCancelQuestionSheet(const char* name)
{
    QDialog* sheet = cancelQuestionAlbumSheet();
    return sheet ? sheet->findChild<T*>(QLatin1String(name)) : nullptr;
}

QAction* cancelQuestionEditItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QAction*>(QStringLiteral("editItem")) : nullptr;
}

bool cancelQuestionShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            if (box->text().contains(QLatin1String("discard your changes")))
                return true;
    return false;
}

// Key by key, as the keyboard delivers it, at the end of what the field holds.
void cancelQuestionTypeIntoTitle(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->end(false);
    for (const QChar character : text) {
        const int key = character.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(field, &release);
    }
}

QList<CBScreenshotStep> cancelQuestionSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("an album to select"),
         [] {
             const CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
             return document && document->layoutController();
         },
         [] {
             CBApplication::sharedApplication()->mainWindowDocument()->layoutController()->performSelector(
                 QStringLiteral("selectItem:"), {QVariant()});
         }},
        {QStringLiteral("the toolbar's Edit enabled"),
         [] {
             QAction* edit = cancelQuestionEditItem();
             return edit && edit->isEnabled();
         },
         [] { cancelQuestionEditItem()->trigger(); }},
        {QStringLiteral("the album sheet"),
         [settled = CBScreenshotAfter(600)] { return inCancelQuestionSheet<QLineEdit>("titleField") && settled(); },
         [] { cancelQuestionTypeIntoTitle(inCancelQuestionSheet<QLineEdit>("titleField"), QStringLiteral(" (Remastered)")); }},
        {QStringLiteral("the title typed"),
         [settled = CBScreenshotAfter(400)] { return inCancelQuestionSheet<QPushButton>("cancelButton") && settled(); },
         [] { inCancelQuestionSheet<QPushButton>("cancelButton")->click(); }},
        {QStringLiteral("the question"), cancelQuestionShown, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("cancel-question", cancelQuestionSteps)
