#pragma once

// The data revision of the web collection that the local collection was last sent in
// (kConnectRevisionNumber). While it is below the program's current revision, downloading from
// the web collection stays disabled. Main thread only.

class CBDocument;

class CBConnectRevision
{
public:
    // The stored revision: a copy in the collection's own preferences wins once (it is removed
    // there), otherwise the user default; 0 when missing.
    static int getRevisionNumber(CBDocument* document);
    // The program's current revision (the application delegate's connectRevision, 1).
    static int connectRevision();
    // Stores connectRevision() in the user defaults when the stored one is lower; answers whether
    // it did.
    static bool storeConnectRevisionIfLower(CBDocument* document);
};
