// Threads, error-checking mutexes and condition variables over POSIX threads.
#include "net/nl_internal.h"

using namespace nl;

// Answers an id whose valid field tells whether the thread started. A missing function or a
// failing attribute setup is reported as NL_NULL_POINTER. pthread_create returns its error number
// rather than setting errno, hence SetSystemError(result).
NLthreadID nlThreadCreate(NLThreadFunc function, void* data, NLboolean joinable) {
    NLthreadID id = {};
    pthread_attr_t attributes;
    if (!function || pthread_attr_init(&attributes) != 0) {
        SetError(NL_NULL_POINTER);
        return id;
    }
    // A detached thread frees itself on exit and cannot be passed to nlThreadJoin.
    if (!joinable) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int result = pthread_create(&id.thread, &attributes, function, data);
    pthread_attr_destroy(&attributes);
    if (result != 0) SetSystemError(result);
    id.valid = result == 0 ? NL_TRUE : NL_FALSE;
    return id;
}

NLboolean nlThreadJoin(NLthreadID thread, void** status) {
    if (!thread.valid) {
        SetError(NL_INVALID_ENUM);
        return NL_FALSE;
    }
    const int result = pthread_join(thread.thread, status);
    if (result != 0) SetSystemError(result);
    return result == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlMutexInit(NLmutex* m) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return NL_FALSE;
    // With the error-checking type, relocking by the owner or unlocking from another thread gives
    // NL_FALSE instead of hanging.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    const int result = pthread_mutex_init(&m->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    m->valid = result == 0 ? NL_TRUE : NL_FALSE;
    return m->valid;
}

NLboolean nlMutexLock(NLmutex* m) {
    return m->valid && pthread_mutex_lock(&m->mutex) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlMutexUnlock(NLmutex* m) {
    return m->valid && pthread_mutex_unlock(&m->mutex) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlMutexDestroy(NLmutex* m) {
    if (!m->valid) return NL_FALSE;
    // The mutex is marked invalid before the destroy, so later calls are refused even when the
    // destroy fails.
    m->valid = NL_FALSE;
    return pthread_mutex_destroy(&m->mutex) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlCondInit(NLcond* c) {
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) return NL_FALSE;
    // Deadlines on the monotonic clock: setting the date must not stretch or
    // cut a wait.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int result = pthread_cond_init(&c->cond, &attributes);
    pthread_condattr_destroy(&attributes);
    c->valid = result == 0 ? NL_TRUE : NL_FALSE;
    return c->valid;
}

// The timeout is in milliseconds, and a negative one waits without limit; the caller must hold m.
// NL_FALSE means a time-out or an error. A true answer can be a spurious wake-up, so the caller
// rechecks its condition.
NLboolean nlCondTimedWait(NLcond* c, NLmutex* m, NLint timeout) {
    if (!c->valid || !m->valid) return NL_FALSE;
    if (timeout < 0) return pthread_cond_wait(&c->cond, &m->mutex) == 0 ? NL_TRUE : NL_FALSE;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeout / 1000;
    // The deadline is on the monotonic clock that nlCondInit sets. Example: a timeout of 1500 from
    // 600000000 ns adds 1 s and gives 1100000000 ns, which is carried below to one more second and
    // 100000000 ns.
    until.tv_nsec += (timeout % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&c->cond, &m->mutex, &until) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlCondBroadcast(NLcond* c) {
    return c->valid && pthread_cond_broadcast(&c->cond) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlCondDestroy(NLcond* c) {
    if (!c->valid) return NL_FALSE;
    c->valid = NL_FALSE;
    return pthread_cond_destroy(&c->cond) == 0 ? NL_TRUE : NL_FALSE;
}
