// DownloadFile: one file from a web server into a local file, over a plain
// TCP connection with a single HTTP/1.0 GET. It runs on the calling thread
// and blocks until the transfer ends; it has nothing to do with network
// sessions and leaves a running one as it was (its socket alone blocks, and
// its use of the network library is counted like any other).
//
// The request is, byte for byte:
//   "GET " path " HTTP/1.0\r\nHost:" server "\r\nAccept: */*\r\n"
//   "User-Agent: Morvane game\r\n\r\n"
// A server name or path holding CR, LF or NUL is refused before anything is
// sent, so no text can add lines to the request.
//
// The body goes to a temporary file beside the local file and replaces it
// (an existing file whose name differs only in letter case is the one
// replaced) only when the whole reply was a 2xx reply (net/http_reply.h), the
// server closed the connection in order, and every write, the flush and the
// close of the file succeeded. On any failure the local file is left as it
// was and the temporary file is removed. The temporary file is
// "<local file>.download-<process id>-<n>"; one left by a process that has
// ended (killed during its download) is removed by the next download of the
// same file, and so is one that bears this process's own id while it makes
// no other download (the console gives a program the same id at every
// start). No redirects are followed, no chunked bodies are read, and there
// is no TLS.
//
// Nothing throws: a download that finds no memory (for the request, the
// server's address, the socket or the reply's header) fails as any other,
// with NO_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine_string.h"

// The longest waits and the largest reply a download accepts. Tests lower
// them; the download uses HTTP_DEFAULT_LIMITS.
struct HttpLimits {
    int connectTimeoutMs;
    int silenceTimeoutMs;   // no byte from the server for this long ends the download
    int totalTimeoutMs;     // the whole download, from the connect to the server's close
    std::size_t headerCap;  // header bytes, its empty line included
    uint64_t bodyCap;
};

// A console on a slow wireless link reaches a server within seconds; a
// server silent for half a minute is gone. Half an hour brings even a body
// at its cap at under 40 KB a second, while a server that drips a byte now
// and then cannot hold the console (and its main thread) for days. Headers
// are a few hundred bytes. The console has 64 MB of memory and a small
// card: no file it can use is larger.
constexpr HttpLimits HTTP_DEFAULT_LIMITS = {10 * 1000, 30 * 1000, 30 * 60 * 1000, 64 * 1024, 64ull * 1024 * 1024};

// Bytes asked of each read, as the console's download read them.
constexpr int HTTP_READ_BLOCK = 4095;

enum class HttpOutcome {
    STORED,            // the local file now holds the body
    BAD_REQUEST,       // CR, LF or NUL in the server name or path
    NO_NETWORK,        // the network library did not start
    UNRESOLVED,        // the server name has no address
    CONNECT_FAILED,    // refused or unreachable
    TIMED_OUT,         // no connection, silence or the whole download longer than the limits
    FILE_NOT_CREATED,  // no temporary file could be made beside the local file
    SEND_FAILED,
    CONNECTION_BROKEN,  // reset, or any other read error
    BAD_REPLY,          // the reply failed its checks (net/http_reply.h)
    WRITE_FAILED,       // a write, the flush, the close or the replacing failed
    NO_MEMORY,          // no memory for the request, the socket or the reply's header
};

// 1.0 when the file was downloaded and stored, else 0.0. The port is
// truncated toward zero and taken modulo 65536. Texts holding a NUL are
// refused.
double DownloadFile(const EngineString& server, const EngineString& path, double port, const EngineString& localFile);
bool HttpGetToFile(const char* server, const char* path, int port, const char* localFile);
// The download with its outcome, within the given limits.
HttpOutcome HttpDownload(const char* server, const char* path, int port, const char* localFile,
                         const HttpLimits& limits);
