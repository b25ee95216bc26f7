// Socket groups and polling over poll(2), so descriptors of any number work.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "net/nl_internal.h"

namespace nl {

// Called with the library lock held, so no poll can be collecting members while the groups go.
void ReleaseGroups(Library& library) { library.groups.clear(); }

}  // namespace nl

using namespace nl;

namespace {

// A group id is an index into library.groups; an id out of range or naming a freed slot sets
// NL_INVALID_GROUP.
Group* FindGroup(Library& library, NLint group) {
    if (group >= 0 && static_cast<std::size_t>(group) < library.groups.size() && library.groups[group])
        return library.groups[group].get();
    SetError(NL_INVALID_GROUP);
    return nullptr;
}

// The handle is what gets reported to the caller; the shared record keeps the socket's state alive
// for the whole poll even if the socket is closed meanwhile.
struct Member {
    NLsocket handle;
    std::shared_ptr<Socket> socket;
    bool buffered;  // readable from what the library already holds
};

// The members of one poll and their poll entries: on the stack, so that
// the wait that is a session thread's sleep needs no heap, or for a group
// larger than NL_POLL_STACK_SOCKETS in blocks of new (std::nothrow).
class PollTable {
public:
    // Room for `count` members; false (NL_OUT_OF_MEMORY) when there is none.
    bool Reserve(std::size_t count) {
        // Larger groups allocate both arrays; if either allocation fails, the poll fails.
        if (count <= static_cast<std::size_t>(NL_POLL_STACK_SOCKETS)) return true;
        heapMembers_.reset(new (std::nothrow) Member[count]);
        heapEntries_.reset(new (std::nothrow) pollfd[count]);
        members = heapMembers_.get();
        entries = heapEntries_.get();
        if (members && entries) return true;
        SetError(NL_OUT_OF_MEMORY);
        return false;
    }

    Member* members = stackMembers_;
    pollfd* entries = stackEntries_;
    std::size_t count = 0;

private:
    Member stackMembers_[NL_POLL_STACK_SOCKETS];
    pollfd stackEntries_[NL_POLL_STACK_SOCKETS];
    std::unique_ptr<Member[]> heapMembers_;
    std::unique_ptr<pollfd[]> heapEntries_;
};

// The members of the group with their records, or false (error set).
bool CollectMembers(NLint group, PollTable& table) {
    Library& library = State();
    // The library lock is held only while members are collected, not during the wait, so other
    // threads can open, close and regroup sockets while this one sleeps.
    std::lock_guard<std::mutex> guard(library.lock);
    Group* found = FindGroup(library, group);
    if (!found || !table.Reserve(found->sockets.size())) return false;
    // Handles whose record is gone are left out, so table.count can be smaller than the group's
    // size.
    for (NLsocket handle : found->sockets) {
        if (static_cast<std::size_t>(handle) < library.sockets.size() && library.sockets[handle])
            table.members[table.count++] = {handle, library.sockets[handle], false};
    }
    return true;
}

short EventsFor(Member& member, NLenum name) {
    Socket& socket = *member.socket;
    std::lock_guard<std::mutex> guard(socket.lock);
    // NL_ERROR_STATUS asks for no events; poll reports POLLERR, POLLHUP and POLLNVAL on its own.
    short events = name == NL_READ_STATUS ? POLLIN : name == NL_WRITE_STATUS ? POLLOUT : 0;
    // Buffered output leaves whenever the peer has room for it.
    if (HasPendingOutput(socket)) events |= POLLOUT;
    member.buffered = name == NL_READ_STATUS && InputReady(socket);
    return events;
}

bool IsReady(Member& member, short revents, NLenum name) {
    Socket& socket = *member.socket;
    std::lock_guard<std::mutex> guard(socket.lock);
    // A socket that became writable with output queued has it flushed here, during any poll of its
    // group.
    if ((revents & POLLOUT) && HasPendingOutput(socket)) FlushOutput(socket);
    const short broken = POLLERR | POLLHUP | POLLNVAL;
    // A broken or closed connection counts as readable, so that the next read reports its end or
    // error.
    if (name == NL_READ_STATUS) return member.buffered || (revents & (POLLIN | broken));
    // Writable only once all queued output has left; a socket still holding some is not offered
    // for more writes.
    if (name == NL_WRITE_STATUS) return (revents & POLLOUT) && !HasPendingOutput(socket);
    return revents & broken;
}

}  // namespace

NLint nlGroupCreate() {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    std::unique_ptr<Group> made(new (std::nothrow) Group());
    if (!made) {
        SetError(NL_OUT_OF_MEMORY);
        return -1;
    }
    // The lowest freed id is reused before the table grows, so ids stay below NL_MAX_GROUPS.
    for (std::size_t i = 0; i < library.groups.size(); ++i) {
        if (!library.groups[i]) {
            library.groups[i] = std::move(made);
            return static_cast<NLint>(i);
        }
    }
    if (library.groups.size() >= static_cast<std::size_t>(NL_MAX_GROUPS)) {
        SetError(NL_OUT_OF_GROUPS);
        return -1;
    }
    // The table's growth can only throw: the refusal fails the creation.
    try {
        library.groups.push_back(std::move(made));
    } catch (const std::bad_alloc&) {
        SetError(NL_OUT_OF_MEMORY);
        return -1;
    }
    return static_cast<NLint>(library.groups.size() - 1);
}

NLboolean nlGroupDestroy(NLint group) {
    Library& library = State();
    std::lock_guard<std::mutex> guard(library.lock);
    if (!FindGroup(library, group)) return NL_FALSE;
    // The slot is emptied but kept, so nlGroupCreate can hand the id out again.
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
    // Adding a socket that is already a member succeeds without a second entry.
    if (std::find(members.begin(), members.end(), socket) != members.end()) return NL_TRUE;
    if (members.size() >= static_cast<std::size_t>(NL_MAX_GROUP_SOCKETS)) {
        SetError(NL_OUT_OF_GROUP_SOCKETS);
        return NL_FALSE;
    }
    // The member list's growth can only throw: the refusal fails the call.
    try {
        members.push_back(socket);
    } catch (const std::bad_alloc&) {
        SetError(NL_OUT_OF_MEMORY);
        return NL_FALSE;
    }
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
    // A null array is accepted when number is 0: the poll still waits and flushes output but
    // reports no sockets.
    if (!sockets && number > 0) {
        SetError(NL_NULL_POINTER);
        return -1;
    }
    PollTable table;
    if (!CollectMembers(group, table)) return -1;
    // When any member already holds buffered input, the poll does not wait (timeout 0), since the
    // kernel would not report data the library has already read.
    bool buffered = false;
    for (std::size_t i = 0; i < table.count; ++i) {
        Member& member = table.members[i];
        const short events = EventsFor(member, name);
        buffered = buffered || member.buffered;
        table.entries[i] = {member.socket->fd, events, 0};
    }
    int result;
    do result = poll(table.entries, table.count, buffered ? 0 : timeout);
    while (result < 0 && errno == EINTR && timeout < 0);
    if (result < 0 && errno != EINTR) {
        SetSystemError(errno);
        return -1;
    }
    NLint count = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        // When the poll timed out or was interrupted, revents are ignored, and only members with
        // buffered input count as ready.
        const short revents = result > 0 ? table.entries[i].revents : 0;
        // IsReady runs for every member, so output is flushed even for sockets past number; with
        // five ready and number 2, two handles are returned.
        if (IsReady(table.members[i], revents, name) && count < number) sockets[count++] = table.members[i].handle;
    }
    return count;
}
