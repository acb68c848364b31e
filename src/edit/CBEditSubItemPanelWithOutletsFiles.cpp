/*
 * Builds the panel's files tab and does the work behind its controls: paths of a music and a
 * lyrics file, the values read from those files, and the copying of tags between files and stored
 * objects. A path comes in by drop, open sheet or save panel; drops and the open sheet meet in
 * updateMusicFileField and updateLyricsFileField, which also refresh what depends on the path. The
 * widgets themselves hold the state and are looked up by object name, so edits stay in the
 * controls until the panel stores them. Tag commands work on the stored objects instead, and
 * reading tags therefore restarts the edit. buildFilesPage has to run before prepareFileFields,
 * which hands out the delegate made there.
 */
#include "edit/CBEditSubItemPanelWithOutlets.h"

#include "edit/CBEditActions.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBUrlOpener.h"
#include "foundation/CBDebugger.h"
#include "mainwindow/CBEditControls.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBModalRunner.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBAudioFiles.h"
#include "shell/CBFieldNames.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>

#include <optional>

// The panel is no QObject; this hands the fields' drops to it and goes with the files tab.
class CBPanelFileDrops : public QObject, public CBDragDropTextFieldDelegate
{
public:
    // The parent deletes this object; the panel is borrowed and must outlive any drop.
    CBPanelFileDrops(CBEditSubItemPanelWithOutlets* panel, QObject* parent) : QObject(parent), m_panel(panel) {}
    void performDragDropOperation(const QString& path, CBDragDropTextField* control) override
    {
        // The field passes itself along, so one delegate can serve both fields: the panel tells
        // them apart by object name.
        m_panel->performDragDropOperation(path, control);
    }

private:
    CBEditSubItemPanelWithOutlets* m_panel;
};

namespace {

// The same constants name the widgets when they are built and find them later through outlet(), so
// a changed name stays consistent as long as both uses go through them.
const QString kMusicFileField = QStringLiteral("musicFileField");
const QString kLyricsFileField = QStringLiteral("lyricsFileField");
const QString kBitrateField = QStringLiteral("bitrateField");
const QString kFileSizeField = QStringLiteral("fileSizeField");
const QString kLyricsView = QStringLiteral("lyricsView");
const QString kWriteTagsButton = QStringLiteral("updateFilesFromDatabaseButton");
const QString kReadTagsButton = QStringLiteral("updateDatabaseFromFilesButton");

// Numbering starts at 1 because 0 means "no tag", both for the button helper in buildFilesPage and
// in fileTagOf.
constexpr int kMusicFileTag = 1;
constexpr int kLyricsFileTag = 2;

int fileTagOf(const QObject* sender)
{
    // A sender without the property yields an invalid variant, whose toInt() is 0; that matches
    // neither file.
    return sender ? sender->property("tag").toInt() : 0;
}

// Whole file in UTF-8; nothing when it cannot be read or is not UTF-8.
std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result of its own: after a read error it returns just what it got,
    // possibly nothing. Without this check a partly read file would pass for the whole text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end of the data an error; otherwise
    // the decoder would keep the odd bytes for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The QString type matters: the call returns a lazy object and decoding happens on conversion.
    // With auto, hasError() below would be asked before any byte was decoded.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // An empty file gives an empty string, not nullopt, so refreshLyrics empties the view for it
    // instead of logging a failure.
    return text;
}

} // namespace

void CBEditSubItemPanelWithOutlets::registerFileKeys(CBClass& cls)
{
    using T = CBEditSubItemPanelWithOutlets;
    // Unpacked by hand because the control arrives as a QObject pointer in a variant. Missing
    // arguments become an empty path and a null control, and a null control makes the call do
    // nothing.
    cls.addOperation(QStringLiteral("performDragDropOperation:forControl:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->performDragDropOperation(a.value(0).toString(), a.value(1).value<QObject*>());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateMusicFileField:"), &T::updateMusicFileField);
    cls.addOperation(QStringLiteral("updateLyricsFileField:"), &T::updateLyricsFileField);
    cbAddAction(cls, "browseForFile:", &T::browseForFile);
    cbAddAction(cls, "clearField:", &T::clearField);
    cbAddAction(cls, "createFile:", &T::createFile);
    cbAddAction(cls, "clearLyrics:", &T::clearLyrics);
    cbAddAction(cls, "refreshLyrics:", &T::refreshLyrics);
    cbAddAction(cls, "playFile:", &T::playFile);
    cbAddAction(cls, "editFile:", &T::editFile);
    cbAddAction(cls, "updateFilesFromDatabase:", &T::updateFilesFromDatabase);
    cbAddAction(cls, "updateDatabaseFromFiles:", &T::updateDatabaseFromFiles);
}

