#pragma once

// Role objects: one person in one role on exactly one item (one of the five owner relationships is
// set while the role is in use), ordered among its siblings by Rank. The person is a shared
// pick-list value; the role keeps its shown name (and sort name) as transient text for the lists
// and edit screens.

#include "foundation/CBItem.h"

class CBPerson;

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBInstrument)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBOrchestraPerson)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBCredit)

// What the seven role classes share. It has no entity and no class record of its own: each role
// class registers directly under CBItem, as the data model lays the classes out.
class CBRole : public CBItem
{
public:
    // How one role class differs from the others.
    struct Kind
    {
        QString personKey;   // the person relationship, also the person's entity ("ArtistPerson")
        QString displayKey;  // the transient shown name ("artistPersonString")
        QString sortKey;     // the transient sort name, empty when the class keeps none
        QString element;     // the export element ("artist")
        bool lastFirst;      // shows the person last name first when the user asks for it
        bool withURL;        // the export carries the person's web address
        bool sharesPerson;   // copies keep the person and owners (else: person by name, no owner)
    };
    virtual const Kind& kind() const = 0;

    // Album, Track, SubTrack, Header, Disc: the order in which merges test the owners and copies
    // set them.
    static const QStringList& ownerKeys();

    // The person under the class's person relationship; nullptr when none.
    CBPerson* person() const;

    // The shown name and the sort name, from the person; "" without one.
    void loadTransients() override;
    void unloadTransients() override;
    // The shown name's key (the musician adds its instrument's).
    QStringList keyPathsNeedsObserving() const override;

    // Appends the role's element of the collection file.
    virtual void exportXMLToString(QString& exportString) const;
    // "<name><id>…</id><displayname>…</displayname><sortname>…</sortname></name>" of the person;
    // no enclosing element for an empty name.
    QString toXML(const QString& elementName) const override;
    // Whether the two roles say the same thing twice after a merge of persons: the same person
    // object on the same owner (one of the owners set on both, to the same object). Rank and
    // the musician's instrument take no part.
    virtual bool compareForMerge(const CBRole* other) const;
    // The owner named by currentCollectible ("Album"), and the value of that name plus "s";
    // the item base's answers while no name is set.
    CBManagedObject* collectible() const override;
    QList<CBManagedObject*> collectibles() const override;

protected:
    // The shown name in first-last order, for finding or creating the person it names: a
    // "Last, First" name is turned back when persons are shown last name first.
    QString firstLastString() const;
    // The person's elements of the export (display name, sort name, first and last name, URL).
    void appendPersonElements(QString& exportString) const;
    // A copy in `context` with the source's attributes. Copies that share the person take the
    // person, the owner links and `extraKey` as they are (so they belong in the source's
    // context); the others find or create the person there by display name and take no owner.
    static CBRole* duplicateRole(const CBRole* source, CBManagedObjectContext* context,
                                 const QString& extraKey = QString());

    // The shown names; a role woken from the store leaves them unread until one is asked for
    // (its person is most often read ahead for many roles at once only after the roles wake).
    const QString& personString() const
    {
        settlePersonStrings();
        return m_personString;
    }
    const QString& personSortString() const
    {
        settlePersonStrings();
        return m_personSortString;
    }
    void settlePersonStrings() const
    {
        if (m_personStringsDeferred)
            readPersonStrings();
    }
    void readPersonStrings() const;

    mutable QString m_personString;
    mutable QString m_personSortString;
    mutable bool m_personStringsDeferred = false;
};

class CBArtist : public CBRole
{
    CB_OBJECT(CBArtist)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBArtistPerson, ArtistPerson)

    const Kind& kind() const override;
    const QString& artistPersonString() const { return personString(); }
    void setArtistPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    QString saveArtistString() const { return firstLastString(); }
    static CBArtist* duplicate(const CBArtist* source, CBManagedObjectContext* context)
    {
        return static_cast<CBArtist*>(duplicateRole(source, context));
    }
};

class CBComposer : public CBRole
{
    CB_OBJECT(CBComposer)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBComposerPerson, ComposerPerson)

    const Kind& kind() const override;
    const QString& composerPersonString() const { return personString(); }
    void setComposerPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    const QString& composerPersonSortString() const { return personSortString(); }
    void setComposerPersonSortString(const QString& text) { settlePersonStrings(); m_personSortString = text; }
    QString saveComposerString() const { return firstLastString(); }
    static CBComposer* duplicate(const CBComposer* source, CBManagedObjectContext* context)
    {
        return static_cast<CBComposer*>(duplicateRole(source, context));
    }
};

