#pragma once

// The delimited-text import ("TxtImport"): every line of a UTF-8 text file becomes a new album of
// the open collection, its columns taken by position. The window previews the first 25 lines cut
// into the columns, and the line format the delimiter and qualifier settings expect. The import
// runs on the main thread in slices, one slice per turn of the event loop, so its progress sheet
// stays live and its Cancel stops it; the albums made before a cancel stay and are saved.
//
// The base holds the window, the preview and the import loop; a subclass names the columns and
// stores one line's pieces in the album (CBTxtImportWindowControllerChild for music).

#include "shell/CBWindowController.h"

#include <QStringList>
#include <memory>

class CBCollectible;
class CBTxtLineReader;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class CBTxtImportPreviewModel;

class CBTxtImportWindowController : public CBWindowController
{
    CB_OBJECT(CBTxtImportWindowController)

public:
    CBTxtImportWindowController();
    ~CBTxtImportWindowController() override;

    QString windowNibName() const { return QStringLiteral("TxtImport"); }

    // ---- What a subclass supplies (the base: no columns, nothing stored) ----
    virtual QStringList getColumns() const { return {}; }
    // Stores the pieces of one line (qualifiers still on) in the new album.
    virtual void setValuesForCollectible(const QStringList& pieces, CBCollectible* collectible);
    virtual QString getProgressString(CBCollectible* collectible) const;

    // ---- The format ----
    QString delimiterString() const;
    QString qualifierString() const;
    QStringList splitWithDelimiter(const QString& line) const;
    QString dequalifierString(const QString& piece) const;

    // ---- Settings; a change of delimiter or qualifier redraws the format and the preview ----
    int textImportDelimiter() const { return m_textImportDelimiter; }
    void setTextImportDelimiter(int row);
    int textImportQualifier() const { return m_textImportQualifier; }
    void setTextImportQualifier(int row);
    // Kept as a setting only: the import reads lines, never line breaks inside values.
    int textImportLineBreakReplacement() const { return m_textImportLineBreakReplacement; }
    void setTextImportLineBreakReplacement(int row);
    QString importFileName() const { return m_importFileName; }
    // Also remembered in the user defaults; the preview is rebuilt.
    void setImportFileName(const QString& path);

    // ---- Preview ----
    // The first 25 lines of the file, without their newline characters.
    void buildDataSource();
    // The expected format ("qualifier name qualifier", joined by the delimiter); reloads the table.
    void updatePreviewString();
    QString dataFormatString() const { return m_dataFormatString; }
    const QStringList& textDataSource() const { return m_textDataSource; }
    const QStringList& columns() const { return m_columns; }
    int numberOfRowsInTableView() const { return int(m_textDataSource.size()); }
    // The piece of the row's line at the column's position, without its qualifiers; none when the
    // line has fewer pieces.
    QVariant objectValueForTableColumn(int column, int row) const;

    // ---- Actions ----
    void browseButtonClicked();
    // Starts the import; an unreadable file is told in an alert and nothing is made.
    void importButtonClicked();
    void cancelButtonClicked();
    void progressCancelButtonClicked();
    void setProgress(double value, const QString& message);

    // ---- The import's state ----
    bool isImporting() const { return m_importing; }
    bool shouldCancel() const { return m_shouldCancel; }
    // Albums made and lines skipped (not UTF-8) by the last import.
    int importedCount() const { return m_importedCount; }
    int skippedLineCount() const { return m_skippedLines; }
    // Lines the last import refused as too long: the line past the reader's bound, or a value it
    // stores past `kLongestValue` characters.
    int refusedLineCount() const { return m_refusedLines; }
    static constexpr qsizetype kLongestValue = 65536;

    QTableView* previewTable() const { return m_previewTable; }
    QDialog* progressWindow() const { return m_progressWindow; }
    QLabel* progressMessage() const { return m_progressMessage; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }

protected:
    void windowDidLoad() override;

private:
    void awakeFromNib();
    void addPreviewColumns();
    void importSlice();
    bool holdsTooLongValue(const QStringList& pieces) const;
    void finishImport();
    void scheduleImportSlice();

    // Widgets.
    QLineEdit* m_fileField = nullptr;
    QComboBox* m_delimiterPopup = nullptr;
    QComboBox* m_qualifierPopup = nullptr;
    QComboBox* m_lineBreakPopup = nullptr;
    QLabel* m_formatLabel = nullptr;
    QTableView* m_previewTable = nullptr;
    CBTxtImportPreviewModel* m_previewModel = nullptr;
    QDialog* m_progressWindow = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_progressMessage = nullptr;

    int m_textImportDelimiter = 0;
    int m_textImportQualifier = 0;
    int m_textImportLineBreakReplacement = 0;
    QString m_importFileName;
    QString m_dataFormatString;
    QStringList m_textDataSource;
    QStringList m_columns;

    bool m_shouldCancel = false;
    bool m_importing = false;
    std::unique_ptr<CBTxtLineReader> m_reader;
    int m_importedCount = 0;
    int m_skippedLines = 0;
    int m_refusedLines = 0;
    // Why the file stopped being readable half-way; empty while it reads.
    QString m_readFailure;
    // Guards the queued slices against a controller that is gone.
    std::shared_ptr<CBTxtImportWindowController*> m_alive;
};
