// Scanned codes gathered into batches and sent to the one place that should take them.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QDialog>

namespace {

// Codes that arrive within this of each other form one batch.
constexpr double kBatchDelaySeconds = 1.0;

// Made at first use and handed out by reference, so setBeepForTesting can replace the function
// that beep() then calls.
std::function<void()>& beepHook()
{
    static std::function<void()> hook;
    return hook;
}

void beep()
{
    if (const std::function<void()>& hook = beepHook())
        hook();
    else
        QApplication::beep();
}

bool isModalWindowUp()
{
    return CBModalRunner::shared().currentModalWindow() != nullptr;
}

} // namespace

void CBDocument::registerBarcodeKeys(CBClass& cls)
{
    using T = CBDocument;
    // With no argument a.value(0) is an invalid QVariant, which reads as an empty list, so the
    // call adds no code.
    cls.addOperation(QStringLiteral("receiveBarcodes:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->receiveBarcodes(a.value(0).toStringList());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("processBarcodes:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->processBarcodes();
        return QVariant();
    });
}

// An empty function brings back QApplication::beep; the hook is shared by every document.
void CBDocument::setBeepForTesting(std::function<void()> beep)
{
    beepHook() = std::move(beep);
}

void CBDocument::receiveBarcodes(const QStringList& codes)
{
    for (QString code : codes) {
        // The loop copies each code so that it can be stripped here: "978 014" becomes "978014".
        // Repeats are kept, so a code scanned twice stands twice in the batch.
        code.remove(u' ');
        if (!code.isEmpty())
            m_newBarcodes.append(code);
    }
    // Tests all the waiting codes, not just this call's: a call with blank codes alone still
    // restarts a running wait.
    if (m_newBarcodes.isEmpty())
        return;
    // Each further call restarts the wait: codes at 0.0 s and 0.8 s leave together at 1.8 s.
    m_pelloTimer.reset();
    m_pelloTimer = CBOneShotTimer::make();
    m_pelloTimer->start(kBatchDelaySeconds, [this] { processBarcodes(); });
}

CBCollectible* CBDocument::collectibleWithBarcode(const QString& code) const
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate || !m_managedObjectContext)
        return nullptr;
    CBFetchRequest request(delegate->collectibleEntityName());
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("%K == %@"), {delegate->dbBarcodeField(), code}));
    request.setFetchLimit(1);
    QString error;
    const QList<CBManagedObject*> found = m_managedObjectContext->executeFetchRequest(request, &error);
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Barcode lookup failed: %1").arg(error));
    // A failed lookup that finds nothing ends like an unknown code, so the code goes on to a
    // window instead of the search.
    return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constFirst());
}

void CBDocument::processBarcodes()
{
    m_pelloTimer.reset();
    // The batch as it stands now: codes scanned while it is delivered (during the add window's
    // run) form the next batch, so none is delivered twice and none is lost.
    const QStringList batch = std::exchange(m_newBarcodes, {});
    if (CBUserDefaults::standardUserDefaults().integerForKey(kSearchPreferencesPlaySoundAfterScanningBarcode) == 1)
        beep();
    if (batch.isEmpty())
        return;

    // The search takes a lone known code; two codes, even if both are known, go on to the windows
    // below. The store is asked last, after the cheap tests.
    if (batch.size() == 1 && !isModalWindowUp() && collectibleWithBarcode(batch.constFirst())) {
        tellMainWindow(QStringLiteral("setCurrentSearchString:"), {batch.constFirst()});
        return;
    }

    auto* edit = dynamic_cast<CBWindowController*>(m_editController);
    if (edit && edit->isWindowLoaded() && edit->window()->isVisible()) {
        // One receiver per batch: the return follows whether or not the window answers.
        sendIfAnswered(edit, QStringLiteral("processBarcodes:"), {QVariant(batch)});
        return;
    }
    // showLoanManager sets this borrowed pointer before its modal run and clears it afterwards.
    if (m_loanManagerController) {
        sendIfAnswered(m_loanManagerController, QStringLiteral("processBarcodeList:"), {QVariant(batch)});
        return;
    }
    if (!m_addController && !makeAddWindow()) {
        CBSystemLog(QStringLiteral("No add window (%1): scanned codes dropped: %2")
                        .arg(addWindowClassName(), batch.join(QStringLiteral(", "))));
        return;
    }
    // The document stays while the add window runs, whatever its run does.
    const std::shared_ptr<CBDocument> keep = weak_from_this().lock();
    // The cast is unchecked: m_addController must hold a CBWindowController.
    auto* add = static_cast<CBWindowController*>(m_addController.get());
    sendIfAnswered(add, QStringLiteral("receiveBarcodes:"), {QVariant(batch)});
    // Some modal window, perhaps the add window itself, is running already: the codes have been
    // sent and no second run starts.
    if (isModalWindowUp())
        return;
    add->centerOnMainWindow();
    add->showModal();
}
