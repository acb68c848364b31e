#include "foundation/CBUserDefinedField.h"

CB_STORED_DEFINE(CBUserDefinedField)
CB_REGISTER_CLASS(CBUserDefinedField, CBManagedObject) {}
