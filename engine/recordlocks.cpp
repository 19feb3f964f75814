/*
 * Turns record identities into lock slots and keeps this process's record locks in a map keyed by
 * record key, each entry holding its owning cursor, its lock space, its slot and the session the
 * slot was taken in. acquire() takes a slot from the space only when no entry already holds that
 * slot; records whose identities hash alike share the slot. release() and releaseAll() unlock a
 * slot only when no other entry holds it. renew() takes a slot again when the space's session
 * differs from the one stamped on the entry.
 */
#include "engine/recordlocks.h"

#include "engine/tablestorage.h"

#include <algorithm>
#include <string>

namespace engine {

int64_t lockSlot(const std::string& identity) {
    // FNV-1a, 64 bits, folded into the slots a lock may take.
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : identity) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // The mask keeps the low 62 bits, so the slot is never negative once cast: it lies between 0
    // and 2^62 − 1.
    return static_cast<int64_t>(hash & ((uint64_t{1} << 62) - 1));
}

RecordLocks::~RecordLocks() {
    for (const auto& [key, held] : held_) {
        if (held.space && !slotShared(held)) {
            held.space->unlock(held.slot);
        }
    }
}

// Entries are compared by address, so the entry itself never counts as another holder.
bool RecordLocks::slotShared(const Held& held) const noexcept {
    for (const auto& [key, other] : held_) {
        if (&other != &held && other.space == held.space && other.slot == held.slot) {
            return true;
        }
    }
    return false;
}

bool RecordLocks::renew(const Held& held, bool* renewed) {
    if (!held.space) {
        return true;
    }
    // An unchanged session means the slot taken then is still held; only a different session needs
    // tryLock.
    if (held.space->session() == held.session) {
        return true;
    }
    if (!held.space->tryLock(held.slot)) {
        return false;
    }
    if (renewed != nullptr) {
        *renewed = true;
    }
    // Every entry of the same slot gets the new stamp, so none of them tries the slot again.
    const uint64_t session = held.space->session();
    for (auto& [key, other] : held_) {
        if (other.space == held.space && other.slot == held.slot) {
            other.session = session;
        }
    }
    return true;
}

bool RecordLocks::acquire(const LockTarget& target, const Cursor* owner, bool* renewed) {
    if (renewed != nullptr) {
        *renewed = false;
    }
    const auto found = held_.find(target.key);
    if (found != held_.end()) {
        // A key held for another cursor fails; the same owner only renews it.
        return found->second.owner == owner && renew(found->second, renewed);
    }
    Held held{owner, target.space, 0, 0};
    if (held.space) {
        held.slot = held.space->slot(target.identity);
        const auto sharing = std::find_if(held_.begin(), held_.end(), [&](const auto& other) {
            return other.second.space == held.space && other.second.slot == held.slot;
        });
        if (sharing != held_.end()) {
            // Another record of this process has the slot already.
            if (!renew(sharing->second, nullptr)) {
                return false;
            }
            // The sharing entry's stamp is current here, having been renewed just above when
            // needed.
            held.session = sharing->second.session;
        } else if (held.space->tryLock(held.slot)) {
            held.session = held.space->session();
        } else {
            return false; // another process holds it
        }
    }
    held_.emplace(target.key, std::move(held));
    return true;
}

bool RecordLocks::holds(const std::string& key, const Cursor* owner) const {
    const auto found = held_.find(key);
    return found != held_.end() && found->second.owner == owner;
}

void RecordLocks::unlockSlot(const Held& held) noexcept {
    // Two records of a table whose identities hash to the same slot share it: the slot stays
    // taken while this process holds either.
    if (held.space && !slotShared(held)) {
        held.space->unlock(held.slot);
    }
}

void RecordLocks::release(const std::string& key) noexcept {
    const auto found = held_.find(key);
    if (found != held_.end()) {
        unlockSlot(found->second);
        held_.erase(found);
    }
}

void RecordLocks::releaseAll(const Cursor* owner) noexcept {
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second.owner == owner) {
            unlockSlot(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace engine
