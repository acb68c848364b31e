#pragma once

// The persons of the music roles: each names one person or group, and its role objects say on
// which items it appears. A person still named by a role cannot be deleted (the store's deny
// rule on its set of roles): deleting it would silently take it off every item.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBCredit)
CB_STORED_DECLARE(CBInstrument)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBOrchestraPerson)

// What the seven music person classes share. No entity and no class record of its own: each
// class registers directly under CBPerson.
class CBMusicPerson : public CBPerson
{
public:
    // The person's set of role objects ("Artist") and the tracks' set of roles of the same kind
    // ("Artists").
    virtual QString roleSetKey() const = 0;
    virtual QString trackRolesKey() const = 0;

    // How many items name the person: one for every role of the person that has an owner.
    int used() const override;
    // Every track that shows the person, on its own or inherited from its header, disc or album:
    // a role on a track gives that track; on a header, disc or album, every track below it with
    // no role of this kind of its own. A role on a sub-track gives none. Each track once.
    QList<CBTrack*> allTracks() const;
};

class CBArtistPerson : public CBMusicPerson
{
    CB_OBJECT(CBArtistPerson)
public:
    CB_TO_MANY(CBArtist, Artist)
    QString roleSetKey() const override { return QStringLiteral("Artist"); }
    QString trackRolesKey() const override { return QStringLiteral("Artists"); }
};

class CBChorusPerson : public CBMusicPerson
{
    CB_OBJECT(CBChorusPerson)
public:
    CB_TO_MANY(CBChorus, Chorus)
    QString roleSetKey() const override { return QStringLiteral("Chorus"); }
    QString trackRolesKey() const override { return QStringLiteral("Choruses"); }
};

class CBComposerPerson : public CBMusicPerson
{
    CB_OBJECT(CBComposerPerson)
public:
    CB_TO_MANY(CBComposer, Composer)
    CB_TO_MANY(CBComposition, Compositions)
    QString roleSetKey() const override { return QStringLiteral("Composer"); }
    QString trackRolesKey() const override { return QStringLiteral("Composers"); }
    // The roles on items plus the compositions whose composer the person is.
    int used() const override;
};

class CBConductorPerson : public CBMusicPerson
{
    CB_OBJECT(CBConductorPerson)
public:
    CB_TO_MANY(CBConductor, Conductor)
    QString roleSetKey() const override { return QStringLiteral("Conductor"); }
    QString trackRolesKey() const override { return QStringLiteral("Conductors"); }
};

// Tracks are tested against their credits whatever the credit's role number.
class CBCreditPerson : public CBMusicPerson
{
    CB_OBJECT(CBCreditPerson)
public:
    CB_TO_MANY(CBCredit, Credit)
    QString roleSetKey() const override { return QStringLiteral("Credit"); }
    QString trackRolesKey() const override { return QStringLiteral("Credits"); }
};

// The instrument is the person's usual one, shown by musician roles without their own.
class CBMusicianPerson : public CBMusicPerson
{
    CB_OBJECT(CBMusicianPerson)
public:
    CB_TO_MANY(CBMusician, Musician)
    CB_TO_ONE(CBInstrument, Instrument)
    QString roleSetKey() const override { return QStringLiteral("Musician"); }
    QString trackRolesKey() const override { return QStringLiteral("Musicians"); }

    // The instrument's display name, read on every call; "" without an instrument.
    QString InstrumentString() const;
    // The edited form of it; the transient table turns an edit back into the Instrument.
    const QString& instrumentString() const { return m_instrumentString; }
    void setInstrumentString(const QString& text) { m_instrumentString = text; }
    void loadTransients() override;
    void unloadTransients() override;

    // The person lists with the instrument after "The".
    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

private:
    QString m_instrumentString;
};

class CBOrchestraPerson : public CBMusicPerson
{
    CB_OBJECT(CBOrchestraPerson)
public:
    CB_TO_MANY(CBOrchestra, Orchestra)
    QString roleSetKey() const override { return QStringLiteral("Orchestra"); }
    QString trackRolesKey() const override { return QStringLiteral("Orchestras"); }
};
