// A slow network on one machine: a TCP proxy on 127.0.0.1 in front of a server's Unix socket that
// holds back every chunk of bytes for a fixed delay in each direction, in order, so that each
// round trip through it takes twice that delay longer. It also counts the round trips it sees on
// the wire: bytes of a client answered by the server are one, however many parts either came in
// (a client's last words that are never answered, such as its goodbye, are none; nor is what the
// server sends unasked).
//
//   quillpar_delayproxy SOCKET MILLISECONDS_EACH_WAY [--detached]
//
// It listens on an ephemeral port of 127.0.0.1 and prints "port N" once it does. Then it reads
// commands on its standard input, one a line: "trips" answers "trips T connections C" (the round
// trips and the connections accepted so far). It ends when its standard input ends, so that a
// test that goes leaves no proxy behind; with --detached it ignores its standard input and runs
// until it is killed (for scripts, which stop it by its process id). With QUILLPAR_DELAYPROXY_LOG
// set in its environment it writes a line for each round trip on its standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes read from one side, to be written to the other once they are due.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
};

// One direction of a connection: what was read from `from` and not yet written to `to`.
struct Direction {
    std::deque<Chunk> queue;
    bool ended = false;   // `from` has nothing more to send
    bool shut = false;    // the end was passed on to `to`
    bool blocked = false; // `to` takes no more bytes until it is writable again
};

struct Connection {
    Fd client;
    Fd server;
    Direction up;         // client to server
    Direction down;       // server to client
    bool asked = false;   // the client sent bytes that the server has not answered yet
    std::string question; // the start of them, for the log
    bool broken = false;
};

class Proxy {
public:
    Proxy(std::string socketPath, std::chrono::milliseconds delay, bool detached)
        : socketPath_(std::move(socketPath)), delay_(delay), detached_(detached) {}

    // Listens on 127.0.0.1; answers the port, or nothing when the system refused.
    std::optional<int> listen() {
        listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener_.get() < 0) {
            return std::nullopt;
        }
        // Its connections left behind when it ends (closed by it first, so they linger) then let
        // another socket bind the port at once: a test puts a server of its own in its place.
        const int reuse = 1;
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 64) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return std::nullopt;
        }
        nonBlocking(listener_.get());
        return ntohs(address.sin_port);
    }

    // Runs until the standard input ends (or for ever when detached).
    void run() {
        for (;;) {
            pass(Clock::now());
            std::vector<pollfd> fds;
            fds.push_back({detached_ ? -1 : STDIN_FILENO, POLLIN, 0});
            fds.push_back({listener_.get(), POLLIN, 0});
            for (Connection& c : connections_) {
                fds.push_back(watch(c.client.get(), c.up, c.down));
                fds.push_back(watch(c.server.get(), c.down, c.up));
            }
            const std::optional<Clock::time_point> next = nextDue();
            timespec wait{};
            timespec* timeout = nullptr;
            if (next) {
                const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                wait.tv_sec = static_cast<time_t>(ns / 1000000000);
                wait.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &wait;
            }
            if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) {
                return;
            }
            const Clock::time_point now = Clock::now();
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !command()) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                accept();
            }
            std::size_t i = 2;
            for (Connection& c : connections_) {
                if (i + 1 >= fds.size()) {
                    break; // accepted during this round
                }
                serve(c, c.up, c.client.get(), fds[i].revents, now, true);
                serve(c, c.down, c.server.get(), fds[i + 1].revents, now, false);
                c.up.blocked = c.up.blocked && (fds[i + 1].revents & POLLOUT) == 0;
                c.down.blocked = c.down.blocked && (fds[i].revents & POLLOUT) == 0;
                i += 2;
            }
            connections_.remove_if(
                [](const Connection& c) { return c.broken || (c.up.shut && c.down.shut); });
        }
    }

