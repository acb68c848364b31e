#pragma once

// A pass that loads albums from outside input (the XML import) may be told to stop while one album
// is being read, and an album can hold many thousand tracks. The loader asks before each element
// of a list it reads (tracks, headers, sub-tracks, credits …); once the pass says stop, it reads no
// further element and the load answers false, so its caller keeps nothing of that album.
//
// The question is asked only on the thread where a Scope lives, for the loads made there;
// elsewhere nothing is asked and loads run to their end.

#include <functional>

class CBLoadStop
{
public:
    class Scope
    {
    public:
        explicit Scope(std::function<bool()> shouldStop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whether a load under this scope was stopped: what it made is to be dropped.
        bool stopped() const { return m_stopped; }

    private:
        friend class CBLoadStop;
        std::function<bool()> m_shouldStop;
        bool m_stopped = false;
        Scope* m_previous;
    };

    // Asked by the loader before each element: true once the pass said stop (it stays so for the
    // scope: the pass is ending).
    static bool requested();
};
