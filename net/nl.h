// The network library layer, with the names of the HawkNL library the engine
// was written against, over POSIX sockets. A socket handle is the socket's
// descriptor.
#pragma once

#include <pthread.h>

typedef int NLint;
typedef int NLsocket;
typedef unsigned char NLboolean;
typedef void NLvoid;

constexpr NLboolean NL_TRUE = 1;
constexpr NLboolean NL_FALSE = 0;
constexpr NLsocket NL_INVALID = -1;
constexpr NLint NL_IP = 3;
constexpr NLint NL_RELIABLE_PACKETS = 2;

struct NLmutex {
    pthread_mutex_t mutex;
    NLboolean valid;
};

NLboolean nlInit();
void nlShutdown();
// Bytes written (possibly fewer than asked), 0 when the socket cannot take
// any now, or -1 on an error (a closed peer included).
NLint nlWrite(NLsocket socket, const NLvoid* buffer, NLint nbytes);
NLboolean nlClose(NLsocket socket);

// Error-checking mutexes: locking one twice from a thread fails instead of
// hanging it.
NLboolean nlMutexInit(NLmutex* mutex);
NLboolean nlMutexLock(NLmutex* mutex);
NLboolean nlMutexUnlock(NLmutex* mutex);
NLboolean nlMutexDestroy(NLmutex* mutex);