// The grid has six columns: labels in 0, fields across 1 to 3, buttons in 4 and 5; the lyrics view
// and the button rows span all six. Clicks call the panel's methods directly and not by selector,
// through a captured pointer, so the panel must outlive these buttons.
void CBEditSubItemPanelWithOutlets::buildFilesPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    const auto field = [page](const QString& name, bool readOnly) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(name);
        edit->setReadOnly(readOnly);
        edit->setMinimumWidth(60);
        edit->setMaximumWidth(160);
        return edit;
    };
    // Dropped files reach the panel only once prepareFileFields has set the delegate.
    const auto dropField = [page](const QString& name) {
        auto* edit = new CBDragDropTextField(page);
        edit->setObjectName(name);
        return edit;
    };
    const auto button = [this, page](const QString& name, const QString& title, auto action, int tag = 0) {
        auto* push = new QPushButton(title, page);
        push->setObjectName(name);
        // In a dialog a push button is auto-default and would take Return when focused; here
        // Return belongs to the button updateButtons chooses.
        push->setAutoDefault(false);
        if (tag)
            push->setProperty("tag", tag);
        // The button is also the connection's context, so the connection ends with it.
        QObject::connect(push, &QPushButton::clicked, push, [this, push, action] {
            // Picks the call at compile time from the method's signature: browseForFile takes a
            // sender and gets the button, whose tag it reads, while playFile takes none. A plain
            // if would not compile, since both calls would have to be valid for each method.
            if constexpr (std::is_invocable_v<decltype(action), CBEditSubItemPanelWithOutlets*, QObject*>)
                (this->*action)(push);
            else
                (this->*action)();
        });
        return push;
    };
    using T = CBEditSubItemPanelWithOutlets;

    // Narrow enough that this page never widens the panel beyond its other pages.
    grid->addWidget(CBFieldLabel(QStringLiteral("Music File"), 152, page), 0, 0);
    grid->addWidget(dropField(kMusicFileField), 0, 1, 1, 3);
    grid->addWidget(button(QStringLiteral("browseMusicFileButton"), QStringLiteral("Browse..."), &T::browseForFile,
                           kMusicFileTag), 0, 4);
    grid->addWidget(button(QStringLiteral("clearMusicFileButton"), QStringLiteral("Clear"), &T::clearField,
                           kMusicFileTag), 0, 5);

    grid->addWidget(new QLabel(QStringLiteral("Bitrate"), page), 1, 0);
    // Bit rate, size label and size share columns 1 to 3 in a row of their own, so they line up
    // with the path fields above and below.
    auto* shown = new QHBoxLayout;
    shown->addWidget(field(kBitrateField, true), 1);
    shown->addWidget(CBFieldLabel(QStringLiteral("Filesize"), 906, page));
    shown->addWidget(field(kFileSizeField, true), 1);
    grid->addLayout(shown, 1, 1, 1, 3);
    grid->addWidget(button(QStringLiteral("playFileButton"), QStringLiteral("Play"), &T::playFile), 1, 4, 1, 2);

    grid->addWidget(CBFieldLabel(QStringLiteral("Lyrics File"), 153, page), 2, 0);
    grid->addWidget(dropField(kLyricsFileField), 2, 1, 1, 3);
    grid->addWidget(button(QStringLiteral("browseLyricsFileButton"), QStringLiteral("Browse..."), &T::browseForFile,
                           kLyricsFileTag), 2, 4);
    grid->addWidget(button(QStringLiteral("clearLyricsFileButton"), QStringLiteral("Clear"), &T::clearField,
                           kLyricsFileTag), 2, 5);

    auto* lyrics = new QPlainTextEdit(page);
    lyrics->setObjectName(kLyricsView);
    grid->addWidget(lyrics, 3, 0, 1, 6);
    const auto buttonRow = [&](int at, const QList<QPushButton*>& buttons) {
        auto* row = new QHBoxLayout;
        for (QPushButton* push : buttons)
            row->addWidget(push);
        // The stretch takes the spare width, which keeps the buttons at their own size on the
        // left.
        row->addStretch();
        grid->addLayout(row, at, 0, 1, 6);
    };
    buttonRow(4, {button(QStringLiteral("createFileButton"), QStringLiteral("New..."), &T::createFile),
                  button(QStringLiteral("editFileButton"), QStringLiteral("Edit"), &T::editFile),
                  button(QStringLiteral("refreshLyricsButton"), QStringLiteral("Refresh"), &T::refreshLyrics),
                  button(QStringLiteral("clearLyricsButton"), QStringLiteral("Clear Lyrics"), &T::clearLyrics)});
    buttonRow(5, {button(kWriteTagsButton, QStringLiteral("Write Tags"), &T::updateFilesFromDatabase),
                  button(kReadTagsButton, QStringLiteral("Read Tags"), &T::updateDatabaseFromFiles)});
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    m_fileDrops = new CBPanelFileDrops(this, page);
    updateTagCommands();
}

