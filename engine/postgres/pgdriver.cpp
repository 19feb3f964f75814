/*
 * Maps the engine's storage-driver calls onto one shared server connection, a listener for other
 * programs' changes and a catalog of table descriptions. The constructor checks the connection
 * string, opens the connection and then the listener, and each holds only a weak pointer to the
 * other, so neither keeps the other alive. Opening a table looks it up in the catalog and
 * subscribes the listener to its oid before the table is returned. Creating a table builds CREATE
 * TABLE text from the definition and then makes the catalog forget what it holds. Queries and
 * transactions go straight to the connection.
 */
#include "engine/postgres/pgdriver.h"

#include "engine/postgres/pgquery.h"
#include "engine/postgres/pgtable.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

// Each byte goes through unsigned char, so bytes above 127 reach tolower as non-negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The server's type for a column the engine declares.
std::string serverType(const TableDefinition::Column& column) {
    const ColumnType& type = column.type;
    switch (type.fldType) {
    case fldINT32:
        // Only a declaration that normalizes to SMALLINT keeps the server's two-byte type; every
        // other 32-bit integer becomes integer.
        return normalizedType(column.declared) == "SMALLINT" ? "smallint" : "integer";
    case fldDATE:
        return "date";
    case fldFLOAT:
        return "double precision";
    case fldBCD:
        // units1 and units2 become precision and scale: units1 10 and units2 2 give numeric(10,2).
        return "numeric(" + std::to_string(type.units1) + "," + std::to_string(type.units2) + ")";
    default:
        // Every other field type is stored as text of at most units1 characters: units1 20 gives
        // varchar(20).
        return "varchar(" + std::to_string(type.units1) + ")";
    }
}

} // namespace

PgDriver::PgDriver(const std::string& conninfo, const std::vector<std::string>& contexts) {
    checkConnectString(conninfo);
    connection_ = std::make_shared<PgConnection>(conninfo, contexts);
    // The listener reaches the connection only through a weak pointer, so it owns nothing; once
    // the connection is gone it gets 0 as the process id.
    listener_ = std::make_shared<PgListener>(
        conninfo, [connection = std::weak_ptr<PgConnection>(connection_)] {
            const auto open = connection.lock();
            return open ? open->backendPid() : 0;
        });
    // Posts went unheard while the server was away: once the database's connection is back,
    // so is the listening one, and the views read their tables again.
    connection_->setOnReconnect([listener = std::weak_ptr<PgListener>(listener_)] {
        if (const auto open = listener.lock()) {
            open->reconnectSoon();
        }
    });
}

std::unique_ptr<TableStorage> PgDriver::openTable(const std::string& name, bool readOnly,
                                                  const std::vector<std::string>& contexts) {
    // These context lines go with any error: the table as the engine names it, the server, then
    // the caller's own lines.
    std::vector<std::string> lines = {"Table: " + name + ".DB", connection_->server()};
    lines.insert(lines.end(), contexts.begin(), contexts.end());
    bool kept = false;
    // The catalog sets kept; only when it is true does the table share the catalog, otherwise it
    // gets null.
    std::shared_ptr<const PgTableInfo> info = catalog_->table(*connection_, name, lines, kept);
    if (!info) {
        throw EngineError(DBIERR_NOSUCHTABLE, lines);
    }
    listener_->listen(info->oid, name);
    return std::make_unique<PgTable>(connection_, std::move(info), name, readOnly,
                                     kept ? catalog_ : nullptr);
}

void PgDriver::createTable(const TableDefinition& definition,
                           const std::vector<std::string>& contexts) {
    std::vector<std::string> lines = {"Table: " + definition.name + ".DB", connection_->server()};
    lines.insert(lines.end(), contexts.begin(), contexts.end());
    if (definition.primaryKey.empty()) {
        // The cursors find a server's rows again by their key.
        lines.push_back("A table on a server needs a primary key");
        throw EngineError(DBIERR_QRYUNSUPPORTED, lines);
    }
    // Table and column names are lower-cased before quoting, as namedText does for table names
    // written as files.
    std::string sql = "CREATE TABLE " + pgQuote(lower(definition.name)) + " (";
    for (std::size_t i = 0; i < definition.columns.size(); ++i) {
        const auto& column = definition.columns[i];
        // primaryKey holds column indexes; a key column is made NOT NULL even when the definition
        // allows nulls.
        const bool key = std::find(definition.primaryKey.begin(), definition.primaryKey.end(), i) !=
                         definition.primaryKey.end();
        sql += (i == 0 ? "" : ", ") + pgQuote(lower(column.name)) + " " + serverType(column);
        if (column.notNull || key) {
            sql += " NOT NULL";
        }
    }
    // primaryKey is not empty here, so the clause has at least one column; the final "))" closes
    // it and the column list.
    sql += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < definition.primaryKey.size(); ++i) {
        sql += (i == 0 ? "" : ", ") +
               pgQuote(lower(definition.columns[definition.primaryKey[i]].name));
    }
    connection_->execute(sql + "))", lines);
    // Read with the others at the next open, in place of a check that would find it unknown.
    catalog_->forget();
}

std::unique_ptr<QueryRows> PgDriver::query(const std::string& text,
                                           const std::vector<std::string>& contexts) {
    // Queries share the tables' connection, so runPgQuery sees whether its transaction is open.
    return runPgQuery(*connection_, text, contexts);
}

void PgDriver::beginTransaction() {
    // contexts() names the server, the only context a transaction error carries.
    connection_->beginTransaction(contexts());
}

void PgDriver::commitTransaction() {
    connection_->endTransaction(true, contexts());
}

void PgDriver::rollbackTransaction() {
    connection_->endTransaction(false, contexts());
}

std::unique_ptr<StorageDriver> makePostgresDriver(const std::string& conninfo,
                                                  const std::vector<std::string>& contexts) {
    return std::make_unique<PgDriver>(conninfo, contexts);
}

void checkPostgresConnectString(const std::string& conninfo) {
    checkConnectString(conninfo);
}

} // namespace engine
