// The network commands of programs: host or join a session, create local
// players, send and receive texts, let players leave, ask the host for the
// number, ids and names of the players, and list this machine's addresses.
//
// They run on the main thread and work on networkSession (without one they
// fail as below). Numbers are doubles; a number given as text is read with
// StringToNumber and truncated toward zero, so an empty or non-numeric text
// counts as 0. No command raises a run-time error: failures come back as 0,
// "-1", an empty text, "0" or "NO_DATA". Waits for the host (ids, answers) end
// after the session's wait budget. A command that finds no memory fails the
// same way (hosting and joining as a refused connection, the address list
// empty); only a text it hands back ends the program without memory, as every
// text does.
#pragma once

#include <cstdint>

#include "core/engine_string.h"
#include "net/network_session.h"

// The sender of the message ReceiveMessage last returned (0 until then).
extern int32_t lastMessageSender;

// Sessions -------------------------------------------------------------------
// A port text of 0 or below, or one that is 0 modulo 65536, means 26000.
// 1.0 once the network thread has taken the host's own connection to
// itself, over which the host's players get their ids (within the wait
// budget); 0.0, with nothing left open, when it could not.
double HostSession(const EngineString& port);
// An empty host name is this machine. 1.0 when the host answered.
double JoinSession(const EngineString& host, const EngineString& port);
EngineString ListLocalAddresses();  // "a.b.c.d:0|..."; ends the session

// Players and texts ------------------------------------------------------------
// The new player's id from the host, or "-1". Names are cut to 127 characters.
EngineString CreateLocalPlayer(const EngineString& name);
// The oldest text for that local player, or an empty text.
EngineString ReceiveMessage(const EngineString& playerId);
EngineString LastMessageSender();
double SendPlayerLeave(const EngineString& playerId);  // 1.0 always
// `to` 0 (or not a number) is every player. Texts are cut to 1024 bytes.
double SendTextMessage(const EngineString& from, const EngineString& to, const EngineString& text);

// Requests to the host ---------------------------------------------------------
double RequestPlayerCount();                               // 0 without an answer
EngineString RequestPlayerId(double n);                    // "0" without one
EngineString RequestPlayerName(const EngineString& playerId);  // "NO_DATA" without one

// Shared by the commands ---------------------------------------------------------
int SessionPortFromText(const EngineString& port);
// Stops the thread, closes the sockets, frees every player record, resets the
// ids and restarts the network library. False when the thread did not stop
// within the wait budget (the session is then left as it was).
bool EndSession();
// The id of the player last appended to the local players, once it has one;
// -1 (the player marked dropped) when none came within the wait budget.
int WaitForPlayerId();
// Sends the request as this console's request channel (made at the first
// request) and copies the first answer of the same type over it: 1, or 0.
int SendRequestAndWait(NetworkSession* session, NetMessage& request);
