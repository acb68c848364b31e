#include "platform/CBModalRunner.h"

#include "platform/CBObject.h"

#include <atomic>

namespace {
std::atomic<CBModalRunner*> s_runner{nullptr};
} // namespace

CBModalRunner& CBModalRunner::shared()
{
    CBModalRunner* runner = s_runner.load();
    if (!runner)
        throw CBException(QStringLiteral("NoModalRunner"), QStringLiteral("No modal runner is installed"));
    return *runner;
}

void CBModalRunner::setShared(CBModalRunner* runner)
{
    s_runner.store(runner);
}

CBModalRunner::~CBModalRunner()
{
    CBModalRunner* self = this;
    s_runner.compare_exchange_strong(self, nullptr);
}

int CBModalRunner::questionReturn(int alertReturn)
{
    switch (alertReturn) {
    case CBAlertFirstButtonReturn: return CBAlertDefaultReturn;
    case CBAlertThirdButtonReturn: return CBAlertOtherReturn;
    default: return CBAlertAlternateReturn; // the second button, or no button at all
    }
}
