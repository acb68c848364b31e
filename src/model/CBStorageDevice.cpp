#include "model/CBStorageDevice.h"

CB_STORED_DEFINE(CBStorageDevice)
CB_REGISTER_CLASS(CBStorageDevice, CBLookupItem) {}
