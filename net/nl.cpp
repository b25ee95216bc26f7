/*
 * Implements a few of the library's calls directly over POSIX. nlWrite hands bytes straight to
 * send, and nlClose closes the descriptor. The mutex calls wrap error-checking pthread mutexes,
 * and their valid flag gates every later lock, unlock and destroy. nlInit and nlShutdown only set
 * and clear a flag local to this file.
 */
#include "net/nl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {
bool initialised;
}  // namespace

NLboolean nlInit() {
    initialised = true;
    return NL_TRUE;
}

void nlShutdown() { initialised = false; }

NLint nlWrite(NLsocket socket, const NLvoid* buffer, NLint nbytes) {
    // A bad handle, a null buffer or a negative length returns -1 before anything is sent; a
    // length of 0 reaches send and returns 0.
    if (socket < 0 || !buffer || nbytes < 0) return -1;
    for (;;) {
        // A peer that went away must not end the program with SIGPIPE.
        const ssize_t n = send(socket, buffer, static_cast<size_t>(nbytes), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<NLint>(n);
        // A send cut short by a signal is retried; a non-blocking socket whose kernel buffer is
        // full reports 0 bytes rather than an error.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

NLboolean nlClose(NLsocket socket) {
    if (socket < 0) return NL_FALSE;
    return close(socket) == 0 ? NL_TRUE : NL_FALSE;
}

NLboolean nlMutexInit(NLmutex* m) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return NL_FALSE;
    // With the error-checking type, a second lock from the same thread returns an error instead of
    // deadlocking, so nlMutexLock yields NL_FALSE.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    const int result = pthread_mutex_init(&m->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // Lock and unlock refuse a mutex whose init failed.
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
    // Cleared before the destroy, so a second destroy returns NL_FALSE without touching the
    // pthread mutex again.
    m->valid = NL_FALSE;
    return pthread_mutex_destroy(&m->mutex) == 0 ? NL_TRUE : NL_FALSE;
}
