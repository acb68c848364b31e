#pragma once

// The identity of the web-collection requests as the program stands now: the application's name
// and version, the account's user name and password digest and the delegate's sync address.
// Main thread only; workers get the result by value.

#include "cloudsync/CBConnectIdentity.h"

CBConnectIdentity currentConnectIdentity();
