// The connection that runs local SQL: an in-memory database to which the table files a query
// names are attached, an authorizer that lets a query only read, and the exact arithmetic of
// DECIMAL values (engine/sqlite/sqliteexact.h).
#pragma once

#include "engine/sqlite/sqliteexact.h"
#include "engine/tablestorage.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

class SqliteQueryConnection {
public:
    explicit SqliteQueryConnection(const std::vector<std::string>& contexts);
    SqliteQueryConnection(const SqliteQueryConnection&) = delete;
    SqliteQueryConnection& operator=(const SqliteQueryConnection&) = delete;

    std::unique_ptr<QueryRows> prepare(const std::string& text,
                                       const std::vector<QueryTable>& tables,
                                       const std::vector<std::string>& contexts);

private:
    void attach(const QueryTable& table);
    // The fields of an attached table, or null when it has none of that name.
    const std::vector<Field>* fieldsOf(const std::string& schema, const std::string& table);
    // `text` with each arithmetic expression of its select list over INTEGER and DECIMAL columns
    // and literals computed exactly; the text unchanged when there is none (or the statement is
    // not one the rewrite reads).
    std::string exactText(const std::string& text, const std::vector<QueryTable>& tables);

    Connection db_;
    ExactState exact_;
    bool denied_ = false;            // set by the authorizer when it refuses a part of a statement
    std::set<std::string> attached_; // schema names
    std::map<std::string, std::vector<Field>> fields_; // by "SCHEMA.table", upper case
};

} // namespace engine
