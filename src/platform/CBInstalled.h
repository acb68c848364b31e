#pragma once

// The slot of an interface that a higher layer implements: the implementation installs itself at
// start-up (from a static initialiser of its library, as the widget modal runner does) and
// installed() answers it. It is null only where nothing installed one (a test that removes it to
// check its caller); the caller then skips with a debug line and keeps its command disabled.
//
//     class CBEditScreens : public CBInstalled<CBEditScreens> { ... };
//     if (CBEditScreens* screens = CBEditScreens::installed()) ...

#include <atomic>

template<typename Interface>
class CBInstalled
{
public:
    static Interface* installed() { return s_installed.load(std::memory_order_acquire); }
    // Installs the implementation (null removes it) and answers the one it replaces.
    static Interface* install(Interface* implementation)
    {
        return s_installed.exchange(implementation, std::memory_order_acq_rel);
    }

protected:
    CBInstalled() = default;
    ~CBInstalled() = default;

private:
    static inline std::atomic<Interface*> s_installed{nullptr};
};
