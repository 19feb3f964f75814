// The table definitions of a server book, kept by its database: every table of the connection's
// schema is read in one statement when the first is needed, and from then on an open asks the
// server only whether the table its name finds is still the one kept (the same oid and catalog
// stamp) and what the user may do with it, in one small statement. A table that changed, or one
// not kept, has the definitions read again.
#pragma once

#include "engine/postgres/pgconnection.h"
#include "engine/postgres/pgtable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class PgCatalog {
public:
    // The definition of table `name` (any letter case) of the current schema as the server has
    // it now, with the rights the connection's role has on it now; nothing when there is none.
    // Throws EngineError(DBIERR_CORRUPT) for a table the engine cannot use, and the connection's
    // errors.
    std::optional<PgTableInfo> table(PgConnection& connection, const std::string& name,
                                     const std::vector<std::string>& contexts);
    // Lets go of every definition: the next table() reads them all again.
    void forget();

private:
    struct Kept {
        PgTableInfo info; // without `table` until described
        std::vector<PgCatalogLine> lines;
        bool described = false;
    };
    // Reads every table of the schema in place of those kept; answers the oid `name` finds.
    std::optional<uint32_t> readAll(PgConnection& connection, const std::string& name,
                                    const std::vector<std::string>& contexts);

    bool read_ = false;
    std::unordered_map<uint32_t, Kept> tables_; // by oid
};

} // namespace engine
