#include "foundation/CBLoan.h"

CB_STORED_DEFINE(CBLoan)
CB_REGISTER_CLASS(CBLoan, CBItem) {}
