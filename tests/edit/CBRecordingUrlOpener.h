#pragma once

// Records what the edit screens would hand the desktop to open, opening nothing.

#include "edit/CBUrlOpener.h"

#include <QList>
#include <QUrl>

class CBRecordingUrlOpener : public CBUrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};
