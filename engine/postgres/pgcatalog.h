// The table definitions of a server book, kept by its database: every table of the connection's
// schema is read in one statement when the first is needed, and from then on an open answers from
// them without asking the server. Whether the table a name finds is still the one kept (the same
// oid and catalog stamp), and what the user may do with it now, is asked with the table's first
// exchange with the server (checkStatement()). A table that changed, or one not kept, has the
// definitions read again.
#pragma once

#include "engine/postgres/pgconnection.h"
#include "engine/postgres/pgtable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class PgCatalog {
public:
    // The definition of table `name` (any letter case) of the current schema, with the rights the
    // connection's role had on it when it was read or last checked; nothing when there is none.
    // `kept` tells that it was answered from the definitions kept, without asking the server: the
    // table's first exchange then checks it. Throws EngineError(DBIERR_CORRUPT) for a table the
    // engine cannot use, and the connection's errors.
    std::shared_ptr<const PgTableInfo> table(PgConnection& connection, const std::string& name,
                                             const std::vector<std::string>& contexts, bool& kept);
    // Whether the table that name $1 finds is still the one kept (oid $2, stamp $3): one row
    // telling whether the role may write it now, or refused by the server when the name finds
    // another table or none, or its definition changed, so that nothing sent after it in the
    // same transaction runs. `exactName`: the kept table's name is the name opened in lower case,
    // and $1 is that name as the table has it.
    static const std::string& checkStatement(bool exactName);
    // A check found the table with this oid as kept, and the role's rights on it now.
    void confirm(uint32_t oid, bool writable);
    // Lets go of every definition: the next table() reads them all again.
    void forget();

private:
    struct Kept {
        PgTableInfo info; // without `table` until described
        std::vector<PgCatalogLine> lines;
        // The definition once described, shared by the opens (replaced, not changed, when the
        // rights found change).
        std::shared_ptr<const PgTableInfo> described;
    };
    // Reads every table of the schema in place of those kept; answers the oid `name` finds.
    std::optional<uint32_t> readAll(PgConnection& connection, const std::string& name,
                                    const std::vector<std::string>& contexts);
    // The kept table that `name` finds as the server would find it; nothing when none is kept.
    std::optional<uint32_t> find(const std::string& name) const;

    std::unordered_map<uint32_t, Kept> tables_; // by oid
};

} // namespace engine