// Safe to repeat at each load, since it sets the same values again; it also brings the tag buttons
// up to date if the audio-file work was installed after the tab was built.
void CBEditSubItemPanelWithOutlets::prepareFileFields()
{
    for (const QString& name : {kMusicFileField, kLyricsFileField})
        if (auto* drop = dynamic_cast<CBDragDropTextField*>(outlet(name))) {
            drop->setAcceptDrops(true);
            drop->setDelegate(m_fileDrops);
        }
    updateTagCommands();
}

// The buttons show the state at the time of this call, which is why runTagCommand checks for the
// audio-file work again.
void CBEditSubItemPanelWithOutlets::updateTagCommands()
{
    const bool present = CBAudioFiles::installed() != nullptr;
    for (const QString& name : {kWriteTagsButton, kReadTagsButton})
        if (QWidget* button = outlet(name))
            button->setEnabled(present);
}

void CBEditSubItemPanelWithOutlets::performDragDropOperation(const QString& path, QObject* control)
{
    if (!control)
        return;
    if (control->objectName() == kMusicFileField)
        updateMusicFileField(path);
    else if (control->objectName() == kLyricsFileField)
        updateLyricsFileField(path);
}

void CBEditSubItemPanelWithOutlets::updateMusicFileField(const QString& path)
{
    auto* music = qobject_cast<QLineEdit*>(outlet(kMusicFileField));
    auto* bitrate = qobject_cast<QLineEdit*>(outlet(kBitrateField));
    auto* size = qobject_cast<QLineEdit*>(outlet(kFileSizeField));
    // All three fields or none: a new path must not stand beside the bit rate and size of the
    // previous file.
    if (!music || !bitrate || !size)
        return;
    music->setText(path);
    QString kbps;
    if (CBAudioFiles* audio = CBAudioFiles::installed())
        kbps = audio->getBitrateFromFilepath(path);
    else
        CBDebugLog(QStringLiteral("No audio-file reader: no bit rate for \"%1\"").arg(path));
    // A reported "320" shows as "320 kbps"; an unknown rate empties the field, so the old file's
    // rate does not linger.
    bitrate->setText(kbps.isEmpty() ? QString() : QStringLiteral("%1 kbps").arg(kbps));
    const QFileInfo info(path);
    // A path that is missing or names a directory shows "0 bytes"; a regular file of 5000 bytes
    // shows "5000 bytes".
    size->setText(QStringLiteral("%1 bytes").arg(info.isFile() ? info.size() : 0));
}

void CBEditSubItemPanelWithOutlets::updateLyricsFileField(const QString& path)
{
    auto* lyricsFile = qobject_cast<QLineEdit*>(outlet(kLyricsFileField));
    if (!lyricsFile)
        return;
    // The path goes in first because refreshLyrics takes it from the field. It stays there even
    // when the file cannot be read.
    lyricsFile->setText(path);
    refreshLyrics();
}

