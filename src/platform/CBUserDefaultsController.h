#pragma once

// The user defaults as an object that bindings and observers can use: the key path
// "values.<key>" reads a default, writes one (a user default at once: nothing waits for a save or
// an OK button) and is observed. Observers of "values.<key>" hear every change of that default,
// whoever made it: a write through this controller, a direct CBUserDefaults write, a registered
// default that now shows through, a reset of the standard defaults. A write to the same value is
// not a change. Changes made on another thread are told on the main thread.
//
// Main thread only, like the observation it rests on.

#include "platform/CBObject.h"

#include <memory>

class CBUserDefaults;

class CBUserDefaultsController : public CBObject
{
    CB_OBJECT(CBUserDefaultsController)

public:
    // The one over the standard user defaults; it lives as long as the process.
    static CBUserDefaultsController* sharedUserDefaultsController();

    // Over `defaults`, which must outlive the controller.
    explicit CBUserDefaultsController(CBUserDefaults& defaults);
    ~CBUserDefaultsController() override;

    CBUserDefaults& defaults() const { return m_defaults; }
    // The object behind the key "values": each of its keys is a default of that name. Owned by
    // the controller and the same object for its whole life, so observers can hold on to it.
    CBObject* values() const;

private:
    // Announces a change of `key` on the values object.
    void defaultDidChange(const QString& key);

    CBUserDefaults& m_defaults;
    std::unique_ptr<CBObject> m_values;
    int m_changeToken = 0;
    // Lets a change told from another thread find out on the main thread whether the controller
    // is still there.
    std::shared_ptr<CBUserDefaultsController*> m_self;
};