private:
    // What to wait for on `fd`, which reads `in` and writes `out`; nothing at all (not even its
    // hang-up, which would wake the poll at once again) when it is neither read nor blocked.
    static pollfd watch(int fd, const Direction& in, const Direction& out) {
        const auto events =
            static_cast<short>((in.ended ? 0 : POLLIN) | (out.blocked ? POLLOUT : 0));
        return {events == 0 ? -1 : fd, events, 0};
    }

    std::optional<Clock::time_point> nextDue() const {
        std::optional<Clock::time_point> next;
        for (const Connection& c : connections_) {
            for (const Direction* d : {&c.up, &c.down}) {
                if (!d->queue.empty() && !d->blocked) {
                    next = std::min(next.value_or(d->queue.front().due), d->queue.front().due);
                }
            }
        }
        return next;
    }

    // Answers a command of the standard input; false when it ended.
    bool command() {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            return n < 0 && errno == EINTR;
        }
        input_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
            const std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (line == "trips") {
                std::printf("trips %llu connections %llu\n",
                            static_cast<unsigned long long>(trips_),
                            static_cast<unsigned long long>(accepted_));
            } else {
                std::printf("unknown command: %s\n", line.c_str());
            }
            std::fflush(stdout);
        }
        return true;
    }

    void accept() {
        for (;;) {
            Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client.get() < 0) {
                return;
            }
            const int on = 1;
            ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (server.get() < 0 || socketPath_.size() >= sizeof address.sun_path) {
                continue; // the client sees its connection closed
            }
            std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
            if (::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
                0) {
                continue;
            }
            nonBlocking(server.get());
            ++accepted_;
            Connection& c = connections_.emplace_back();
            c.client = std::move(client);
            c.server = std::move(server);
        }
    }

    // Reads what `from` has into `d`, held back for the delay.
    void serve(Connection& c, Direction& d, int from, short revents, Clock::time_point now,
               bool fromClient) {
        if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0 || d.ended) {
            return;
        }
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            d.ended = true; // the end travels behind the bytes before it, delayed as they are
            d.queue.push_back({now + delay_, {}, 0});
            return;
        }
        if (fromClient && !c.asked) {
            c.asked = true;
            c.question.assign(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 160)));
        } else if (!fromClient && c.asked) {
            c.asked = false;
            ++trips_;
            if (log_ != nullptr) {
                logTrip(c);
            }
        }
        d.queue.push_back({now + delay_, std::string(buffer, static_cast<std::size_t>(n)), 0});
    }

    // One line for a round trip: the connection and the printable text of what began it (the
    // statements, mostly), to find where a start's trips go.
    void logTrip(const Connection& c) {
        std::string text;
        for (const char ch : c.question) {
            text += ch >= ' ' && ch <= '~' ? ch : '.';
        }
        std::fprintf(log_, "%llu connection %d: %s\n", static_cast<unsigned long long>(trips_),
                     c.client.get(), text.c_str());
        std::fflush(log_);
    }

    // Writes every chunk that is due.
    void pass(Clock::time_point now) {
        for (Connection& c : connections_) {
            deliver(c, c.up, c.server.get(), now);
            deliver(c, c.down, c.client.get(), now);
        }
    }

    static void deliver(Connection& c, Direction& d, int to, Clock::time_point now) {
        while (!d.queue.empty() && !d.blocked && d.queue.front().due <= now) {
            Chunk& chunk = d.queue.front();
            if (chunk.bytes.empty()) {
                // The other side's end: passed on, and the connection is done once both are.
                ::shutdown(to, SHUT_WR);
                d.shut = true;
                d.queue.pop_front();
                continue;
            }
            const ssize_t n = ::send(to, chunk.bytes.data() + chunk.written,
                                     chunk.bytes.size() - chunk.written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.blocked = true;
                } else if (errno != EINTR) {
                    c.broken = true;
                    return;
                }
                continue;
            }
            chunk.written += static_cast<std::size_t>(n);
            if (chunk.written == chunk.bytes.size()) {
                d.queue.pop_front();
            }
        }
    }

    std::string socketPath_;
    std::chrono::milliseconds delay_;
    bool detached_;
    Fd listener_;
    std::list<Connection> connections_;
    std::string input_;
    std::FILE* log_ = std::getenv("QUILLPAR_DELAYPROXY_LOG") != nullptr ? stderr : nullptr;
    unsigned long long trips_ = 0;
    unsigned long long accepted_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--detached") != 0)) {
        std::fprintf(stderr,
                     "usage: quillpar_delayproxy SOCKET MILLISECONDS_EACH_WAY [--detached]\n");
        return 2;
    }
    char* end = nullptr;
    const long delay = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || delay < 0 || delay > 60000) {
        std::fprintf(stderr, "quillpar_delayproxy: not a delay in milliseconds: %s\n", argv[2]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    Proxy proxy(argv[1], std::chrono::milliseconds(delay), argc == 4);
    const std::optional<int> port = proxy.listen();
    if (!port) {
        std::fprintf(stderr, "quillpar_delayproxy: cannot listen on 127.0.0.1: %s\n",
                     std::strerror(errno));
        return 1;
    }
    std::printf("port %d\n", *port);
    std::fflush(stdout);
    proxy.run();
    return 0;
}
