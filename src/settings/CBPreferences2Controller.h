#pragma once

// The music preferences window: the generic window plus the page "Filename Parsing" (the list of
// file-name formats the audio-file import reads), the music rows of the shared pages (covers and
// data to download, sorting and display of names, album and track title formats) and the titles
// of the two auto-capitalisation check boxes. The application delegate and the edit screens
// create it by class name.

#include "settings/CBPreferences2ControllerBase.h"

#include <QStringList>
#include <QVariant>

class CBParsingFormatsList;
class QTableView;

class CBPreferences2Controller : public CBPreferences2ControllerBase
{
    CB_OBJECT(CBPreferences2Controller)

public:
    CBPreferences2Controller();
    ~CBPreferences2Controller() override;

    static QString filenameParsingLabel() { return QStringLiteral("Filename Parsing"); }
    static constexpr int kFilenameParsingID = 120;
    // The music rows, in page order; laid out after the base rows of the same page.
    static QList<_CBPrefMetadata> musicRows();

    void addAdditionalMetadata() override;
    void buildScreen() override;
    QWidget* embeddedViewNamed(const QString& name) override;

    // ---- The file-name formats (the list component does the work) ----
    CBParsingFormatsList* formatsList() const { return m_formats; }
    // The formats table of the page "Filename Parsing"; null until that page has been shown.
    QTableView* formatsTableView() const;
    QStringList getFormats() const;
    void setFormats(const QStringList& formats);
    void cleanFormats();
    void addFormatAsDuplicate(bool duplicate);
    void addFormat();
    void duplicateFormat();
    void removeFormat();
    void moveUp();
    void moveDown();
    void controlTextDidEndEditing(int row, const QString& text);
    int numberOfRowsInTableView() const;
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    static QString descriptionFromFormat(const QString& format);

protected:
    void awakeFromNib() override;

private:
    CBParsingFormatsList* m_formats;
};
