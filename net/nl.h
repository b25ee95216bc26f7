// The network library layer: the calls of the HawkNL library that the engine
// was written against, with its semantics, over POSIX sockets (IPv4, TCP).
//
// A socket handle is the socket's descriptor. Every call reports failure by
// its result (NL_FALSE, NL_INVALID or -1) and leaves the reason for nlGetError,
// which is kept per thread. Nothing throws: a call that finds no memory fails
// with NL_OUT_OF_MEMORY and leaves what it was given as it was, so the same
// call can be made again. Sockets are non-blocking unless NL_BLOCKING_IO is
// enabled when they are opened; each socket keeps the mode it was opened
// with until nlSetSocketOpt changes that socket's own, so a blocking download
// never makes a session's sockets block.
//
// NL_RELIABLE_PACKETS sockets carry packets over TCP in the library's own
// framing, so that consoles built on the original library can talk to ours:
// the bytes 'N' 'L', the data length as a 16-bit big-endian number, then the
// data. One read returns one whole packet or nothing; one write sends one whole
// packet (header and data in one send) or nothing. What the kernel cannot take
// at once is kept in the socket's outgoing buffer, up to NL_MAX_PENDING_OUTPUT
// bytes, and sent by later calls on the socket (read, write, close, or a poll
// of a group that holds it); a write that would pass that cap fails. A write
// whose rest finds no memory in that buffer fails (NL_OUT_OF_MEMORY); when
// the kernel had already taken the start of its packet, the connection is
// shut, so that the peer meets its end rather than a packet cut short.
//
// nlInit and nlShutdown are counted: the library shuts down (closing every
// socket left open and every group) only when the last user has shut it down.
#pragma once

#include <pthread.h>

typedef int NLint;
typedef unsigned int NLuint;
typedef unsigned int NLenum;
typedef int NLsocket;
typedef unsigned char NLboolean;
typedef unsigned char NLubyte;
typedef unsigned short NLushort;
typedef char NLchar;
typedef void NLvoid;

constexpr NLboolean NL_TRUE = 1;
constexpr NLboolean NL_FALSE = 0;
constexpr NLsocket NL_INVALID = -1;

// Networks (nlSelectNetwork): only IP.
constexpr NLenum NL_IP = 3;
// Connection types (nlOpen): a plain TCP byte stream, and TCP carrying packets.
constexpr NLenum NL_RELIABLE = 1;
constexpr NLenum NL_RELIABLE_PACKETS = 2;
// Switches (nlEnable, nlDisable, nlGetBoolean).
constexpr NLenum NL_BLOCKING_IO = 0x40;
constexpr NLenum NL_SOCKET_STATS = 0x41;
// Hints (nlHint): the listen backlog, and how long nlConnect waits (ms).
constexpr NLenum NL_LISTEN_BACKLOG = 0x50;
constexpr NLenum NL_CONNECT_TIMEOUT = 0x51;
// Options of one socket only (nlSetSocketOpt), beside NL_BLOCKING_IO and
// NL_CONNECT_TIMEOUT: how long a blocking read or write waits for the peer.
constexpr NLenum NL_IO_TIMEOUT = 0x52;
// What nlPollGroup looks for.
constexpr NLenum NL_READ_STATUS = 0x60;
constexpr NLenum NL_WRITE_STATUS = 0x61;
constexpr NLenum NL_ERROR_STATUS = 0x62;

