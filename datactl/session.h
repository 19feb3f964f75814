// The framework's use of the engine: the engine is brought up when the first dataset opens and
// shut down when the last one closes; each database name is opened once and its handle shared by
// every dataset on it.
//
// The session also hears of other programs' posts to the database: the engine's change handle
// sits in a socket notifier of this thread's event loop, and when it wakes the session takes the
// changes and tells the views listening (each table view while it is open).
#pragma once

#include "store/dbi.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace datactl {

// A table that another program changed: its name in upper case ("RESULTS") and, when the engine
// can tell, the value of the first primary-key field of every record that changed.
struct TableChange {
    QString table;
    std::optional<int> key;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    class ChangeListener {
    public:
        // Never throws: a listener reports its own failures.
        virtual void TableChanged(const TableChange& change) noexcept = 0;

    protected:
        ~ChangeListener() = default;
    };

    // The open database of that name, opening it (and starting the engine) on first use.
    static std::shared_ptr<Session> acquire(const QString& databaseName);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    hDBIDb handle() const { return db_; }
    const QString& databaseName() const { return name_; }

    // Listeners are told in the order they were added; one may add or remove listeners (itself
    // too) while it is told.
    void addChangeListener(ChangeListener* listener);
    void removeChangeListener(ChangeListener* listener);
    // Takes the changes that arrived and tells the listeners; what the event loop runs when the
    // engine's handle wakes. Never throws.
    void deliverChanges() noexcept;

    struct Engine;
    // Only acquire() makes sessions.
    class Key {
        friend class Session;
        Key() = default;
    };
    Session(Key, QString name, std::shared_ptr<Engine> engine, hDBIDb db);

private:
    QString name_;
    std::shared_ptr<Engine> engine_;
    hDBIDb db_ = nullptr;
    std::vector<ChangeListener*> listeners_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace datactl