// Works from the path in the field, so it serves the Refresh button as well as a newly chosen
// file. With no path, or when reading fails, the view keeps its text; on success setPlainText
// replaces text typed there and resets the view's undo history.
void CBEditSubItemPanelWithOutlets::refreshLyrics()
{
    auto* lyricsFile = qobject_cast<QLineEdit*>(outlet(kLyricsFileField));
    auto* view = qobject_cast<QPlainTextEdit*>(outlet(kLyricsView));
    if (!lyricsFile || !view || lyricsFile->text().isEmpty())
        return;
    if (const std::optional<QString> text = readUtf8(lyricsFile->text()))
        view->setPlainText(*text);
    else
        CBDebugLog(QStringLiteral("Lyrics not read as UTF-8 from \"%1\"").arg(lyricsFile->text()));
}

void CBEditSubItemPanelWithOutlets::browseForFile(QObject* sender)
{
    // Read now, because the callback runs with the chosen paths and does not keep the sender.
    const int tag = fileTagOf(sender);
    CBPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.canCreateDirectories = false;
    options.allowsMultipleSelection = false;
    QPointer<QDialog> over = window();
    CBModalRunner::shared().beginOpenPanelSheet(options, over, [this, over, tag](const QStringList& paths) {
        // The panel's window goes with the panel.
        if (!over || paths.isEmpty())
            return;
        // Multiple selection is off, so the last path is the one chosen. A sender with any other
        // tag opens the sheet but changes no field.
        if (tag == kLyricsFileTag)
            updateLyricsFileField(paths.last());
        else if (tag == kMusicFileTag)
            updateMusicFileField(paths.last());
    });
}

QString CBEditSubItemPanelWithOutlets::proposedLyricsFileName(const QString& album, const QString& title)
{
    // Album "Blue Sky" and title "Red Door" give "Blue_Sky_Red_Door.txt"; without an album it is
    // "Red_Door.txt". Passing both to one arg() call fills the places in a single pass, so a "%2"
    // inside the album name is not taken for the title's place.
    QString name = album.isEmpty() ? QStringLiteral("%1.txt").arg(title) : QStringLiteral("%1_%2.txt").arg(album, title);
    return name.replace(QLatin1Char(' '), QLatin1Char('_'));
}

void CBEditSubItemPanelWithOutlets::createFile()
{
    auto* lyricsFile = qobject_cast<QLineEdit*>(outlet(kLyricsFileField));
    // Checked before the save panel opens, so no file is created whose path could not be shown.
    if (!lyricsFile)
        return;
    const CBEditItemWithOutlets* sheet = editItem();
    const auto* title = qobject_cast<QLineEdit*>(outlet(QStringLiteral("titleField")));
    CBPanelOptions options;
    options.canCreateDirectories = true;
    options.nameFieldStringValue =
        proposedLyricsFileName(sheet ? sheet->titleFieldValue() : QString(), title ? title->text() : QString());
    const QString path = CBModalRunner::shared().runSavePanel(options, window());
    // An empty path means no file was chosen.
    if (path.isEmpty())
        return;
    QString error;
    if (!CBWholeFile::write(path, QByteArray(), &error)) {
        // No path for a file that is not there.
        CBDebugLog(QStringLiteral("Lyrics file \"%1\" not created: %2").arg(path, error));
        return;
    }
    lyricsFile->setText(path);
    // The file just written is empty, so this empties the lyrics view too.
    refreshLyrics();
}

void CBEditSubItemPanelWithOutlets::clearField(QObject* sender)
{
    clearFileField(fileTagOf(sender));
}

void CBEditSubItemPanelWithOutlets::clearFileField(int tag)
{
    const QString name = tag == kMusicFileTag ? kMusicFileField : tag == kLyricsFileTag ? kLyricsFileField : QString();
    auto* path = dynamic_cast<CBDragDropTextField*>(outlet(name));
    if (!path)
        return;
    path->clear();
    // In multiple edit the mark clears the path of every edited item; bit rate and size stay.
    path->setClearAll(1);
    // Bit rate and size were derived from the path just removed. For the lyrics file the view
    // keeps its text; clearLyrics is the command that empties both.
    if (tag == kMusicFileTag)
        for (const QString& shown : {kBitrateField, kFileSizeField})
            if (auto* edit = qobject_cast<QLineEdit*>(outlet(shown)))
                edit->clear();
}

void CBEditSubItemPanelWithOutlets::clearLyrics()
{
    if (auto* view = qobject_cast<QPlainTextEdit*>(outlet(kLyricsView)))
        view->clear();
    // The path goes as well, or the next refresh would bring the text back.
    clearFileField(kLyricsFileTag);
}

