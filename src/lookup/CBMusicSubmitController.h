#pragma once

// The music submission: every submission of one controller carries the same group GUID, and after
// the run the online database's report page opens in the browser for the last submission ID, where
// the user completes the entry. No report opens when nothing was submitted.

#include "lookup/CBSubmitController.h"

class CBMusicSubmitController : public CBSubmitController
{
    CB_OBJECT(CBMusicSubmitController)

public:
    // 32 lower-case hexadecimal digits, made on first use and kept for the controller's life.
    QString GUIDString() const { return m_GUIDString; }
    QString getGroupID() override;
    void setGroupID(const QString& groupID) override;

    void createBPSubmitFooter(QString& text, const QString& delimiter, const QVariantMap& info) const override;
    void submissionFinished(const QString& groupID) override;

private:
    QString m_GUIDString;
};
