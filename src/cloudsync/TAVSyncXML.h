#pragma once

// Reading the cloud sync's decoded replies: parsed with the comparison's settings (no network,
// no DTD, no entity expansion), children found by name (the first of that name), and a missing
// element read as empty text. Any thread.

#include "cloudsync/CBConnectReply.h"

#include <QString>

struct _xmlNode;

class TAVSyncXMLDocument
{
public:
    explicit TAVSyncXMLDocument(const QString& text);
    // Null when the text is no XML.
    _xmlNode* root() const;

    // The first child element named `name`; null for a null parent or when there is none.
    static _xmlNode* firstChild(const _xmlNode* parent, const char* name);
    // The text of that child (text and CDATA only), empty when missing.
    static QString childText(const _xmlNode* parent, const char* name);
    // That text read as the C library reads a number ("" gives 0).
    static int childInteger(const _xmlNode* parent, const char* name);

private:
    CBConnectReply m_reply;
};
