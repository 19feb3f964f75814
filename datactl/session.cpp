#include "datactl/session.h"

#include "datactl/engineerror.h"

#include <QAbstractEventDispatcher>

#include <map>

namespace datactl {

// Holds the engine up while any database is open.
//
// A run of Next or Prior keeps the engine's read of the table open from one move to the next.
// When this thread's event loop is about to wait for input the user action is over, and the
// engine ends every such read: other programs' posts become visible and the table's journal can
// be checkpointed while the program waits.
struct Session::Engine {
    Engine() {
        checkEngine(DbiInit(nullptr));
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                    [] { DbiIdle(); }); // a C call: nothing can be thrown here
        }
    }
    ~Engine() {
        QObject::disconnect(idle);
        DbiExit();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    QMetaObject::Connection idle;
};

namespace {

// The engine is one per process behind its C interface, and so is the set of databases open on
// it; this registry mirrors that and owns nothing (the datasets own their sessions).
struct Registry {
    std::weak_ptr<Session::Engine> engine;
    std::map<QString, std::weak_ptr<Session>> databases;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

Session::Session(Key, QString name, std::shared_ptr<Engine> engine, hDBIDb db)
    : name_(std::move(name)), engine_(std::move(engine)), db_(db) {}

Session::~Session() {
    if (db_ != nullptr) {
        DbiCloseDatabase(&db_);
    }
    // engine_ goes after the database: the last session shuts the engine down.
}

std::shared_ptr<Session> Session::acquire(const QString& databaseName) {
    Registry& reg = registry();
    const QString key = databaseName.toUpper();
    if (auto it = reg.databases.find(key); it != reg.databases.end()) {
        if (auto open = it->second.lock()) {
            return open;
        }
    }
    std::shared_ptr<Engine> engine = reg.engine.lock();
    if (!engine) {
        engine = std::make_shared<Engine>();
        reg.engine = engine;
    }
    hDBIDb db = nullptr;
    const QByteArray name = databaseName.toUtf8();
    checkEngine(DbiOpenDatabase(name.constData(), nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                nullptr, nullptr, &db));
    auto session = std::make_shared<Session>(Key{}, databaseName, std::move(engine), db);
    reg.databases[key] = session;
    return session;
}

} // namespace datactl
