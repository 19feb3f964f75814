#include "engine/postgres/pglisten.h"

#include "engine/postgres/pgconnection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace engine {
namespace {

constexpr int kConnectTimeout = 5; // seconds

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return text;
}

std::string listenStatement(const std::string& channel) {
    return "LISTEN " + pgQuote(channel);
}

constexpr itimerspec kDisarmed{};

} // namespace

std::string pgChannel(uint32_t oid) {
    return "quillpar." + std::to_string(oid);
}

PgListener::PgListener(std::string conninfo, std::function<int()> ownPid)
    : conninfo_(std::move(conninfo)), ownPid_(std::move(ownPid)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = timer_;
    if (epoll_ >= 0 && (timer_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &event) != 0)) {
        ::close(epoll_);
        epoll_ = -1;
    }
}

PgListener::~PgListener() {
    disconnect();
    for (const int fd : {epoll_, timer_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void PgListener::retryIn(int seconds) {
    itimerspec when{};
    when.it_value.tv_sec = seconds;
    when.it_value.tv_nsec = seconds == 0 ? 1 : 0;
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

int PgListener::handle() {
    if (epoll_ >= 0 && conn_ == nullptr && !everConnected_) {
        connect();
    }
    return epoll_;
}

bool PgListener::connect() {
    const std::array<const char*, 4> keywords = {"connect_timeout", "fallback_application_name",
                                                 "dbname", nullptr};
    const std::string timeout = std::to_string(kConnectTimeout);
    const std::array<const char*, 4> values = {timeout.c_str(), "quillpar", conninfo_.c_str(),
                                               nullptr};
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    ignoreNotices(conn_);
    roundTrips_ += pgConnectTrips(conn_);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK || !watch(EPOLLIN)) {
        disconnect();
        return false;
    }
    everConnected_ = true;
    state_ = State::Listening;
    const std::string statements = unsentListens();
    return statements.empty() || listenTo(statements);
}

bool PgListener::watch(uint32_t events) {
    const int socket = PQsocket(conn_);
    if (socket < 0) {
        return false;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = socket;
    watchedEvents_ = events;
    if (socket == watched_) {
        return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket, &event) == 0;
    }
    if (watched_ >= 0) {
        // libpq went on to another address on a new socket; the old one may be closed already.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watched_, nullptr);
        watched_ = -1;
    }
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event) != 0) {
        return false;
    }
    watched_ = socket;
    return true;
}

void PgListener::disconnect() {
    if (watched_ >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watched_, nullptr);
        watched_ = -1;
    }
    if (conn_ != nullptr) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    state_ = State::Disconnected;
    sent_.clear();
}

void PgListener::fail() {
    disconnect();
    retrySeconds_ = std::clamp(retrySeconds_ * 2, 1, 30);
    retryIn(retrySeconds_);
}

bool PgListener::listenTo(const std::string& statements) {
    PGresult* result = PQexec(conn_, statements.c_str());
    ++roundTrips_;
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        // The connection broke meanwhile: the timer makes it again, with every channel.
        disconnect();
        retrySeconds_ = 1;
        retryIn(retrySeconds_);
        return false;
    }
    // Notifications read with the answer no longer wake the socket: the timer does, at once.
    collect();
    if (!held_.empty()) {
        retryIn(0);
    }
    return true;
}

bool PgListener::startReconnect() {
    const std::array<const char*, 3> keywords = {"fallback_application_name", "dbname", nullptr};
    const std::array<const char*, 3> values = {"quillpar", conninfo_.c_str(), nullptr};
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) {
        return false;
    }
    ignoreNotices(conn_);
    state_ = State::Connecting;
    // libpq's own connect timeout holds only for a connection made in one call: this one's is
    // the timer, which take() finds expired.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeout);
    retryIn(kConnectTimeout);
    // A connection just started waits to write first.
    return watch(EPOLLOUT);
}

std::string PgListener::unsentListens() {
    std::string statements;
    for (const auto& [channel, table] : channels_) {
        if (sent_.insert(channel).second) {
            statements += listenStatement(channel) + ";";
        }
    }
    return statements;
}

bool PgListener::sendListens() {
    const std::string statements = unsentListens();
    if (statements.empty()) {
        return true;
    }
    state_ = State::Subscribing;
    return PQsendQuery(conn_, statements.c_str()) == 1 && PQflush(conn_) == 0 && watch(EPOLLIN);
}

