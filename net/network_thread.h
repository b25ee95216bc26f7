// The network thread of a session: it announces this console's new players,
// reads the console's connection to the host, delivers texts to local
// players and hands ids and answers to the waiting commands; on the host it
// also accepts the other consoles, registers their players, relays texts and
// answers requests. The main thread meets it only through the local-player
// list, the players' queues, the answer queue and the thread flags, all under
// the session mutex.
//
// What the host takes from a console's connection is checked against that
// connection: texts, leaves and requests only for players registered on it,
// announces only up to NET_PLAYERS_PER_CONNECTION players and, apart from
// them, NET_REQUEST_CHANNELS_PER_CONNECTION request channels (and this
// console announces no more than those itself); ids and answers are taken
// only from this console's own session connection, and nothing read there
// is relayed. A connection that breaks, or whose outgoing buffer passes its
// cap because its console stopped reading, is closed with every record it held;
// so is one whose announce or leave finds no memory to be kept, or whose
// announce none for its record: the console would wait for an id that never
// comes, and the next one would go to the wrong player. A console's thread
// takes each id as it reads it, with no memory; its session connection,
// when it finds no memory for its input, is shut so that the host sees the
// end.
// When the table is full, a newcomer takes the place of the oldest connection
// that never had a player and is older than the session's silence limit
// (NET_SILENT_CONNECTION_MS); otherwise it is closed at once.
//
// Between rounds the thread sleeps in a poll of its sockets: it uses no
// processor while nothing happens. Input on any of them, or the main
// thread's WakeNetworkThread, starts the next round; the main thread wakes
// it after every change the thread acts on (a new or given-up player, a
// send, a leave, the stop flag).
#pragma once

#include "net/network_session.h"

// How long a round waits for input at its end: until some comes, or a
// wake-up.
constexpr int NET_ROUND_WAIT_MS = -1;
// Reads per round: the session connection, and each ready peer connection.
constexpr int NET_SESSION_READS_PER_ROUND = 1024;
constexpr int NET_PEER_READS_PER_ROUND = 8;

// Makes the session's wake-up pair, marks the thread running (and not asked
// to stop), makes the thread's records (NetworkThreadBegin), then creates it
// as a joinable thread that goes round with them; EndNetworkThread joins it.
// False, with the flags reset and the pair closed, when no thread could be
// made or there was no memory for its records.
bool StartNetworkThread(NetworkSession* session);
// The thread body: rounds until the stop flag is seen. Returns 0.
int NetworkThreadMain(NetworkSession* session);

// The thread's rounds, driven by a caller (the thread body, tests, fuzzing) ---
struct NetworkThread;
// Null when out of memory or groups.
NetworkThread* NetworkThreadBegin(NetworkSession* session);
// One round; at its end waits at most waitMs for input or a wake-up (-1: as
// long as it takes). False when the thread must end: the stop flag, or a
// listening socket that can no longer accept.
bool NetworkThreadRound(NetworkThread* thread, int waitMs);
// Closes the thread's own connections and frees the peer records, then sets
// the stop flag and clears the running flag as its last touch of the session.
void NetworkThreadEnd(NetworkThread* thread);
// Takes a connected socket as a console's connection, as an accepted one
// would be; when the table already holds MAX_PEER_CONNECTIONS and no silent
// connection gives way, the socket is closed at once (false).
bool NetworkThreadAdoptConnection(NetworkThread* thread, NLsocket socket);
