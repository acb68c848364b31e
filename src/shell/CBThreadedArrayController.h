#pragma once

// An entity array controller whose content preparation passes through one step a subclass may
// replace (superPrepareContent runs the controller's own preparation, on the calling thread).

#include "shell/CBEntityArrayController.h"

class CBThreadedArrayController : public CBEntityArrayController
{
    CB_OBJECT(CBThreadedArrayController)
public:
    void prepareContent() override;
    void superPrepareContent();
};
