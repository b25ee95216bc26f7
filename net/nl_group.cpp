// Socket groups and polling over poll(2), so descriptors of any number work.
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "net/nl_internal.h"

namespace nl {

void ReleaseGroups(Library& library) { library.groups.clear(); }

}  // namespace nl

using namespace nl;

namespace {

Group* FindGroup(Library& library, NLint group) {
    if (group >= 0 && static_cast<std::size_t>(group) < library.groups.size() && library.groups[group])
        return library.groups[group].get();
    SetError(NL_INVALID_GROUP);
    return nullptr;
}

struct Member {
    NLsocket handle;
    std::shared_ptr<Socket> socket;
    bool buffered;  // readable from what the library already holds
};

// The members of the group with their records, or false (error set).
bool CollectMembers(NLint group, std::vector<Member>& members) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    Group* found = FindGroup(library, group);
    if (!found) return false;
    members.clear();
    for (NLsocket handle : found->sockets) {
        if (static_cast<std::size_t>(handle) < library.sockets.size() && library.sockets[handle])
            members.push_back({handle, library.sockets[handle], false});
    }
    return true;
}

short EventsFor(Member& member, NLenum name) {
    Socket& socket = *member.socket;
    std::lock_guard<std::mutex> guard(socket.lock);
    short events = name == NL_READ_STATUS ? POLLIN : name == NL_WRITE_STATUS ? POLLOUT : 0;
    // Buffered output leaves whenever the peer has room for it.
    if (HasPendingOutput(socket)) events |= POLLOUT;
    member.buffered = name == NL_READ_STATUS && InputReady(socket);
    return events;
}

bool IsReady(Member& member, short revents, NLenum name) {
    Socket& socket = *member.socket;
    std::lock_guard<std::mutex> guard(socket.lock);
    if ((revents & POLLOUT) && HasPendingOutput(socket)) FlushOutput(socket);
    const short broken = POLLERR | POLLHUP | POLLNVAL;
    if (name == NL_READ_STATUS) return member.buffered || (revents & (POLLIN | broken));
    if (name == NL_WRITE_STATUS) return (revents & POLLOUT) && !HasPendingOutput(socket);
    return revents & broken;
}

}  // namespace

NLint nlGroupCreate() {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    for (std::size_t i = 0; i < library.groups.size(); ++i) {
        if (!library.groups[i]) {
            library.groups[i].reset(new Group());
            return static_cast<NLint>(i);
        }
    }
    if (library.groups.size() >= static_cast<std::size_t>(NL_MAX_GROUPS)) {
        SetError(NL_OUT_OF_GROUPS);
        return -1;
    }
    library.groups.emplace_back(new Group());
    return static_cast<NLint>(library.groups.size() - 1);
}

NLboolean nlGroupDestroy(NLint group) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (!FindGroup(library, group)) return NL_FALSE;
    library.groups[group].reset();
    return NL_TRUE;
}

NLboolean nlGroupAddSocket(NLint group, NLsocket socket) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    Group* found = FindGroup(library, group);
    if (!found) return NL_FALSE;
    if (socket < 0 || static_cast<std::size_t>(socket) >= library.sockets.size() || !library.sockets[socket]) {
        SetError(NL_INVALID_SOCKET);
        return NL_FALSE;
    }
    auto& members = found->sockets;
    if (std::find(members.begin(), members.end(), socket) != members.end()) return NL_TRUE;
    if (members.size() >= static_cast<std::size_t>(NL_MAX_GROUP_SOCKETS)) {
        SetError(NL_OUT_OF_GROUP_SOCKETS);
        return NL_FALSE;
    }
    members.push_back(socket);
    return NL_TRUE;
}

NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    Group* found = FindGroup(library, group);
    if (!found) return NL_FALSE;
    auto& members = found->sockets;
    auto at = std::find(members.begin(), members.end(), socket);
    if (at == members.end()) {
        SetError(NL_INVALID_SOCKET);
        return NL_FALSE;
    }
    members.erase(at);
    return NL_TRUE;
}

NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout) {
    if (name != NL_READ_STATUS && name != NL_WRITE_STATUS && name != NL_ERROR_STATUS) {
        SetError(NL_INVALID_ENUM);
        return -1;
    }
    if (!sockets && number > 0) {
        SetError(NL_NULL_POINTER);
        return -1;
    }
    thread_local std::vector<Member> members;
    thread_local std::vector<pollfd> entries;
    if (!CollectMembers(group, members)) return -1;
    entries.clear();
    bool buffered = false;
    for (Member& member : members) {
        const short events = EventsFor(member, name);
        buffered = buffered || member.buffered;
        entries.push_back({member.socket->fd, events, 0});
    }
    int result;
    do result = poll(entries.data(), entries.size(), buffered ? 0 : timeout);
    while (result < 0 && errno == EINTR && timeout < 0);
    if (result < 0 && errno != EINTR) {
        SetSystemError(errno);
        members.clear();
        return -1;
    }
    NLint count = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const short revents = result > 0 ? entries[i].revents : 0;
        if (IsReady(members[i], revents, name) && count < number) sockets[count++] = members[i].handle;
    }
    members.clear();  // the records go with the poll
    return count;
}
