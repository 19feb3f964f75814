#include "engine/postgres/pgcatalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace engine {
namespace {

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// The oid of the table named `name` (an SQL text expression) exactly in the current schema.
std::string exactOid(std::string_view name) {
    return joined({"to_regclass(quote_ident(current_schema()) || '.' || quote_ident(", name, "))"});
}

// The oid that a table name finds in the current schema: the name in lower case, as unquoted
// names are folded, else the first in any letter case.
std::string foundOid(std::string_view name) {
    return joined({"coalesce(to_regclass(quote_ident(current_schema()) || '.' || "
                   "quote_ident(lower(",
                   name,
                   "))), (SELECT k.oid FROM pg_catalog.pg_class k JOIN pg_catalog.pg_namespace n "
                   "ON n.oid = k.relnamespace WHERE n.nspname = current_schema() AND "
                   "upper(k.relname) = upper(",
                   name, ") ORDER BY k.relname LIMIT 1))"});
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
         foundOid("$1"),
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

// Whether the table a name finds now is still the one kept: the name is parameter $`first`, the
// kept oid and stamp the two after it. The role's right to write the table when it is, else a
// failure with a cast that cannot succeed, so that the server runs nothing after it in the
// statement's transaction: a write sent with it never goes through on a table other than the one it
// was made for. The cast's text is not a constant, so that the planner cannot fold it in advance.
// `exactName`: the name finds the table by itself (see checkStatement()).
std::string freshness(bool exactName, std::size_t first) {
    // Appended, not "$" + ...: GCC 12 at -O3 reads a false overlap into the concatenation.
    const auto placeholder = [](std::size_t number) {
        std::string text(1, '$');
        text += std::to_string(number);
        return text;
    };
    const std::string name = placeholder(first);
    const std::string oid = placeholder(first + 1) + "::oid";
    const std::string stamp = placeholder(first + 2);
    return joined({"CASE WHEN ", exactName ? exactOid(name) : foundOid(name), " = ", oid, " AND ",
                   stampOf(oid), " = ", stamp, " THEN ", writableOf(oid),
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
    static const std::string exact = "SELECT " + freshness(true, 1);
    static const std::string any = "SELECT " + freshness(false, 1);
    return exactName ? exact : any;
}

std::string PgCatalog::gated(bool exactName, std::size_t parameters, std::string_view read,
                             std::string_view comment) {
    std::vector<std::string>& starts = gates_[exactName ? 1 : 0];
    if (starts.size() <= parameters) {
        starts.resize(parameters + 1);
    }
    std::string& start = starts[parameters];
    if (start.empty()) {
        // The check as a one-row sub-select the page joins to: run first and once, before the
        // read (which refers to nothing of it); OFFSET 0 keeps the planner from folding it into
        // the join, where it would be computed for every row.
        start = joined({"SELECT q.*, g.w FROM (SELECT ", freshness(exactName, parameters + 1),
                        " AS w OFFSET 0) g LEFT JOIN LATERAL ("});
    }
    return joined({start, read, ") q ON TRUE", comment});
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
