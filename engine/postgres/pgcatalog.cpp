#include "engine/postgres/pgcatalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace engine {
namespace {

// The oid of the table named $1 in lower case in the current schema, as unquoted names are folded.
constexpr std::string_view kLowerOid =
    "to_regclass(quote_ident(current_schema()) || '.' || quote_ident(lower($1)))";

// The oid of the table named exactly $1 in the current schema.
constexpr std::string_view kExactOid =
    "to_regclass(quote_ident(current_schema()) || '.' || quote_ident($1))";

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// The stamp of the table whose oid the SQL expression `oid` gives: its name, the row versions of
// its columns' catalog rows, and of its indexes' with their names. A change to any of them (a
// column added, dropped, renamed or retyped, an index made, dropped or renamed, the table renamed)
// makes a new stamp; a table dropped and made again has another oid. Each list is in a fixed
// order, so that the stamp read with the definitions and the one a check computes agree whatever
// plan each gets. The table's own catalog row is left out: a right granted or revoked makes a new
// version of it, and rights are asked for on their own.
// The columns come in their catalog index's order, so that no sort is needed. The indexes' catalog
// is small enough that the planner would rather read all of it than use its index by table (about
// twice the time on a database of a few tables); a condition that holds for every row but weighs
// on each row a full read looks at (the visibility of the table, costed at ten operators) tips
// it to the index.
std::string stampOf(std::string_view oid) {
    return joined({oid,
                   "::regclass::text || '|' || ARRAY(SELECT a.xmin FROM pg_catalog.pg_attribute a "
                   "WHERE a.attrelid = ",
                   oid,
                   " AND a.attnum > 0 ORDER BY a.attnum)::text || '|' || ARRAY(SELECT i.xmin::text "
                   "|| ' ' || i.indexrelid::regclass::text FROM pg_catalog.pg_index i WHERE "
                   "i.indrelid = ",
                   oid,
                   " AND pg_catalog.pg_table_is_visible(i.indrelid) IS NOT NULL ORDER BY "
                   "i.indexrelid)::text"});
}

// The oid that a table name ($1) finds in the current schema: the name in lower case, else the
// first in any letter case.
std::string foundOid() {
    return joined({"coalesce(", kLowerOid,
                   ", (SELECT k.oid FROM pg_catalog.pg_class k JOIN pg_catalog.pg_namespace n "
                   "ON n.oid = k.relnamespace WHERE n.nspname = current_schema() AND "
                   "upper(k.relname) = upper($1) ORDER BY k.relname LIMIT 1))"});
}

// Whether the connection's role may write the table whose oid `oid` gives.
std::string writableOf(std::string_view oid) {
    return joined({"(has_table_privilege(", oid, ", 'INSERT') AND has_table_privilege(", oid,
                   ", 'UPDATE') AND has_table_privilege(", oid, ", 'DELETE'))"});
}

// Every table of the current schema: a line for each table ('T': oid, name, writable, schema,
// stamp), one for each column, one for each plain index (no expression, no predicate), and one
// ('R') with the oid that $1 finds, when it finds a table.
const std::string& readAllStatement() {
    static const std::string text = joined(
        {"WITH t AS (SELECT c.oid, c.relname, ", stampOf("c.oid"), " AS stamp, ",
         writableOf("c.oid"),
         " AS writable FROM pg_catalog.pg_class c WHERE c.relnamespace = (SELECT n.oid FROM "
         "pg_catalog.pg_namespace n WHERE n.nspname = current_schema()) AND "
         "c.relkind IN ('r', 'p')) "
         "SELECT 'R', t.oid::text, '', '', '', '' FROM t WHERE t.oid = ",
         foundOid(),
         " UNION ALL SELECT 'T', t.oid::text, t.relname::text, t.writable::text, "
         "current_schema()::text, t.stamp FROM t "
         "UNION ALL SELECT 'C', a.attrelid::text, a.attname::text, format_type(a.atttypid, "
         "a.atttypmod), a.attnotnull::text, a.attnum::text FROM t JOIN pg_catalog.pg_attribute a "
         "ON a.attrelid = t.oid WHERE a.attnum > 0 AND NOT a.attisdropped "
         "UNION ALL SELECT 'I', i.indrelid::text, ic.relname::text, i.indisprimary::text, "
         "i.indisunique::text, i.indkey::text FROM t JOIN pg_catalog.pg_index i "
         "ON i.indrelid = t.oid JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
         "WHERE i.indpred IS NULL AND i.indexprs IS NULL"});
    return text;
}

// The table's first exchange asks this with it, `found` the oid its name finds now. A table that
// is not the one kept is refused with a cast that cannot succeed, so that the server runs nothing
// after it in the exchange's transaction: a write sent with it never goes through on a table other
// than the one it was made for. The cast's text is not a constant, so that the planner cannot fold
// it in advance.
std::string freshness(std::string_view found) {
    return joined({"SELECT CASE WHEN ", found, " = $2::oid AND ", stampOf("$2::oid"), " = $3 THEN ",
                   writableOf("$2::oid"),
                   "::text ELSE ('table changed at ' || clock_timestamp()::text)::boolean::text "
                   "END"});
}

uint32_t oidOf(std::string_view text) {
    return static_cast<uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10));
}

} // namespace

