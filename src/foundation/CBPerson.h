#pragma once

// Base of the person values (artists, composers, loaners, owners, user pick-list values). Their
// names and pictures live on the person companion (`Delegate`), created with every new person; the
// person's own accessors read and write the companion. A personal name splits into first and last
// name at its first space, a group name ("The Beatles") into an article and the rest; persons sort
// on "Last, First".

#include "foundation/CBItem.h"
#include "foundation/CBProxyLookupProtocol.h"


CB_STORED_DECLARE(CBPersonDelegate)
CB_STORED_DECLARE(CBPerson)

class CBPerson : public CBItem, public CBProxyLookupProtocol
{
    CB_OBJECT(CBPerson)
public:
    CB_TO_ONE(CBPersonDelegate, Delegate)

    // The companion's names and pictures; nil when the person has no companion. A setter makes
    // the missing companion first.
    QString DisplayName() const;
    void setDisplayName(const QString& value);
    QString The() const;
    void setThe(const QString& value);
    QString FirstName() const;
    void setFirstName(const QString& value);
    QString LastName() const;
    void setLastName(const QString& value);
    QString SortName() const;
    void setSortName(const QString& value);
    QString Image() const;
    void setImage(const QString& value);
    QString TemplateImage() const;
    void setTemplateImage(const QString& value);
    QString ImageUrl() const;
    void setImageUrl(const QString& value);
    QString URL() const;
    void setURL(const QString& value);

    // SortName, or DisplayName when that is empty (articles stay).
    QString theSortName() const;
    // DisplayName when kPreferencesSortOnPersonDisplayName is on, else theSortName.
    QString sortString() const;
    // "Last, First" when both are set, else DisplayName.
    QString LastFirstName() const;
    // The shown name: LastFirstName when kPreferencesShowLastFirstName is 1, else DisplayName.
    QString DisplayNameOrFirstLastName() const;
    // With the last-name-first display on, "Last, First" sets the two names (DisplayName is left
    // to the caller); any other text, or the display off, sets DisplayName.
    void setDisplayNameOrFirstLastName(const QString& text);
    // LastName when it is not nil, else DisplayNameOrFirstLastName.
    QString LastNameOrDisplayNameIfEmpty() const;
    // LastName when it is not nil, else SortName.
    QString LastNameOrSortNameIfEmpty() const;
    // The first character of the shown name; nil when it is empty.
    QString folderFirstLetter() const;
    // How many items use the person; answered by the kinds of person.
    virtual int used() const { return 0; }

    void updateSortName() override;
    void generateFieldsFromDisplayName() override;
    void generateDisplayNameFromFields() override;

    // "<name><id>…</id><displayname>…" with the non-empty names, image paths and image address,
    // XML-escaped; no enclosing element for an empty name.
    QString toXML(const QString& elementName) const override;
    void exportXMLToString(QString& exportString, const QString& nodeName) const;
    virtual void exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const;

    QString ImageProcessedPath() const;
    QString TemplateImageProcessedPath() const;
    // The path of the small image (ImageProcessedPath); views make the icon.
    QVariant defaultItemSmallIcon() const override;

    // "<class name> (<display name>)".
    QString description() const;

    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

protected:
    // The identity companion, then the name companion.
    void awakeFromInsert() override;

    CBPersonDelegate* ensureDelegate();
};
