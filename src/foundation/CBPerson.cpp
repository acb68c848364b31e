#include "foundation/CBPerson.h"

CB_STORED_DEFINE(CBPerson)
CB_REGISTER_CLASS(CBPerson, CBItem) {}