bool PgListener::advanceReconnect() {
    if (std::chrono::steady_clock::now() >= deadline_) {
        fail(); // the server did not answer in time
        return false;
    }
    if (state_ == State::Connecting) {
        // libpq takes the next step only once the socket is ready as it asked; the handle may
        // have woken for the timer or a caller may ask without a wake-up.
        pollfd ready{watched_, static_cast<short>(watchedEvents_ == EPOLLIN ? POLLIN : POLLOUT), 0};
        if (::poll(&ready, 1, 0) != 1) {
            return false;
        }
        switch (PQconnectPoll(conn_)) {
        case PGRES_POLLING_READING:
            if (!watch(EPOLLIN)) {
                fail();
            }
            return false;
        case PGRES_POLLING_WRITING:
            if (!watch(EPOLLOUT)) {
                fail();
            }
            return false;
        case PGRES_POLLING_OK:
            break;
        default:
            fail();
            return false;
        }
        if (!sendListens()) {
            fail();
            return false;
        }
        if (state_ == State::Connecting) {
            state_ = State::Listening; // nothing to listen to yet
            return true;
        }
        return false; // the answer wakes the socket
    }
    // Subscribing: read what came, without waiting for what did not.
    if (PQconsumeInput(conn_) == 0) {
        fail();
        return false;
    }
    while (PQisBusy(conn_) == 0) {
        PGresult* result = PQgetResult(conn_);
        if (result == nullptr) {
            // Every statement answered; a table opened meanwhile has its own LISTEN to come.
            state_ = State::Listening;
            if (!sendListens()) {
                fail();
                return false;
            }
            return state_ == State::Listening;
        }
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            fail();
            return false;
        }
    }
    return false;
}

void PgListener::collect() {
    const int own = ownPid_ ? ownPid_() : 0;
    while (PGnotify* notify = PQnotifies(conn_)) {
        const auto channel = channels_.find(notify->relname);
        if (channel != channels_.end() && notify->be_pid != own) {
            TableChange change{channel->second, std::nullopt};
            const char* payload = notify->extra != nullptr ? notify->extra : "";
            const char* end = payload + std::strlen(payload);
            int32_t key = 0;
            const auto [stop, error] = std::from_chars(payload, end, key);
            if (*payload != '\0' && error == std::errc() && stop == end) {
                change.key = key;
            }
            held_.push_back(std::move(change));
        }
        PQfreemem(notify);
    }
}

void PgListener::listen(uint32_t oid, const std::string& table) {
    const std::string channel = pgChannel(oid);
    const bool known = channels_.count(channel) != 0;
    channels_[channel] = upper(table);
    if (!known && state_ == State::Listening) {
        sent_.insert(channel);
        listenTo(listenStatement(channel)); // a connection made later listens to every channel
    }
}

void PgListener::reconnectSoon() {
    if (reconnecting()) {
        return; // under way already, and woken by its socket
    }
    if (conn_ != nullptr && (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK)) {
        disconnect(); // lost too, though its socket's end was not read yet
    }
    if (conn_ != nullptr) {
        // Notifications read with the input no longer wake the socket: the timer does.
        collect();
        if (!held_.empty()) {
            retryIn(0);
        }
        return;
    }
    if (everConnected_ && epoll_ >= 0) {
        retrySeconds_ = 0;
        retryIn(0);
    }
}

std::vector<TableChange> PgListener::take() {
    std::vector<TableChange> changes;
    uint64_t expired = 0;
    [[maybe_unused]] const ssize_t read = ::read(timer_, &expired, sizeof expired);
    if (conn_ == nullptr) {
        if (!everConnected_ || epoll_ < 0 || expired == 0) {
            return changes;
        }
        if (!startReconnect()) {
            fail();
        }
        // The socket wakes the handle for each further step.
        return changes;
    }
    if (reconnecting()) {
        if (!advanceReconnect()) {
            return changes;
        }
        retrySeconds_ = 0;
        ::timerfd_settime(timer_, 0, &kDisarmed, nullptr); // no deadline any more
        // Made again after a break: whatever was posted meanwhile went unheard.
        for (const auto& [channel, table] : channels_) {
            changes.push_back({table, std::nullopt});
        }
    } else if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
        // The server went away: out of the handle until the timer's take() connects again.
        disconnect();
        retrySeconds_ = 1;
        retryIn(retrySeconds_);
        return changes;
    }
    collect();
    changes.insert(changes.end(), held_.begin(), held_.end());
    held_.clear();
    return changes;
}

} // namespace engine
