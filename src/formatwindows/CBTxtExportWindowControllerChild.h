#pragma once

// The delimited-text export window ("TxtExport"): the file to write, all records or the selected
// ones, the order (the export's sort-field set or the main list's order), the header line, the
// delimiter, qualifier and line-break replacement, and a preview of the first 25 records that
// follows every change. Export saves pending changes first (records are read as last saved), then
// the engine writes the file behind a progress sheet whose Cancel leaves the earlier file as it
// was; the end is told in an alert (how many records went to which file, or the write error). The
// window stays open after an export. The file is proposed where it can be written
// (CBExportTarget) and may be typed as well as chosen.
//
// CBTxtExportWindowController holds the window and the album export; the music subclass
// CBTxtExportWindowControllerChild works on tracks while the main window shows its track list.

#include "formats/CBTxtExport.h"
#include "formatwindows/CBFormatWindowParts.h"
#include "shell/CBWindowController.h"
#include "store/CBSortDescriptor.h"

#include <atomic>
#include <memory>

class CBManagedObjectContext;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CBTxtExportWindowController : public CBWindowController, public CBTxtExportController
{
    CB_OBJECT(CBTxtExportWindowController)

public:
    CBTxtExportWindowController();
    ~CBTxtExportWindowController() override;

    QString windowNibName() const { return QStringLiteral("TxtExport"); }

    // ---- Labels ----
    // "Albums to export".
    QString whatToExportString() const;
    // "All Albums (N)" with the number of stored albums.
    virtual QString allItemsString() const;
    // "Selected Albums (N)", "(0)" when the last selected item is not an album.
    virtual QString selectedItemsString() const;
    virtual bool selectedItemsEnabled() const;
    QString mainSortDescriptionString() const;
    QString customSortDescriptionString() const;

    // ---- Settings; each change rebuilds the preview ----
    // 0: all records; 1: the selected ones.
    int allSelectedRadioStatus() const { return m_allSelectedRadioStatus; }
    void setAllSelectedRadioStatus(int status);
    // 0: sorted by the export's sort-field set; 1: the main list's order.
    int useCustomSortingRadioIndex() const { return m_useCustomSortingRadioIndex; }
    void setUseCustomSortingRadioIndex(int index);
    bool shouldIncludeFieldNames() const { return m_shouldIncludeFieldNames; }
    void setShouldIncludeFieldNames(bool include);
    int textExportDelimiter() const { return m_textExportDelimiter; }
    void setTextExportDelimiter(int row);
    int textExportQualifier() const { return m_textExportQualifier; }
    void setTextExportQualifier(int row);
    int textExportLineBreakReplacement() const { return m_textExportLineBreakReplacement; }
    void setTextExportLineBreakReplacement(int row);
    // Remembered in the user defaults.
    void setExportFileName(const QString& path);
    void setShouldCancel(bool cancel) { m_shouldCancel = cancel; }

    // ---- Records ----
    QList<CBSortDescriptor> getCurrentSortDescriptors() const;
    virtual QString getCollectibleEntityName() const;
    // Every record, in the main list's order.
    virtual QList<CBObject*> allObjects() const;
    virtual QList<CBObject*> selectedItems() const;
    // What the end's alert calls the records: "album", "albums".
    virtual QString recordName(bool plural) const;

    // ---- Actions ----
    void browseButtonClicked();
    void exportButtonClicked();
    void cancelButtonClicked();
    void progressCancelButtonClicked();
    void showTableColumnEditor();
    void showSortFieldEditor();
    void updatePreviewString();

    CBTxtExport* txtExport() const { return m_txtExport.get(); }
    CBXMLImportProgressSheet* progressWindow() const { return m_progressWindow.sheet(); }
    QPlainTextEdit* txtExportPreview() const { return m_preview; }

    // ---- CBTxtExportController ----
    QString exportFileName() const override { return m_exportFileName; }
    QList<CBObject*> collectiblesToExport(bool preview) override;
    QStringList exportColumnKeys() const override;
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override;
    bool shouldCancel() const override { return m_shouldCancel; }
    void setProgress(double percent, const QString& message) override;
    void txtExportDidEnd(bool cancelled, const QString& error) override;

protected:
    void windowDidLoad() override;
    CBManagedObjectContext* context() const;
    QRadioButton* allRadio() const { return m_allRadio; }
    QRadioButton* selectedRadio() const { return m_selectedRadio; }
    QList<CBObject*> selectedMainItems() const;

private:
    void awakeFromNib();
    void runFieldSelection(int type);
    void updateSortButton();

    int m_allSelectedRadioStatus = 0;
    int m_useCustomSortingRadioIndex = 1;
    bool m_shouldIncludeFieldNames = true;
    int m_textExportDelimiter = 0;
    int m_textExportQualifier = 0;
    int m_textExportLineBreakReplacement = 0;
    QString m_exportFileName;
    mutable std::unique_ptr<CBManagedObjectContext> m_context;
    std::atomic<bool> m_shouldCancel{false};
    // No preview while the window sets itself up.
    bool m_awake = false;

    QLineEdit* m_fileField = nullptr;
    QButtonGroup* m_whatToExportMatrix = nullptr;
    QRadioButton* m_allRadio = nullptr;
    QRadioButton* m_selectedRadio = nullptr;
    QButtonGroup* m_sortingChoice = nullptr;
    QLabel* m_mainSortLabel = nullptr;
    QLabel* m_customSortLabel = nullptr;
    QPushButton* m_editCustomSortFieldsButton = nullptr;
    QCheckBox* m_fieldNamesBox = nullptr;
    QComboBox* m_delimiterPopup = nullptr;
    QComboBox* m_qualifierPopup = nullptr;
    QComboBox* m_lineBreakPopup = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    CBExportProgressSheet m_progressWindow;
    // Guards the save panel's answer against a controller that is gone.
    std::shared_ptr<CBTxtExportWindowController*> m_alive = std::make_shared<CBTxtExportWindowController*>(this);
    // Last, so it goes first: its thread may still ask the members above.
    std::unique_ptr<CBTxtExport> m_txtExport;
};

class CBTxtExportWindowControllerChild : public CBTxtExportWindowController
{
    CB_OBJECT(CBTxtExportWindowControllerChild)

public:
    // Whether the main window shows its track list (tree type 1).
    bool exportsTracks() const;

    QString allItemsString() const override;
    QString selectedItemsString() const override;
    QString getCollectibleEntityName() const override;
    QList<CBObject*> allObjects() const override;
    QList<CBObject*> selectedItems() const override;
    bool selectedItemsEnabled() const override;
    QString recordName(bool plural) const override;
};
