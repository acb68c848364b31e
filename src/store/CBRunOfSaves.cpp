#include "store/CBRunOfSaves.h"

#include "store/CBManagedObjectContext.h"

bool CBRunOfSaves::save(QString* error)
{
    // A failed save is not tried again at once: the run's closing save tells the failure.
    m_sinceSave = 0;
    if (!m_context || !m_context->save(error))
        return false;
    // The checkpoints in the background never catch up with saves in a loop.
    m_context->restartStoreLogIfLonger(CBManagedObjectContext::kLoopLogFrames);
    return true;
}