void CBEditSubItemPanelWithOutlets::playFile()
{
    // fromLocalFile treats the text as a path and not as URL syntax, so a "#" in a file name stays
    // part of the name instead of starting a fragment.
    if (const auto* music = qobject_cast<QLineEdit*>(outlet(kMusicFileField)); music && !music->text().isEmpty())
        CBUrlOpener::shared().openUrl(QUrl::fromLocalFile(music->text()));
}

// Changes made in the outside editor appear in the lyrics view only after refreshLyrics.
void CBEditSubItemPanelWithOutlets::editFile()
{
    // The desktop's editor for text files.
    if (const auto* lyricsFile = qobject_cast<QLineEdit*>(outlet(kLyricsFileField)); lyricsFile && !lyricsFile->text().isEmpty())
        CBUrlOpener::shared().openUrl(QUrl::fromLocalFile(lyricsFile->text()));
}

void CBEditSubItemPanelWithOutlets::updateFilesFromDatabase()
{
    runTagCommand(QStringLiteral("Are you sure you want to overwrite the existing tags of your music files?"),
                  QStringLiteral("Finished writing tags."), true);
}

void CBEditSubItemPanelWithOutlets::updateDatabaseFromFiles()
{
    runTagCommand(QStringLiteral("This will lose all edits you have done so far. Continue?"),
                  QStringLiteral("Finished reading tags."), false);
}

// Returns false when no audio-file work is installed or the question is not confirmed, true once
// the command has run. `finished` is shown to the user only after reading; writing ends with the
// alert built from its report.
bool CBEditSubItemPanelWithOutlets::runTagCommand(const QString& question, const QString& finished, bool writing)
{
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio) {
        CBDebugLog(QStringLiteral("No audio-file work: \"%1\" skipped").arg(finished));
        return false;
    }
    CBModalRunner& runner = CBModalRunner::shared();
    QDialog* over = isWindowLoaded() ? window() : nullptr;
    // "No" is the default button and "Yes" the alternate one, so any other way out of the question
    // leaves everything untouched.
    if (runner.runQuestion(QStringLiteral("Are you sure you want to continue?"), question, QStringLiteral("No"),
                           QStringLiteral("Yes"), {}, over)
        != CBAlertAlternateReturn)
        return false;

    // A copy, because currentWrappers() returns a reference to the member and the list is needed
    // again after the edit has been ended.
    const QList<CBMusicCollectibleWrapper*> wrappers = currentWrappers();
    QList<CBCollectible*> items;
    int notSaved = 0;
    for (CBMusicCollectibleWrapper* wrapper : wrappers) {
        // A wrapper without a stored object has nothing to exchange with a file. With three
        // wrappers of which one has none, two items go on and notSaved is 1.
        if (CBMusicCollectible* stored = wrapper->MusicCollectible())
            items.append(stored);
        else
            ++notSaved;
    }
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    if (!document)
        document = rootDocument();
    if (writing) {
        // The files get what is saved. What the panel shows and its wrappers hold is kept until
        // OK or Cancel, so it is neither stored nor written, and the controls stay as they are.
        CBTagWriteReport report = audio->continueUpdateFilesFromDatabase(document, items);
        // Added and not assigned, so a count already in the report is kept.
        report.notSaved += notSaved;
        runner.runAlert(report.alert(true), over);
        return true;
    }
    // This works on the stored objects, which leaves the wrappers holding the values from before.
    audio->continueUpdateDatabaseFromFiles(document, items);

    // Read again from the wrappers without storing; after reading they must hold what was read,
    // or OK would push the old values back over it. Their child lists stay as they are.
    prepareItemForEndEdit();
    // Has to happen between the end and the new begin, because the controls are filled from the
    // wrappers. A wrapper without a stored object keeps its values.
    for (CBMusicCollectibleWrapper* wrapper : wrappers)
        if (CBMusicCollectible* stored = wrapper->MusicCollectible())
            wrapper->setFromMusicCollectible(stored);
    // Works only after the end above: a begin is refused while an edit is still prepared.
    prepareItemForBeginEdit();

    CBAlert done;
    done.messageText = finished;
    done.buttons = {QStringLiteral("OK")};
    runner.runAlert(done, over);
    return true;
}
