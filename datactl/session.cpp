#include "datactl/session.h"

#include "datactl/engineerror.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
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
    : name_(std::move(name)), engine_(std::move(engine)), db_(db) {
    int32_t handle = -1;
    // An engine that cannot tell (or an older one without the call) leaves the views to Refresh.
    if (QCoreApplication::instance() != nullptr &&
        DbiGetChangeHandle(db_, &handle) == DBIERR_NONE && handle >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            // Alive while the listeners run: one may close the last view on
            // the database. The notifier then goes once its signal is over.
            const std::shared_ptr<Session> self = shared_from_this();
            deliverChanges();
            if (self.use_count() == 1) {
                notifier_->setEnabled(false);
                notifier_.release()->deleteLater();
            }
        });
    }
}

Session::~Session() {
    notifier_.reset(); // before the database, whose engine handle it watches
    if (db_ != nullptr) {
        DbiCloseDatabase(&db_);
    }
    // engine_ goes after the database: the last session shuts the engine down.
}

void Session::addChangeListener(ChangeListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void Session::removeChangeListener(ChangeListener* listener) {
    std::erase(listeners_, listener);
}

void Session::deliverChanges() noexcept {
    std::vector<TableChange> changes;
    std::array<CHGDesc, 16> descs{};
    for (;;) {
        uint16_t count = 0;
        if (DbiGetChanges(db_, static_cast<uint16_t>(descs.size()), descs.data(), &count) !=
            DBIERR_NONE) {
            break; // nothing to tell; the next wake-up tries again
        }
        for (uint16_t i = 0; i < count; ++i) {
            const CHGDesc& desc = descs.at(i);
            TableChange change{QString::fromUtf8(desc.szTableName,
                                                 static_cast<qsizetype>(qstrnlen(
                                                     desc.szTableName, sizeof desc.szTableName))),
                               std::nullopt};
            if (desc.bKeyKnown != 0) {
                change.key = desc.iKey;
            }
            changes.push_back(std::move(change));
        }
        if (count < descs.size()) {
            break;
        }
    }
    for (const TableChange& change : changes) {
        const std::vector<ChangeListener*> snapshot = listeners_;
        for (ChangeListener* listener : snapshot) {
            if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
                listener->TableChanged(change);
            }
        }
    }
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
