#pragma once

// The row classes of the edit screens' tables: persons in their roles, compositions, links, the
// pick-list values and the user pick-list values, in single and multiple edit. Each names its
// relationship, mutators, compare keys and linked keys (CBProxyItem::Kind); a few add operations
// of their own.

#include "edit/CBProxyItem.h"

#define CB_PROXY_ROW_CLASS(Name, Base)                                 \
    class Name : public Base                                           \
    {                                                                  \
        CB_OBJECT(Name)                                                \
    public:                                                            \
        static const Kind& rowKind();                                  \
        const Kind& kind() const override { return rowKind(); }        \
    };

CB_PROXY_ROW_CLASS(CBAlbumProxyArtist, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyComposer, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyConductor, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyOrchestra, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyChorus, CBProxyItem)
CB_PROXY_ROW_CLASS(CBProxyOnlineLink, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyOnlineLink, CBProxyOnlineLink)
CB_PROXY_ROW_CLASS(CBAlbumProxyGenre, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyStudio, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyTag, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxySound, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyExtra, CBProxyItem)
CB_PROXY_ROW_CLASS(CBProxyUserDefinedLookupItem, CBProxyItem)
CB_PROXY_ROW_CLASS(CBAlbumProxyGenreMultipleEdit, CBProxyItemMultipleEdit)
CB_PROXY_ROW_CLASS(CBAlbumProxyStudioMultipleEdit, CBProxyItemMultipleEdit)
CB_PROXY_ROW_CLASS(CBAlbumProxySoundMultipleEdit, CBProxyItemMultipleEdit)
CB_PROXY_ROW_CLASS(CBAlbumProxyExtraMultipleEdit, CBProxyItemMultipleEdit)
CB_PROXY_ROW_CLASS(CBAlbumProxyTagMultipleEdit, CBProxyItemMultipleEdit)
CB_PROXY_ROW_CLASS(CBProxyUserDefinedLookupItemMultipleEdit, CBProxyItemMultipleEdit)

// The musician's instrument is chosen for the whole row.
class CBAlbumProxyMusician : public CBProxyItem
{
    CB_OBJECT(CBAlbumProxyMusician)
public:
    static const Kind& rowKind();
    const Kind& kind() const override { return rowKind(); }
    // The last musician's instrument name; empty without one.
    QString InstrumentForMusician() const;
    // Blank clears every musician's instrument; otherwise the instrument of that name, found or
    // made, is given to every musician of the row.
    void setInstrumentForMusician(const QString& name);
};

// The credit's role, shown by the name the user gives it.
class CBAlbumProxyCredit : public CBProxyItem
{
    CB_OBJECT(CBAlbumProxyCredit)
public:
    static const Kind& rowKind();
    const Kind& kind() const override { return rowKind(); }
    // The field name of the role's label record; empty for a role without one.
    QString role() const;
    // Keeps the role's number as the row's roleID and every credit's RoleID (nil for a name no
    // label carries).
    void setRole(const QString& name);
};

// All sub-items of a row share one composition: the row shows and edits the composition itself.
class CBAlbumProxyComposition : public CBProxyItem
{
    CB_OBJECT(CBAlbumProxyComposition)
public:
    static const Kind& rowKind();
    const Kind& kind() const override { return rowKind(); }
    QString DisplayName() const override;
    void setDisplayName(const QString& name) override;
    QVariant Opus() const;
    void setOpus(const QVariant& opus);
    QVariant CompositionDate() const;
    void setCompositionDate(const QVariant& date);
    QString PersonUniqueID() const override;
    QString ComposerForComposition() const;
    void setComposerForComposition(const QString& name);
    QString KeyForComposition() const;
    void setKeyForComposition(const QString& name);

private:
    CBManagedObject* composition() const;
    // Sets the composition's relation to the value of the entity with that display name (blank
    // clears the last composition's), then reloads the composition's shown texts.
    void setCompositionRelation(const QString& relation, const QString& entity, const QString& name);
};

class CBAlbumProxyLocalLink : public CBProxyItem
{
    CB_OBJECT(CBAlbumProxyLocalLink)
public:
    static const Kind& rowKind();
    const Kind& kind() const override { return rowKind(); }
    QVariant TypeIDString() const;
    QVariant Type() const;
    QVariant Icon() const;
};

#undef CB_PROXY_ROW_CLASS
