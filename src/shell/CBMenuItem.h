#pragma once

// A menu item as validation and the commands see it: the selector text of its action
// ("editItems:", "albumView:") and its tag (help topics, item views). Validation may hide it.

#include <QString>

struct CBMenuItem
{
    QString action;
    int tag = 0;
    bool hidden = false;
};
