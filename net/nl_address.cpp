// Addresses: IPv4 host and port, name lookup and this machine's interfaces.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "net/nl_internal.h"

using namespace nl;

namespace {

using NameCall = int (*)(int, sockaddr*, socklen_t*);

// The socket's own address (getsockname) or its peer's (getpeername).
NLboolean SocketAddress(NLsocket handle, NLaddress* address, NameCall call) {
    // A null output pointer fails before the handle is looked up; an unknown handle fails in
    // FindSocket, which sets the error itself.
    if (!address) {
        SetError(NL_NULL_POINTER);
        return NL_FALSE;
    }
    auto socket = FindSocket(handle);
    if (!socket) return NL_FALSE;
    sockaddr_in found = {};
    socklen_t size = sizeof found;
    // Any failure of the name call, such as asking for the peer of an unconnected socket, sets
    // NL_SYSTEM_ERROR with errno.
    if (call(socket->fd, reinterpret_cast<sockaddr*>(&found), &size) != 0) {
        SetSystemError(errno);
        return NL_FALSE;
    }
    if (found.sin_family != AF_INET) {
        SetError(NL_BAD_ADDR);
        return NL_FALSE;
    }
    // Bound to every address: this machine is reached on its loopback.
    address->host = found.sin_addr.s_addr == htonl(INADDR_ANY) ? htonl(INADDR_LOOPBACK) : found.sin_addr.s_addr;
    // The port is stored in host byte order while host stays in network order; a socket bound to
    // port 8000 gives port 8000 here.
    address->port = ntohs(found.sin_port);
    address->valid = NL_TRUE;
    return NL_TRUE;
}

}  // namespace

NLboolean nlGetLocalAddr(NLsocket handle, NLaddress* address) { return SocketAddress(handle, address, getsockname); }
NLboolean nlGetRemoteAddr(NLsocket handle, NLaddress* address) { return SocketAddress(handle, address, getpeername); }

NLaddress* nlGetAllLocalAddr(NLint* count) {
    // Trivially destructible: a thread's first call registers no destructor,
    // which the C library could only do with memory of its own.
    thread_local NLaddress addresses[NL_MAX_LOCAL_ADDRESSES];
    NLint found = 0;
    // Zeroed first so that the getifaddrs failure and the case with no IPv4 interface both leave a
    // count of 0.
    if (count) *count = 0;
    if (!count) {
        SetError(NL_NULL_POINTER);
        return nullptr;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        SetSystemError(errno);
        return nullptr;
    }
    // Entries without an address or of another family (IPv6, link layer) are skipped, so the count
    // can be 0 even when getifaddrs succeeds.
    for (ifaddrs* entry = list; entry && found < NL_MAX_LOCAL_ADDRESSES; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses[found++] = {in->sin_addr.s_addr, 0, NL_TRUE};
    }
    freeifaddrs(list);
    *count = found;
    // With no IPv4 interface the answer is null with count 0 and no error set, the same shape as a
    // failure.
    return found == 0 ? nullptr : addresses;
}

NLboolean nlGetAddrFromName(const NLchar* name, NLaddress* address) {
    if (!name || !address) {
        SetError(NL_NULL_POINTER);
        return NL_FALSE;
    }
    // Marked invalid first, so that a failed lookup leaves an address flagged as unusable.
    address->valid = NL_FALSE;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name, nullptr, &hints, &found);
    // Only EAI_MEMORY maps to NL_OUT_OF_MEMORY; every other resolver failure, an unknown name
    // included, is NL_BAD_ADDR.
    if (result != 0 || !found) {
        SetError(result == EAI_MEMORY ? NL_OUT_OF_MEMORY : NL_BAD_ADDR);
        return NL_FALSE;
    }
    // Only the first address of the lookup is taken; the port is left at 0 for nlSetAddrPort.
    address->host = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    address->port = 0;
    address->valid = NL_TRUE;
    freeaddrinfo(found);
    return NL_TRUE;
}

NLboolean nlSetAddrPort(NLaddress* address, NLushort port) {
    if (!address) {
        SetError(NL_NULL_POINTER);
        return NL_FALSE;
    }
    // The port is taken in host order, and valid is left as it was.
    address->port = port;
    return NL_TRUE;
}

NLushort nlGetPortFromAddr(const NLaddress* address) {
    if (!address) {
        SetError(NL_NULL_POINTER);
        return 0;
    }
    // A null address also answers 0, so only nlGetError tells that apart from a real port 0.
    return address->port;
}

NLchar* nlAddrToString(const NLaddress* address, NLchar* string) {
    if (!address || !string) {
        SetError(NL_NULL_POINTER);
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address->host);
    std::snprintf(string, NL_ADDRESS_STRING_SIZE, "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3],
                  static_cast<unsigned>(address->port));
    return string;
}
