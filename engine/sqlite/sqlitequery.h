// The connection that runs local SQL: an in-memory database to which the table files a query
// names are attached, an authorizer that lets a query only read, and the exact arithmetic of
// DECIMAL values (engine/sqlite/sqliteexact.h).
//
// A statement once prepared is kept for the next query of the same form: the same text, with
// the whole numbers compared after its FROM (GOLFER = 17) bound as parameters, so that a query
// asked again for another golfer costs a rebind and its steps, not a parse, a rewrite and a
// prepare. A table file that is replaced (another file under the name) is attached anew, and
// the statements that read it are prepared again.
#pragma once

#include "engine/sqlite/sqliteexact.h"
#include "engine/tablestorage.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct HeldQuery;

class SqliteQueryConnection {
public:
    explicit SqliteQueryConnection(const std::vector<std::string>& contexts);
    SqliteQueryConnection(const SqliteQueryConnection&) = delete;
    SqliteQueryConnection& operator=(const SqliteQueryConnection&) = delete;

    std::unique_ptr<QueryRows> prepare(const std::string& text,
                                       const std::vector<QueryTable>& tables,
                                       const std::vector<std::string>& contexts);

    // How many prepared statements are kept at most.
    static constexpr std::size_t kHeldQueries = 32;

private:
    // Attaches the table file, or attaches it again when the file under its name is another one
    // than the attached, forgetting what was read of the old one.
    void attach(const QueryTable& table);
    // Lets go of the fields read of a schema and of the statements that read it.
    void forget(const std::string& schema);
    // The fields of an attached table, or null when it has none of that name.
    const std::vector<Field>* fieldsOf(const std::string& schema, const std::string& table);
    // `text` with each arithmetic expression of its select list over INTEGER and DECIMAL columns
    // and literals computed exactly; the text unchanged when there is none (or the statement is
    // not one the rewrite reads).
    std::string exactText(const std::string& text, const std::vector<QueryTable>& tables);

    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId&) const = default;
    };

    Connection db_;
    ExactState exact_;
    bool denied_ = false; // set by the authorizer when it refuses a part of a statement
    std::map<std::string, FileId> attached_;           // by schema name
    std::map<std::string, std::vector<Field>> fields_; // by "SCHEMA.table", upper case
    // Prepared statements by the text with its parameters; each knows the schemas it reads.
    std::map<std::string, std::shared_ptr<HeldQuery>> held_;
    std::uint64_t uses_ = 0; // a clock for letting go of the least recently used statement
};

} // namespace engine
