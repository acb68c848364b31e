/*
 * Passes content preparation straight on, in the same call, to the base controller's own, and
 * registers both steps as operations under their names.
 */
#include "shell/CBThreadedArrayController.h"

CB_REGISTER_CLASS(CBThreadedArrayController, CBEntityArrayController)
{
    cls.addOperation(QStringLiteral("prepareContent"), &CBThreadedArrayController::prepareContent);
    cls.addOperation(QStringLiteral("superPrepareContent"), &CBThreadedArrayController::superPrepareContent);
}

void CBThreadedArrayController::prepareContent()
{
    superPrepareContent();
}

void CBThreadedArrayController::superPrepareContent()
{
    CBEntityArrayController::prepareContent();
}