// Errors (nlGetError).
constexpr NLenum NL_NO_ERROR = 0x000;
constexpr NLenum NL_NO_NETWORK = 0x101;       // not initialised or no network selected
constexpr NLenum NL_OUT_OF_MEMORY = 0x102;
constexpr NLenum NL_INVALID_ENUM = 0x103;
constexpr NLenum NL_INVALID_SOCKET = 0x104;
constexpr NLenum NL_INVALID_PORT = 0x105;
constexpr NLenum NL_SYSTEM_ERROR = 0x106;     // nlGetSystemError has the errno
constexpr NLenum NL_SOCK_DISCONNECT = 0x107;  // the connection broke (reset)
constexpr NLenum NL_NOT_LISTEN = 0x108;
constexpr NLenum NL_CON_REFUSED = 0x109;
constexpr NLenum NL_NO_PENDING = 0x10A;       // no connection waiting to be accepted
constexpr NLenum NL_BAD_ADDR = 0x10B;
constexpr NLenum NL_MESSAGE_END = 0x10C;      // the peer closed the connection
constexpr NLenum NL_NULL_POINTER = 0x10D;
constexpr NLenum NL_INVALID_GROUP = 0x10E;
constexpr NLenum NL_OUT_OF_GROUPS = 0x10F;
constexpr NLenum NL_OUT_OF_GROUP_SOCKETS = 0x110;
constexpr NLenum NL_BUFFER_SIZE = 0x111;      // a packet larger than the read buffer, or a full outgoing buffer
constexpr NLenum NL_PACKET_SIZE = 0x112;      // a packet longer than the framing can carry
constexpr NLenum NL_PACKET_SYNC = 0x116;      // a packet without the frame id, skipped
constexpr NLenum NL_TIMED_OUT = 0x118;

constexpr NLint NL_MAX_PACKET_LENGTH = 65535;
constexpr NLint NL_MAX_PENDING_OUTPUT = 256 * 1024;
constexpr NLint NL_MAX_GROUPS = 128;
constexpr NLint NL_MAX_GROUP_SOCKETS = 4096;
constexpr NLint NL_DEFAULT_CONNECT_TIMEOUT_MS = 2500;
constexpr NLint NL_ADDRESS_STRING_SIZE = 24;  // "255.255.255.255:65535" and its NUL
// Groups of up to this many sockets are polled without heap memory.
constexpr NLint NL_POLL_STACK_SOCKETS = 128;
// The most addresses nlGetAllLocalAddr answers: more than a 4096-byte list of
// them, at 10 bytes or more each, can show.
constexpr NLint NL_MAX_LOCAL_ADDRESSES = 512;

struct NLaddress {
    NLuint host;  // network byte order
    NLushort port;
    NLboolean valid;
};

struct NLmutex {
    pthread_mutex_t mutex;
    NLboolean valid;
};

struct NLcond {
    pthread_cond_t cond;
    NLboolean valid;
};

typedef void* (*NLThreadFunc)(void* data);
struct NLthreadID {
    pthread_t thread;
    NLboolean valid;  // NL_FALSE when the thread could not be made
};

// The library ------------------------------------------------------------
NLboolean nlInit();
void nlShutdown();
NLboolean nlSelectNetwork(NLenum network);
NLboolean nlEnable(NLenum name);
NLboolean nlDisable(NLenum name);
NLboolean nlGetBoolean(NLenum name);
NLboolean nlHint(NLenum name, NLint value);
NLenum nlGetError();        // the calling thread's last error
NLint nlGetSystemError();   // its errno, for NL_SYSTEM_ERROR

// Sockets ------------------------------------------------------------------
// Bound to every local address at the port (0: any free port).
NLsocket nlOpen(NLushort port, NLenum type);
NLboolean nlListen(NLsocket socket);
// NL_INVALID with NL_NO_PENDING when no connection waits.
NLsocket nlAcceptConnection(NLsocket socket);
// Waits at most the NL_CONNECT_TIMEOUT hint (NL_TIMED_OUT) for the connection.
NLboolean nlConnect(NLsocket socket, const NLaddress* address);
// Sends what the outgoing buffer still holds, as far as the kernel takes it.
NLboolean nlClose(NLsocket socket);
// Bytes read (one packet on a packet socket), 0 when nothing is there, -1 on
// an error: NL_MESSAGE_END once the peer closed and everything before that
// was read, NL_SOCK_DISCONNECT on a broken connection, NL_BUFFER_SIZE for a
// packet longer than nbytes and NL_PACKET_SYNC for one with a bad frame id
// (both skipped whole; the next read goes on with the packet after it).
NLint nlRead(NLsocket socket, NLvoid* buffer, NLint nbytes);
// Bytes written (on a packet socket all of them, or -1), 0 when a stream
// socket can take nothing now, -1 on an error.
NLint nlWrite(NLsocket socket, const NLvoid* buffer, NLint nbytes);
// One socket's own option; the library's switches and hints, and so every
// other socket, stay as they are:
//   NL_BLOCKING_IO      NL_TRUE: its reads, writes and accepts wait; NL_FALSE: they never do
//   NL_CONNECT_TIMEOUT  how long nlConnect on it waits (ms); -1: the library's hint
//   NL_IO_TIMEOUT       how long a blocking read or write on it waits for the
//                       peer (ms) before it fails with NL_TIMED_OUT; -1 (as
//                       opened): for ever
NLboolean nlSetSocketOpt(NLsocket socket, NLenum name, NLint arg);