std::shared_ptr<const PgTableInfo> PgCatalog::table(PgConnection& connection,
                                                    const std::string& name,
                                                    const std::vector<std::string>& contexts,
                                                    bool& kept) {
    std::optional<uint32_t> oid = find(name);
    kept = oid.has_value();
    if (!kept) {
        oid = readAll(connection, name, contexts);
    }
    const auto found = oid ? tables_.find(*oid) : tables_.end();
    if (found == tables_.end()) {
        return nullptr;
    }
    Kept& table = found->second;
    if (!table.described) {
        describePgTable(table.info, table.lines, contexts);
        table.lines.clear();
        table.described = std::make_shared<const PgTableInfo>(table.info);
    }
    return table.described;
}

const std::string& PgCatalog::checkStatement(bool exactName) {
    // A table whose name is the one opened in lower case is found by it alone (given as $1, in
    // the letters that made it): no other can come before it, and should it be renamed or
    // dropped, the name finds another table or none.
    static const std::string exact = freshness(kExactOid);
    static const std::string any = freshness(foundOid());
    return exactName ? exact : any;
}

void PgCatalog::confirm(uint32_t oid, bool writable) {
    const auto found = tables_.find(oid);
    if (found == tables_.end()) {
        return;
    }
    Kept& table = found->second;
    if (table.described && table.described->writable != writable) {
        auto changed = std::make_shared<PgTableInfo>(*table.described);
        changed->writable = writable;
        table.described = std::move(changed);
    } else if (!table.described) {
        table.info.writable = writable;
    }
}

void PgCatalog::forget() {
    tables_.clear();
}

std::optional<uint32_t> PgCatalog::find(const std::string& name) const {
    // As foundOid(): the name in lower case, else the first in the order of the names' bytes
    // that matches in any letter case.
    const auto folded = [](std::string text, bool up) {
        std::transform(text.begin(), text.end(), text.begin(), [up](unsigned char c) {
            return static_cast<char>(up ? std::toupper(c) : std::tolower(c));
        });
        return text;
    };
    const std::string lower = folded(name, false);
    const std::string upper = folded(name, true);
    const Kept* best = nullptr;
    for (const auto& [oid, table] : tables_) {
        if (table.info.name == lower) {
            return oid;
        }
        if (folded(table.info.name, true) == upper &&
            (best == nullptr || table.info.name < best->info.name)) {
            best = &table;
        }
    }
    return best != nullptr ? std::optional(best->info.oid) : std::nullopt;
}

std::optional<uint32_t> PgCatalog::readAll(PgConnection& connection, const std::string& name,
                                           const std::vector<std::string>& contexts) {
    const PgResult result = connection.run(readAllStatement(), {name}, contexts);
    tables_.clear();
    std::optional<uint32_t> found;
    for (int row = 0; row < result.rows(); ++row) {
        const char kind = result.text(row, 0).front();
        const uint32_t oid = oidOf(result.text(row, 1));
        if (kind == 'R') {
            found = oid;
            continue;
        }
        Kept& kept = tables_[oid];
        if (kind == 'T') {
            kept.info.oid = oid;
            kept.info.name = std::string(result.text(row, 2));
            kept.info.writable = result.text(row, 3) == "true";
            kept.info.schema = std::string(result.text(row, 4));
            kept.info.stamp = std::string(result.text(row, 5));
        } else {
            kept.lines.push_back(
                {kind,
                 {std::string(result.text(row, 2)), std::string(result.text(row, 3)),
                  std::string(result.text(row, 4)), std::string(result.text(row, 5))}});
        }
    }
    return found;
}

} // namespace engine
