// Other programs' posts to a server book, heard on a connection of its own that LISTENs on one
// channel per table opened (pgChannel()); the writers NOTIFY that channel in the transaction of
// their write, with the value of the first primary-key field of the written row as payload (none
// when the write may have moved rows between keys).
//
// The handle is an epoll descriptor over the connection's socket and a timer, so that it stays
// the same descriptor when the connection is made again: a connection that broke is taken out of
// it (no wake-up loop on a dead socket) and the timer wakes the handle to connect again, after 1 s
// and then at longer intervals up to 30 s. Connected again, it reports every table changed, since
// posts may have been missed meanwhile.
//
// The first connection is made while the database opens, which waits for it. Every later one is
// made without blocking: take() starts it and each wake-up of the handle carries it a step further
// (the socket as libpq asks for it, then the LISTEN statements' answer), within the connect
// timeout, so that a server that has gone silent never holds up the program that polls the
// handle.
#pragma once

#include "engine/tablestorage.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine {

// The channel of the table with this oid.
std::string pgChannel(uint32_t oid);

class PgListener {
public:
    // `ownPid` answers the server process of the connection this database writes through, whose
    // notifications are its own posts and are not reported.
    PgListener(std::string conninfo, std::function<int()> ownPid);
    ~PgListener();
    PgListener(const PgListener&) = delete;
    PgListener& operator=(const PgListener&) = delete;

    // Connects on the first call; -1 when the system gave no epoll descriptor.
    int handle();
    // Listens to the table with this oid from now on, reported as `table`: one round trip on the
    // listening connection (when it is there), so that no post after the open goes unheard.
    void listen(uint32_t oid, const std::string& table);
    std::vector<TableChange> take();
    // The server answers again (the database's own connection was made again): a listening
    // connection that was lost is made again at the handle's next wake-up, which comes at once,
    // instead of after its waiting time.
    void reconnectSoon();
    // The round trips this listener waited for (its connects and LISTENs), which the program
    // waits for as it waits for the database's own.
    uint64_t roundTrips() const { return roundTrips_; }

    // A connection is being made again, not yet listening (for tests).
    bool reconnecting() const {
        return state_ == State::Connecting || state_ == State::Subscribing;
    }

private:
    enum class State {
        Disconnected,
        Connecting,  // PQconnectPoll() under way
        Subscribing, // the LISTEN statements sent, their answer awaited
        Listening,
    };

    bool connect();
    void disconnect();
    // Starts making the connection again; false when it failed at once.
    bool startReconnect();
    // Carries a connection being made again a step further: true once it is listening to every
    // channel, false while it is under way or when it failed (then the timer tries again later).
    bool advanceReconnect();
    // The LISTEN statements of every channel not yet sent on this connection, now counted sent.
    std::string unsentListens();
    // Sends them without waiting.
    bool sendListens();
    // Watches the connection's socket for `events`, following libpq to a new socket.
    bool watch(uint32_t events);
    void fail();
    // Wakes the handle after `seconds` to connect again.
    void retryIn(int seconds);
    // Runs LISTEN statements; the notifications that came with the answer are kept for take(),
    // and the timer wakes the handle for them.
    bool listenTo(const std::string& statements);
    // Moves the notifications libpq holds into held_.
    void collect();

    std::string conninfo_;
    std::function<int()> ownPid_;
    PGconn* conn_ = nullptr;
    State state_ = State::Disconnected;
    int watched_ = -1; // the socket in the epoll set
    uint32_t watchedEvents_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::set<std::string> sent_; // channels whose LISTEN went on this connection
    int epoll_ = -1;
    int timer_ = -1;
    int retrySeconds_ = 0;
    bool everConnected_ = false;
    uint64_t roundTrips_ = 0;
    std::map<std::string, std::string> channels_; // channel -> table (upper case)
    std::vector<TableChange> held_;               // read, not yet taken
};

} // namespace engine