// Addresses ----------------------------------------------------------------
// The socket's own address; a socket bound to every address answers the
// loopback address (this machine) with its port.
NLboolean nlGetLocalAddr(NLsocket socket, NLaddress* address);
// The address of a connected socket's peer; NL_BAD_ADDR for a peer that is
// not on IPv4 (one end of nlOpenPair).
NLboolean nlGetRemoteAddr(NLsocket socket, NLaddress* address);
// The IPv4 addresses of this machine's interfaces, port 0, in the system's
// order (the first NL_MAX_LOCAL_ADDRESSES of them); the array belongs to the
// library until the thread's next call. Null with a count of 0 when there
// are none, or on failure (error set).
NLaddress* nlGetAllLocalAddr(NLint* count);
NLboolean nlGetAddrFromName(const NLchar* name, NLaddress* address);
NLboolean nlSetAddrPort(NLaddress* address, NLushort port);
NLushort nlGetPortFromAddr(const NLaddress* address);
// "a.b.c.d:port" into string (NL_ADDRESS_STRING_SIZE bytes); returns string.
NLchar* nlAddrToString(const NLaddress* address, NLchar* string);

// Socket groups --------------------------------------------------------------
NLint nlGroupCreate();  // the group's id, or -1
NLboolean nlGroupDestroy(NLint group);
NLboolean nlGroupAddSocket(NLint group, NLsocket socket);
NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket);
// Waits at most timeout ms (0: none, -1: for ever) until a socket of the group
// is ready as asked, fills `sockets` with at most `number` of the ready ones
// and returns how many it put there, or -1. A packet socket whose buffered
// input already holds a packet or its end counts as readable. A group of
// more than NL_POLL_STACK_SOCKETS sockets needs memory for its poll.
NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout);

// Threads, error-checking mutexes and conditions ----------------------------
// A joinable thread must be joined with nlThreadJoin; a detached one ends
// alone.
NLthreadID nlThreadCreate(NLThreadFunc function, void* data, NLboolean joinable);
NLboolean nlThreadJoin(NLthreadID thread, void** status);
// Locking one twice from a thread fails instead of hanging it.
NLboolean nlMutexInit(NLmutex* mutex);
NLboolean nlMutexLock(NLmutex* mutex);
NLboolean nlMutexUnlock(NLmutex* mutex);
NLboolean nlMutexDestroy(NLmutex* mutex);
// Condition variables on the monotonic clock. The timed wait releases the
// locked mutex while it waits at most timeout ms (0: not at all, -1: for
// ever) and holds it again when it returns; NL_FALSE when the time ran out.
NLboolean nlCondInit(NLcond* cond);
NLboolean nlCondTimedWait(NLcond* cond, NLmutex* mutex, NLint timeout);
NLboolean nlCondBroadcast(NLcond* cond);
NLboolean nlCondDestroy(NLcond* cond);

// Socket pairs ---------------------------------------------------------------
// Two connected sockets of the type inside this process (a Unix socket pair):
// a thread asleep in nlPollGroup is woken through one end in its group, and
// tests and fuzzing drive what runs over sockets without a network.
NLboolean nlOpenPair(NLenum type, NLsocket pair[2]);
