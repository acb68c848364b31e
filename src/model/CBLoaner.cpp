/*
 * Registers the loaner as a kind of person and defines its stored casts.
 */
#include "model/CBLoaner.h"

CB_STORED_DEFINE(CBLoaner)
CB_REGISTER_CLASS(CBLoaner, CBPerson) {}
