#pragma once

// What a collectible needs of an online lookup result: the detail XML, its load context and the
// covers that came with it, either as fetched bytes or as downloaded files.

#include <QByteArray>
#include <QMap>
#include <QString>

struct CBSearchResultSource
{
    int queryType = 0;
    QByteArray detailXML;
    // Image kind (1 front, 2 back, 3 preview art, 4 movie poster, 5 backdrop) to fetched bytes.
    QMap<int, QByteArray> coverData;
    // Image kind to a downloaded file; the file is removed once the cover has been stored.
    QMap<int, QString> coverFiles;
    // The table of contents of the CD the search was made from; empty for other searches.
    QString toc;
};
