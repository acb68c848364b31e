#include "scanners/CBOpticonEventTarget.h"

#include "platform/CBSystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>

CBOpticonEventTarget& CBOpticonEventTarget::applicationTarget()
{
    static CBOpticonEventTarget target;
    return target;
}

int CBOpticonEventTarget::installEventHandler(CBDriverEventHandler handler, const QList<CBDriverEvent>& types,
                                              void* userData)
{
    if (m_installFails || !handler)
        return 0;
    const int reference = m_nextReference++;
    m_handlers.append({reference, handler, types, userData});
    return reference;
}

void CBOpticonEventTarget::removeEventHandler(int reference)
{
    m_handlers.removeIf([reference](const Installed& installed) { return installed.reference == reference; });
}

void CBOpticonEventTarget::postEvent(const CBDriverEvent& event)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        CBSystemLog(QStringLiteral("No event loop for the scanner driver's event"));
        return;
    }
    // Handlers are looked up at delivery, so one removed meanwhile is not called.
    QMetaObject::invokeMethod(
        application, [event] { CBOpticonEventTarget::applicationTarget().sendEvent(event); }, Qt::QueuedConnection);
}

int CBOpticonEventTarget::sendEvent(const CBDriverEvent& event)
{
    // A copy: a handler may install or remove handlers.
    const QList<Installed> handlers = m_handlers;
    for (const Installed& installed : handlers) {
        bool wanted = false;
        for (const CBDriverEvent& type : installed.types)
            wanted = wanted || (type.eventClass == event.eventClass && type.kind == event.kind);
        if (!wanted)
            continue;
        bool stillInstalled = false;
        for (const Installed& current : std::as_const(m_handlers))
            stillInstalled = stillInstalled || current.reference == installed.reference;
        if (!stillInstalled)
            continue;
        const int status = installed.handler(nullptr, event, installed.userData);
        if (status != kCBEventNotHandledErr)
            return status;
    }
    return kCBEventNotHandledErr;
}
