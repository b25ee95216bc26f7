// Threads and error-checking mutexes over POSIX threads.
#include "net/nl_internal.h"

using namespace nl;

NLthreadID nlThreadCreate(NLThreadFunc function, void* data, NLboolean joinable) {
    NLthreadID id = {};
    pthread_attr_t attributes;
    if (!function || pthread_attr_init(&attributes) != 0) {
        SetError(NL_NULL_POINTER);
        return id;
    }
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
    m->valid = NL_FALSE;
    return pthread_mutex_destroy(&m->mutex) == 0 ? NL_TRUE : NL_FALSE;
}
