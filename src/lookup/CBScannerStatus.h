#pragma once

// What the windows that take scanned codes (the add window, the loan manager) show of the attached
// scanner and the phone link, read from the scanner services the program has installed.

#include <QString>
#include <functional>

class CBObject;
class QIcon;
class QVariant;

struct CBScannerState
{
    // The scanner manager; null while the scanner services are absent (type 0, no name).
    CBObject* manager = nullptr;
    int type = 0;
    QString name;
};

CBScannerState CBCurrentScanner();
// The phone link's status; 0 while the scanner services are absent.
int CBPhoneLinkStatus();
// The picture's name for a phone-link status (an empty, half or full ring); empty for a status
// that keeps the picture shown.
QString CBPhoneLinkIconName(int status);
QIcon CBPhoneLinkIcon(const QString& name);
// Hands `changed` each status the phone link reports (its notification), until the owner's
// observers are removed (CBNotificationCenter::removeObserversFor).
void CBObservePhoneLinkStatus(const void* owner, std::function<void(const QVariant&)> changed);
