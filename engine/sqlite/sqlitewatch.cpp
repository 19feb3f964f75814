#include "engine/sqlite/sqlitewatch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine {
namespace {

constexpr std::string_view kJournalSuffix = "-wal";

// A write changes the file or its journal in place (IN_MODIFY); a file put in the table's
// place by a rename is a new table altogether.
constexpr uint32_t kEvents = IN_MODIFY | IN_MOVED_TO;

// The directory and the name of a file, as views into `file` (or of a literal).
std::pair<std::string_view, std::string_view> splitPath(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos) {
        return {".", file};
    }
    return {slash == 0 ? std::string_view("/") : file.substr(0, slash), file.substr(slash + 1)};
}

} // namespace

SqliteChangeWatch::SqliteChangeWatch() {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    pending_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    bool ok = inotify_ >= 0 && pending_ >= 0 && epoll_ >= 0;
    for (const int fd : {inotify_, pending_}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ok = ok && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
    }
    if (!ok) {
        for (int* fd : {&inotify_, &pending_, &epoll_}) {
            if (*fd >= 0) {
                ::close(*fd);
            }
            *fd = -1;
        }
    }
}

SqliteChangeWatch::~SqliteChangeWatch() {
    for (const int fd : {epoll_, pending_, inotify_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void SqliteChangeWatch::watch(const std::string& file, const std::string& table) {
    if (inotify_ < 0) {
        return;
    }
    const auto [directory, name] = splitPath(file);
    // Adding the same directory again answers its watch descriptor again.
    const int wd =
        ::inotify_add_watch(inotify_, std::string(directory).c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) {
        return; // this table's changes go unreported, as for a driver that cannot tell
    }
    Watched& watched = watches_[wd];
    watched.directory = directory;
    std::string upper;
    for (const char c : table) {
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    watched.tables[std::string(name)] = upper;
}

void SqliteChangeWatch::drain(const std::string& ignored) {
    if (inotify_ < 0) {
        return;
    }
    // Nothing here allocates: this runs after every write of this process.
    const auto [ignoredDir, ignoredName] =
        ignored.empty() ? std::pair<std::string_view, std::string_view>() : splitPath(ignored);
    bool kept = false;
    alignas(inotify_event) std::array<char, 4096> buffer; // filled by read() as far as it says
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
        if (got <= 0) {
            break; // EAGAIN: nothing more waits
        }
        // A read takes every whole event that fits: when room for the largest one was left,
        // nothing more was waiting. What arrives later raises the handle again.
        const bool emptied =
            static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= buffer.size();
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* nameStart = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: every table may have changed.
                for (const auto& [wd, watched] : watches_) {
                    for (const auto& [file, table] : watched.tables) {
                        changed_.insert(table);
                    }
                }
                kept = true;
                continue;
            }
            const auto found = watches_.find(event.wd);
            if (found == watches_.end() || event.len == 0) {
                continue;
            }
            std::string_view name(nameStart, strnlen(nameStart, event.len));
            if (name.size() > kJournalSuffix.size() && name.ends_with(kJournalSuffix)) {
                name.remove_suffix(kJournalSuffix.size());
            }
            const auto table = found->second.tables.find(name);
            if (table == found->second.tables.end()) {
                continue;
            }
            if (name == ignoredName && found->second.directory == ignoredDir) {
                continue;
            }
            changed_.insert(table->second);
            kept = true;
        }
        if (emptied) {
            break;
        }
    }
    if (kept) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(pending_, &one, sizeof one);
    }
}

std::vector<TableChange> SqliteChangeWatch::take() {
    drain({});
    uint64_t count = 0;
    if (pending_ >= 0) {
        [[maybe_unused]] const ssize_t read = ::read(pending_, &count, sizeof count);
    }
    std::vector<TableChange> changes;
    for (const std::string& table : changed_) {
        changes.push_back({table, std::nullopt});
    }
    changed_.clear();
    return changes;
}

SqliteChangeWatch::OwnWrite::OwnWrite(SqliteChangeWatch* watch, const std::string& file)
    : watch_(watch), file_(file) {}

SqliteChangeWatch::OwnWrite::~OwnWrite() {
    if (watch_ != nullptr) {
        watch_->drain(file_);
    }
}

} // namespace engine
