#pragma once

// The XML export window: all albums or the ones selected in the main window, the file to write
// with Browse, Export and Cancel. Export saves pending changes first (albums are read as last
// saved), then the engine writes the file behind a progress sheet whose Cancel leaves the earlier
// file as it was. The end is told in an alert: how many albums went to which file, or the write
// error. The window stays open after an export. The file is proposed where it can be written
// (CBExportTarget) and may be typed as well as chosen.

#include "formats/CBXMLExport.h"
#include "formatwindows/CBFormatWindowParts.h"
#include "shell/CBWindowController.h"

#include <atomic>
#include <memory>

class CBManagedObjectContext;
class QButtonGroup;
class QLineEdit;
class QRadioButton;

class CBXMLExportWindowController : public CBWindowController, public CBXMLExportController
{
    CB_OBJECT(CBXMLExportWindowController)

public:
    CBXMLExportWindowController();
    ~CBXMLExportWindowController() override;

    QString windowNibName() const { return QStringLiteral("XMLExport"); }

    // "All Albums (N)" with the number of stored albums.
    QString allItemsString() const;
    // "Selected Albums (N)", "(0)" when the last selected item is not an album.
    QString selectedItemsString() const;
    bool selectedItemsEnabled() const;

    // 0: all albums; 1: the selected ones.
    int allSelectedRadioStatus() const { return m_allSelectedRadioStatus; }
    void setAllSelectedRadioStatus(int status);
    // Remembered in the user defaults.
    void setExportFileName(const QString& path);
    void setShouldCancel(bool cancel) { m_shouldCancel = cancel; }

    CBXMLExport* xmlExport() const { return m_xmlExport.get(); }
    CBXMLImportProgressSheet* progressWindow() const { return m_progressWindow.sheet(); }

    void browseButtonClicked();
    void exportButtonClicked();
    void cancelButtonClicked();
    void progressCancelButtonClicked();

    // CBXMLExportController
    QString exportFileName() const override { return m_exportFileName; }
    // The selected albums in their selection order, or every stored album.
    QList<CBManagedObjectID> collectiblesToExport() override;
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override;
    bool shouldCancel() const override { return m_shouldCancel; }
    void setProgress(double percent, const QString& message) override;
    void xmlExportDidEnd(bool cancelled, const QString& error) override;

protected:
    void windowDidLoad() override;

private:
    void awakeFromNib();
    CBManagedObjectContext* context() const;
    QList<CBObject*> selectedMainItems() const;
    void updateChoices();

    int m_allSelectedRadioStatus = 0;
    QString m_exportFileName;
    mutable std::unique_ptr<CBManagedObjectContext> m_context;
    std::atomic<bool> m_shouldCancel{false};

    QLineEdit* m_fileField = nullptr;
    QButtonGroup* m_choice = nullptr;
    QRadioButton* m_allRadio = nullptr;
    QRadioButton* m_selectedRadio = nullptr;
    CBExportProgressSheet m_progressWindow;
    // Guards the save panel's answer against a controller that is gone.
    std::shared_ptr<CBXMLExportWindowController*> m_alive = std::make_shared<CBXMLExportWindowController*>(this);
    // Last, so it goes first: its thread may still ask the members above.
    std::unique_ptr<CBXMLExport> m_xmlExport;
};