// The instrument is the one played in this role; without one the person's usual instrument shows.
class CBMusician : public CBRole
{
    CB_OBJECT(CBMusician)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBMusicianPerson, MusicianPerson)
    CB_TO_ONE(CBInstrument, Instrument)

    const Kind& kind() const override;
    const QString& musicianPersonString() const { return personString(); }
    void setMusicianPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    const QString& instrumentString() const
    {
        if (m_instrumentDeferred)
            readInstrumentString();
        return m_instrumentString;
    }
    void setInstrumentString(const QString& text)
    {
        m_instrumentDeferred = false;
        m_instrumentString = text;
    }
    QString saveMusicianString() const { return firstLastString(); }

    void loadTransients() override;
    void unloadTransients() override;
    QStringList keyPathsNeedsObserving() const override;
    // "<musician>", the role's own instrument, then the person inside "<person>".
    void exportXMLToString(QString& exportString) const override;
    static CBMusician* duplicate(const CBMusician* source, CBManagedObjectContext* context);

private:
    // Read when first asked for after waking, as the person's names are.
    void readInstrumentString() const;
    mutable QString m_instrumentString;
    mutable bool m_instrumentDeferred = false;
};

class CBConductor : public CBRole
{
    CB_OBJECT(CBConductor)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBConductorPerson, ConductorPerson)

    const Kind& kind() const override;
    const QString& conductorPersonString() const { return personString(); }
    void setConductorPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    const QString& conductorPersonSortString() const { return personSortString(); }
    void setConductorPersonSortString(const QString& text) { settlePersonStrings(); m_personSortString = text; }
    static CBConductor* duplicate(const CBConductor* source, CBManagedObjectContext* context)
    {
        return static_cast<CBConductor*>(duplicateRole(source, context));
    }
};

class CBOrchestra : public CBRole
{
    CB_OBJECT(CBOrchestra)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBOrchestraPerson, OrchestraPerson)

    const Kind& kind() const override;
    const QString& orchestraPersonString() const { return personString(); }
    void setOrchestraPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    const QString& orchestraPersonSortString() const { return personSortString(); }
    void setOrchestraPersonSortString(const QString& text) { settlePersonStrings(); m_personSortString = text; }
    static CBOrchestra* duplicate(const CBOrchestra* source, CBManagedObjectContext* context)
    {
        return static_cast<CBOrchestra*>(duplicateRole(source, context));
    }
};

class CBChorus : public CBRole
{
    CB_OBJECT(CBChorus)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBChorusPerson, ChorusPerson)

    const Kind& kind() const override;
    const QString& chorusPersonString() const { return personString(); }
    void setChorusPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    const QString& chorusPersonSortString() const { return personSortString(); }
    void setChorusPersonSortString(const QString& text) { settlePersonStrings(); m_personSortString = text; }
    // "" always; of the roles only the chorus answers a sort name of its own.
    QString theSortName() const { return QStringLiteral(""); }
    static CBChorus* duplicate(const CBChorus* source, CBManagedObjectContext* context)
    {
        return static_cast<CBChorus*>(duplicateRole(source, context));
    }
};

// RoleID: 1 engineer, 2 producer, 3 songwriter, 4 and 5 the user credits; the product names them.
class CBCredit : public CBRole
{
    CB_OBJECT(CBCredit)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_INT_ATTRIBUTE(RoleID)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBCreditPerson, CreditPerson)

    const Kind& kind() const override;
    const QString& creditPersonString() const { return personString(); }
    void setCreditPersonString(const QString& text) { settlePersonStrings(); m_personString = text; }
    QString saveCreditString() const { return firstLastString(); }

    // "<credit>", the role element, "<roleid>" with the role identifier, the person's full
    // element as "<person>", "</credit>".
    void exportXMLToString(QString& exportString) const override;
    // The role element, "<roleid>", and the person's short form inside "<person>".
    QString toXML(const QString& elementName) const override;
    // Besides the person and the owner, the role number must be the same.
    bool compareForMerge(const CBRole* other) const override;
    static CBCredit* duplicate(const CBCredit* source, CBManagedObjectContext* context)
    {
        return static_cast<CBCredit*>(duplicateRole(source, context));
    }

private:
    // "<role id=\"dfProducer\">Producer</role><roleid>dfProducer</roleid>".
    QString roleElements() const;
};
