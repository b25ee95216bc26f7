// SDL's heap, and a budget of it for one thread.
//
// SDL and the libraries that allocate through it (the mixer, its decoders'
// buffers, the whole stream a compressed effect decodes to) get their memory
// from this module's functions, which hand every request on to the C
// library. While a thread holds a budget, a request of that thread that
// would take what SDL holds for it past the budget is refused (null, as out
// of memory), so that a load which would grow without end fails instead.
// The module installs its functions before main, before SDL allocates
// anything; outside a budget they change nothing.
#pragma once

#include <cstdint>

class SdlHeapBudget {
public:
    // From now until the budget ends, SDL may hold at most `bytes` more for
    // the calling thread than it held when the budget began: what it frees
    // counts back. One budget per thread at a time.
    explicit SdlHeapBudget(int64_t bytes);
    ~SdlHeapBudget();
    SdlHeapBudget(const SdlHeapBudget&) = delete;
    SdlHeapBudget& operator=(const SdlHeapBudget&) = delete;
};
