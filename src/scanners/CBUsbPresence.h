#pragma once

// Whether one kind of USB device (vendor and product number) is plugged in, and a call each time
// that may have changed. The program's watch reads libudev on the main thread; tests put in a
// fake they plug and unplug by hand.

#include <functional>
#include <memory>

class CBUsbPresence
{
public:
    virtual ~CBUsbPresence() = default;

    // Whether a matching device is present now.
    virtual bool isPresent() const = 0;
    // Called on the main thread after each plug or unplug event for the device; the receiver
    // asks isPresent again. An empty function stops the calls.
    virtual void setChangeHandler(std::function<void()> handler) = 0;

    // The libudev watch; one that always answers "absent" (after a system-log line) when udev
    // cannot be opened.
    static std::unique_ptr<CBUsbPresence> makeUdevWatch(unsigned vendorID, unsigned productID);
};
