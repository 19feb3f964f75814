// The framework's use of the engine: the engine is brought up when the first dataset opens and
// shut down when the last one closes; each database name is opened once and its handle shared by
// every dataset on it.
#pragma once

#include "store/dbi.h"

#include <QString>

#include <memory>

namespace datactl {

class Session {
public:
    // The open database of that name, opening it (and starting the engine) on first use.
    static std::shared_ptr<Session> acquire(const QString& databaseName);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    hDBIDb handle() const { return db_; }
    const QString& databaseName() const { return name_; }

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
};

} // namespace datactl
