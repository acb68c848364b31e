#pragma once

// The XML import window: the XML collection file, the folder its cover images are looked up in,
// and where the albums go (0: the open collection, 1: a new collection made first). Import hands
// the file and folder to the collection document, which counts and imports them behind its
// progress sheet; the window closes. Anything but a regular file (a folder, a FIFO, a device) is
// refused with an alert before it is handed on: reading a FIFO would wait for a writer for ever.

#include "shell/CBWindowController.h"

#include <memory>

class QButtonGroup;
class QLineEdit;
class QPushButton;

class CBXMLImportWindowController : public CBWindowController
{
    CB_OBJECT(CBXMLImportWindowController)

public:
    ~CBXMLImportWindowController() override { *m_alive = nullptr; }

    QString windowNibName() const { return QStringLiteral("XMLImport"); }

    QString importFileName() const { return m_importFileName; }
    // Re-evaluates importButtonEnabled.
    void setImportFileName(const QString& path);
    QString coverDirectory() const { return m_coverDirectory; }
    void setCoverDirectory(const QString& path);
    int databaseSelection() const { return m_databaseSelection; }
    void setDatabaseSelection(int selection);
    // Whether a file or folder exists at importFileName.
    bool importButtonEnabled() const;

    void browseButtonClicked();
    void coverDirectoryBrowseButtonClicked();
    void closeButtonClicked();
    void importButtonClicked();
    // The maker's help page on importing XML files, in the browser.
    void openImportFAQLink();
    // "/music/faq.php?qid=132#faq132" with the product's manual word.
    static QString importFAQPath();

protected:
    void windowDidLoad() override;

private:
    void awakeFromNib();
    // An open panel as a sheet for a file or a folder; the choice is set and remembered.
    void choosePath(bool folder, void (CBXMLImportWindowController::*set)(const QString&), const QString& defaultsKey);

    QString m_importFileName;
    QString m_coverDirectory;
    int m_databaseSelection = 0;

    QLineEdit* m_fileField = nullptr;
    QLineEdit* m_coverField = nullptr;
    QButtonGroup* m_target = nullptr;
    QPushButton* m_importButton = nullptr;
    // Guards the open panels' answers against a controller that is gone.
    std::shared_ptr<CBXMLImportWindowController*> m_alive = std::make_shared<CBXMLImportWindowController*>(this);
};
