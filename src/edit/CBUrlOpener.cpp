/*
 * Hands out the installed opener while one is set, otherwise a desktop opener built on first use;
 * an installed pointer is borrowed, so its owner must keep it alive.
 */
#include "edit/CBUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

class CBDesktopUrlOpener : public CBUrlOpener
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

CBUrlOpener* installedOpener = nullptr;

} // namespace

CBUrlOpener::~CBUrlOpener() = default;

CBUrlOpener& CBUrlOpener::shared()
{
    static CBDesktopUrlOpener desktop;
    return installedOpener ? *installedOpener : desktop;
}

void CBUrlOpener::setShared(CBUrlOpener* opener)
{
    installedOpener = opener;
}
