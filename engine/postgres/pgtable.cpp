// The statements of a table cursor on a PostgreSQL server. Columns are named by field number; the
// texts are built here and nowhere else, and each is prepared once per connection.
#include "engine/postgres/pgtable.h"

#include "engine/postgres/pgcatalog.h"
#include "engine/postgres/pglisten.h"
#include "engine/recordlocks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <type_traits>

namespace engine {
namespace {

// Rows a keyset page reads at first (a screenful or more), at most when a run of moves goes on,
// and at most kept at once.
constexpr std::size_t kFirstPage = 64;
// Each extension of a run doubles the page from 64, so a long run of moves reads 64, 128, 256, 512
// and then 1024 rows at a time.
constexpr std::size_t kLongestPage = 1024;
// When an extension takes the page past 4096 rows, fetch drops rows from the end the scan is
// moving away from.
constexpr std::size_t kMostRowsKept = 4096;

// "$3, $4" for `count` parameters from `param` on, which moves past them.
std::string placeholders(int& param, std::size_t count) {
    // Returns the list in parentheses: from param 3 with count 2 it gives "($3, $4)" and leaves
    // param at 5. A count of 0 gives "()" and leaves param as it was.
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "$" : ", $") + std::to_string(param++);
    }
    return text + ")";
}

// Gives the SQL operator for a start's op. LessEqual, and any value the switch does not list,
// gives " <= ".
const char* comparison(ScanStart::Op op) {
    switch (op) {
    case ScanStart::Greater:
        return " > ";
    case ScanStart::GreaterEqual:
        return " >= ";
    case ScanStart::Less:
        return " < ";
    case ScanStart::LessEqual:
        break;
    }
    return " <= ";
}

// The leading key.size() values of `row` compared with `key`.
int comparePrefix(const std::vector<Value>& row, const std::vector<Value>& key) {
    // Only as many values as both vectors hold are compared. A row shorter than the key that
    // agrees on all of its values counts as equal, and an empty key compares equal to every row.
    for (std::size_t i = 0; i < key.size() && i < row.size(); ++i) {
        if (const int c = compareValues(row[i], key[i]); c != 0) {
            return c;
        }
    }
    return 0;
}

// Whether a row's key stands on the start's side. For key {5} with Greater, row {5, 2} gives c = 0
// and fails, while row {6} passes. With GreaterEqual, row {5, 2} passes.
bool satisfies(const std::vector<Value>& row, const ScanStart& start) {
    const int c = comparePrefix(row, start.key);
    switch (start.op) {
    case ScanStart::Greater:
        return c > 0;
    case ScanStart::GreaterEqual:
        return c >= 0;
    case ScanStart::Less:
        return c < 0;
    case ScanStart::LessEqual:
        break;
    }
    return c <= 0;
}

// Compares two vectors of values for lookups, where a blank matches only a blank, unlike
// compareValues.
bool sameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A pair that differs, or in which either value is blank, settles the answer at once: it
        // counts as the same only when both values are blank.
        if (compareValues(a[i], b[i]) != 0 || a[i].index() == 0 || b[i].index() == 0) {
            return a[i].index() == 0 && b[i].index() == 0;
        }
    }
    return true;
}

// Both starts must be present, so an absent edge never matches, not even an absent start. A page
// fetched with no start is known at that end only through its complete flag.
bool sameStart(const std::optional<ScanStart>& edge, const std::optional<ScanStart>& start) {
    return edge && start && edge->op == start->op && edge->key == start->key;
}

// Two absent bounds are the same; one absent and one present are not. Otherwise both inclusiveness
// and the key values must be equal.
bool sameBound(const std::optional<KeyBound>& a, const std::optional<KeyBound>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->inclusive == b->inclusive && a->key == b->key;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The engine's type text for a column type the catalog describes, or nothing for one it does not
// know.
std::optional<std::string> engineType(std::string_view type) {
    // Maps the server's catalog type text to the engine's type text, which describePgTable then
    // parses. Any type not listed gives nothing, and describePgTable reports the table as corrupt.
    if (type == "integer") {
        return "INTEGER";
    }
    if (type == "smallint") {
        return "SMALLINT";
    }
    if (type == "date") {
        return "DATE";
    }
    if (type == "double precision") {
        return "FLOAT";
    }
    for (const auto& [server, engine] :
         {std::pair{"character varying(", "VARCHAR("}, std::pair{"character(", "CHAR("},
          std::pair{"numeric(", "DECIMAL("}}) {
        if (startsWith(type, server)) {
            // Keeps the tail after the server's prefix, so "character varying(20)" becomes
            // "VARCHAR(20)" and "numeric(10,2)" becomes "DECIMAL(10,2)".
            return engine + std::string(type.substr(std::string_view(server).size()));
        }
    }
    return std::nullopt;
}

// `text` with every byte but letters, digits and a few marks as %XX: it cannot end a comment,
// and different texts stay different.
std::string commentSafe(std::string_view text) {
    constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789_,| ";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string safe;
    for (const char c : text) {
        if (kPlain.find(c) != std::string_view::npos) {
            safe += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            // The high four bits, then the low four, each as one hex digit.
            safe += {'%', kHex[byte >> 4U], kHex[byte & 15U]};
        }
    }
    return safe;
}

} // namespace

// Builds the table's fields, indexes and statement texts from catalog lines. A 'C' line gives a
// column as name, server type, not-null flag and attribute number. An 'I' line gives an index as
// name, primary flag, a further flag and a list of attribute numbers. Lines of any other kind are
// skipped. Throws DBIERR_CORRUPT for an unknown column type or when no primary index survives.
void describePgTable(PgTableInfo& info, const std::vector<PgCatalogLine>& lines,
                     const std::vector<std::string>& contexts) {
    // Lines are gathered first and ordered afterwards, so the catalog may list columns and indexes
    // in any order.
    std::vector<std::pair<long, Field>> columns;
    std::vector<std::pair<bool, StoredIndex>> indexes;
    std::vector<std::vector<long>> indexColumns;
    for (const PgCatalogLine& line : lines) {
        const auto& [first, second, third, fourth] = line.text;
        if (line.kind == 'C') {
            Field field;
            field.name = first;
            const std::optional<std::string> type = engineType(second);
            // A type that engineType does not know, or whose engine text fails to parse, is
            // refused with the field's name and server type put first in the error's context.
            std::optional<ColumnType> parsed = type ? parseColumnType(*type) : std::nullopt;
            if (!parsed) {
                std::vector<std::string> context = contexts;
                context.insert(context.begin(), "Field: " + field.name + " " + second);
                throw EngineError(DBIERR_CORRUPT, context);
            }
            field.declared = *type;
            field.type = *parsed;
            field.required = third == "true";
            // strtol gives 0 for text that holds no number.
            columns.emplace_back(std::strtol(fourth.c_str(), nullptr, 10), field);
        } else if (line.kind == 'I') {
            // The primary index goes by the name the file driver gives it.
            const bool primary = second == "true";
            StoredIndex index{primary ? "PRIMARY" : first, primary, third == "true", {}};
            std::vector<long> numbers;
            const char* pos = fourth.c_str();
            char* end = nullptr;
            // strtol skips the spaces between numbers, and end == pos means nothing more was read,
            // which ends the loop. So "2 1" gives {2, 1}.
            for (long n = std::strtol(pos, &end, 10); end != pos; n = std::strtol(pos, &end, 10)) {
                numbers.push_back(n);
                pos = end;
            }
            indexes.emplace_back(index.primary, std::move(index));
            indexColumns.push_back(std::move(numbers));
        }
    }
    info.table = {};
    // Fields take the server's attribute order, so field k's attribute number is numbers[k].
    std::sort(columns.begin(), columns.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<long> numbers;
    for (auto& [number, field] : columns) {
        numbers.push_back(number);
        info.table.fields.push_back(std::move(field));
    }
    // Index columns by attribute number to field positions; the primary index first.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (indexes[i].first != (pass == 0)) {
                continue;
            }
            StoredIndex index = indexes[i].second;
            // An index is kept only if it has at least one column, fewer than DBIMAXFLDSINKEY
            // columns, and every attribute number is among the table's columns. Otherwise it is
            // left out entirely.
            bool plain = !indexColumns[i].empty() && indexColumns[i].size() < DBIMAXFLDSINKEY;
            for (const long attnum : indexColumns[i]) {
                const auto at = std::find(numbers.begin(), numbers.end(), attnum);
                plain = plain && at != numbers.end();
                if (at != numbers.end()) {
                    index.columns.push_back(static_cast<std::size_t>(at - numbers.begin()));
                }
            }
            if (plain) {
                info.table.indexes.push_back(std::move(index));
            }
        }
    }
    // A primary index dropped as not plain above also ends up here.
    if (info.table.indexes.empty() || !info.table.indexes[0].primary) {
        std::vector<std::string> context = contexts;
        context.push_back("The table has no primary key");
        throw EngineError(DBIERR_CORRUPT, context);
    }
    // Key columns refuse blanks at write time; only other NOT NULL columns are reported as
    // required.
    for (const std::size_t column : info.table.indexes[0].columns) {
        info.table.fields[column].required = false;
    }
    info.table.name = info.name;

    info.quotedTable = pgQuote(info.schema) + "." + pgQuote(info.name);
    // Holds the quoted name of the primary key's first column. notifying uses it as the payload,
    // and update compares written fields with it.
    info.primaryFirst = pgQuote(info.table.fields[info.table.indexes[0].columns.front()].name);
    info.selectList.clear();
    // The select list follows field order, so column i of every answered row is field i. viewOf,
    // valueOf and readRow index fields by that column.
    for (std::size_t i = 0; i < info.table.fields.size(); ++i) {
        info.selectList += (i == 0 ? "" : ", ") + pgQuote(info.table.fields[i].name);
    }
    // The definition's stamp makes the texts, and so the statements prepared, ones of this
    // definition: a statement prepared before the table changed would be refused by the server
    // for answering other types. The stamp holds names, which could end the comment: every byte
    // but a few plain ones goes in as %XX, so that different stamps stay different texts.
    info.stampComment = " /* " + commentSafe(info.stamp) + " */";
}

// --- record locks ----------------------------------------------------------------------------

int64_t PgLockSpace::slot(const std::string& identity) const {
    // The table's oid and the identity, joined by a newline, go to lockSlot, so the slot depends
    // on both the table and the row.
    return lockSlot(std::to_string(oid_) + '\n' + identity);
}

// pg_try_advisory_lock does not wait. It takes a session-level lock and answers "t" when it got
// it, so a busy slot gives false at once.
bool PgLockSpace::tryLock(int64_t slot) {
    const PgResult result = connection_->run("SELECT pg_try_advisory_lock($1::bigint)",
                                             {std::to_string(slot)}, contexts_);
    return result.rows() == 1 && result.text(0, 0) == "t";
}

// Errors are swallowed so that unlocking can happen in noexcept paths.
void PgLockSpace::unlock(int64_t slot) noexcept {
    try {
        connection_->run("SELECT pg_advisory_unlock($1::bigint)", {std::to_string(slot)},
                         contexts_);
    } catch (...) {
        // A connection that is gone holds no lock any more.
    }
}

// --- the table -------------------------------------------------------------------------------

PgTable::PgTable(std::shared_ptr<PgConnection> connection, std::shared_ptr<const PgTableInfo> info,
                 const std::string& name, bool readOnly, std::shared_ptr<PgCatalog> keptBy)
    : connection_(std::move(connection)), info_(std::move(info)), openedAs_(name),
      readOnly_(readOnly || !info_->writable), unchecked_(std::move(keptBy)) {
    // Compares the opened name, lowercased, with the stored name, which is not lowercased. The
    // lengths must match. Stored "results" opened as "RESULTS" is exact; stored "Results" never
    // is. run uses this to choose which name to ask the server about.
    exactName_ = std::equal(info_->name.begin(), info_->name.end(), name.begin(), name.end(),
                            [](char kept, char opened) {
                                return kept == std::tolower(static_cast<unsigned char>(opened));
                            });
    // The place is computed from the schema and table name together.
    location_ = connection_->place(info_->schema + "." + info_->name);
    contexts_ = {"Table: " + name + ".DB", connection_->server()};
    // Only a writable cursor gets record locks.
    if (!readOnly_) {
        lockSpace_ = std::make_shared<PgLockSpace>(connection_, info_->oid, contexts_);
    }
}

// Takes the server's answer to the definition check asked in run's round trip. Moving unchecked_
// out means the check is made only once for this table. Later statements run without it.
void PgTable::checked(const PgResult* answer) {
    const std::shared_ptr<PgCatalog> catalog = std::move(unchecked_);
    // changed() always throws, so a missing answer or a wrong row count never reaches the reads
    // below. From then on changed_ makes run refuse every statement.
    if (answer == nullptr || answer->rows() != 1) {
        // Read again at the next open; this cursor's statements are of the old table.
        changed_ = true;
        catalog->forget();
        changed();
    }
    // The first column answered is "true" when the role may write.
    const bool writable = answer->text(0, 0) == "true";
    catalog->confirm(info_->oid, writable);
    // A right lost makes the table read-only from now on; one gained shows at the next open.
    readOnly_ = readOnly_ || !writable;
}

// Always throws DBIERR_FILEIO with the table's contexts followed by the line about the change.
void PgTable::changed() const {
    // As for a table whose definition changed under an open cursor on a file book.
    std::vector<std::string> lines = contexts_;
    lines.emplace_back("The table was changed by another program");
    throw EngineError(DBIERR_FILEIO, lines);
}

// The primary key's field positions, which are unique for each row, so they settle ties in an
// order.
std::vector<int> PgTable::tieBreak() const {
    std::vector<int> columns;
    for (const std::size_t column : info_->table.indexes[0].columns) {
        columns.push_back(static_cast<int>(column));
    }
    return columns;
}

std::string PgTable::columnExpr(int column) const {
    const Field& field = info_->table.fields[static_cast<std::size_t>(column)];
    // Texts in the order of their bytes, as the engine compares them.
    return pgQuote(field.name) + (field.type.fldType == fldZSTRING ? " COLLATE \"C\"" : "");
}

// A row value of the first count columns. For columns {2, 0} and count 2 it gives the two quoted
// names in parentheses. PostgreSQL compares such row values column by column, from the left.
std::string PgTable::rowValue(const std::vector<int>& columns, std::size_t count) const {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ", ") + columnExpr(columns[i]);
    }
    return text + ")";
}

// Adds the low bound, then the high bound, each as a row value over the order's leading columns.
// Placeholders are numbered on from param. addRange must push the values in the same order: low
// first, then high.
std::string PgTable::rangeConditions(const RowShape& shape, const KeyRange& range,
                                     int& param) const {
    std::string text;
    if (range.low) {
        text += " AND " + rowValue(shape.order, range.low->key.size()) +
                (range.low->inclusive ? " >= " : " > ") +
                placeholders(param, range.low->key.size());
    }
    if (range.high) {
        text += " AND " + rowValue(shape.order, range.high->key.size()) +
                (range.high->inclusive ? " <= " : " < ") +
                placeholders(param, range.high->key.size());
    }
    return text;
}

// Pushes the low key's values, then the high key's, matching the placeholder order of
// rangeConditions.
void PgTable::addRange(const KeyRange& range, std::vector<PgParam>& params) {
    for (const auto* bound : {&range.low, &range.high}) {
        if (*bound) {
            for (const Value& value : (*bound)->key) {
                params.push_back(pgParam(value));
            }
        }
    }
}

// Every statement of the cursor goes through here. After a failed definition check, changed_
// refuses each one before anything is sent.
PgResult PgTable::run(const std::string& sql, const std::vector<PgParam>& params) {
    if (changed_) {
        changed();
    }
    // The stamp comment ties the prepared text to this definition, as describePgTable sets up.
    const std::string text = sql + info_->stampComment;
    // Once the definition has been checked, or when it was read from the server at open, the
    // statement runs alone.
    if (!unchecked_) {
        return connection_->run(text, params, contexts_);
    }
    // The table was opened from the definition the connection keeps, without asking the server.
    // Whether it is still the table's, and what the role may do with it now, is asked in this
    // exchange's round trip, ahead of the statement and in its transaction, and the answer is
    // looked at before the statement's: a table changed since is refused before the statement
    // runs (a write cannot go through), a right lost makes the table read-only (a write was
    // refused by the server). That is as if the change had been made just after the open, which
    // another program can always do.
    const std::vector<PgParam> asked = {exactName_ ? info_->name : openedAs_,
                                        std::to_string(info_->oid), info_->stamp};
    // The answer to the check reaches checked() through the callback, which may throw to refuse
    // the statement.
    return connection_->run(text, params, contexts_,
                            PgCheck{PgCatalog::checkStatement(exactName_), asked,
                                    [this](const PgResult* answer) { checked(answer); }});
}

// Turns a view into an owned value. Integers and doubles pass through. A view that is neither a
// number nor text, as for a blank, gives an empty Value. Text is copied unless the field is a
// decimal.
Value PgTable::valueOf(const PgResult& result, int row, int column) const {
    const ValueView view = viewOf(result, row, column);
    if (const auto* number = std::get_if<int64_t>(&view)) {
        return *number;
    }
    if (const auto* real = std::get_if<double>(&view)) {
        return *real;
    }
    const auto* text = std::get_if<std::string_view>(&view);
    if (text == nullptr) {
        return {};
    }
    if (info_->table.fields[static_cast<std::size_t>(column)].type.fldType != fldBCD) {
        return std::string(*text);
    }
    // A whole decimal as an integer, as a record's value is written (RecordLayout::fieldValue);
    // another as the double nearest it (the server's text ends in a NUL).
    const std::size_t point = text->find('.');
    // Whole when there is no point, or only zeros follow it. "12.00" gives 12, and "12.50" goes to
    // strtod as 12.5.
    if (point == std::string_view::npos ||
        text->find_first_not_of('0', point + 1) == std::string_view::npos) {
        int64_t number = 0;
        const std::size_t end = point == std::string_view::npos ? text->size() : point;
        // from_chars does not accept a leading '+', so it is skipped. Digits stop at the point.
        std::from_chars(text->data() + ((*text)[0] == '+' ? 1 : 0), text->data() + end, number);
        return number;
    }
    return std::strtod(text->data(), nullptr);
}

// A view into the answer's text, valid only while the result lives.
ValueView PgTable::viewOf(const PgResult& result, int row, int column) const {
    if (result.isNull(row, column)) {
        return {};
    }
    const std::string_view text = result.text(row, column);
    switch (info_->table.fields[static_cast<std::size_t>(column)].type.fldType) {
    // Integers are parsed only when the whole text is a number. Otherwise the text is handed back
    // as it is.
    case fldINT32: {
        int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size()) {
            return number;
        }
        return text;
    }
    case fldFLOAT:
        return std::strtod(text.data(), nullptr);
    default:
        // Decimals as their exact text, dates as ISO text, texts as they are.
        return text;
    }
}

// Fills the record, if one is given, through the layout. It then fills the stored values when
// asked, the key over shape.order (or the key given, which saves parsing), and the identity. rowid
// is 0, since there are no row numbers here.
void PgTable::readRow(const PgResult& result, int row, const RowShape& shape,
                      const RecordLayout& layout, void* record, RowKeys& keys,
                      const std::vector<Value>* key) const {
    const std::size_t fieldCount = info_->table.fields.size();
    if (record != nullptr) {
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const int column = static_cast<int>(i);
            layout.readValue(viewOf(result, row, column), i, record);
        }
    }
    keys.stored.clear();
    if (keys.wantStored) {
        for (std::size_t i = 0; i < fieldCount; ++i) {
            keys.stored.push_back(valueOf(result, row, static_cast<int>(i)));
        }
    }
    if (key != nullptr) {
        keys.key = *key;
    } else {
        keys.key.clear();
        for (const int column : shape.order) {
            keys.key.push_back(valueOf(result, row, column));
        }
    }
    // The identity is most often the order's first columns, whose values are there already.
    const std::size_t identity = shape.identity.size();
    // For order {3, 0} and identity {3}, the identity is the key's first value and nothing is
    // parsed again.
    if (identity <= shape.order.size() &&
        std::equal(shape.identity.begin(), shape.identity.end(), shape.order.begin())) {
        keys.identity.assign(keys.key.begin(),
                             keys.key.begin() + static_cast<std::ptrdiff_t>(identity));
    } else {
        keys.identity.clear();
        for (const int column : shape.identity) {
            keys.identity.push_back(valueOf(result, row, column));
        }
    }
    keys.rowid = 0;
}

// --- the keyset pages ------------------------------------------------------------------------

bool PgTable::pageFits(const RowShape& shape, const KeyRange& range) const {
    // A page can be reused for a scan only if it was read on the same connection generation, in
    // the same order and within the same range. The start is not compared; locate decides about
    // it.
    return page_ && page_->generation == connection_->generation() && page_->order == shape.order &&
           sameBound(page_->range.low, range.low) && sameBound(page_->range.high, range.high);
}

// Finds in the page the row a scan from start would meet first, writing its position to index.
// Gives End when the page proves there is none, and Unknown when rows between the start and the
// page may be missing.
PgTable::Found PgTable::locate(const std::optional<ScanStart>& start, bool forward,
                               std::size_t& index) const {
    const std::deque<Row>& rows = page_->rows;
    const std::size_t n = rows.size();
    // Whether the rows from the start on (or back from it) are in the page up to its far end.
    const bool lowKnown = page_->lowComplete || sameStart(page_->lowEdge, start);
    const bool highKnown = page_->highComplete || sameStart(page_->highEdge, start);
    if (forward) {
        // The first row at or past the start; known when the row before it is in the page too.
        std::size_t i = 0;
        while (start && i < n && !satisfies(keyOf(rows[i]), *start)) {
            ++i;
        }
        if (i == n) {
            // No row in the page passes the start. With highComplete, no row lies above them, so
            // the scan is at its end. An empty page proves this only when its low side is known
            // too.
            return page_->highComplete && (i > 0 || lowKnown) ? Found::End : Found::Unknown;
        }
        // The first row passes, but rows between the start and the page's first row may exist that
        // the page does not hold.
        if (i == 0 && !lowKnown) {
            return Found::Unknown;
        }
        index = i;
        return Found::Row;
    }
    std::size_t i = n;
    while (start && i > 0 && !satisfies(keyOf(rows[i - 1]), *start)) {
        --i;
    }
    if (i == 0) {
        // Mirrors the forward case: all rows lie past the start, and nothing lies below the page.
        return page_->lowComplete && (n > 0 || highKnown) ? Found::End : Found::Unknown;
    }
    // The last row passes, but rows between it and the start may not be in the page.
    if (i == n && !highKnown) {
        return Found::Unknown;
    }
    index = i - 1;
    return Found::Row;
}

// Parses the key over the page's order the first time it is asked for and keeps it in the row, so
// later searches do not parse it again.
const std::vector<Value>& PgTable::keyOf(const Row& row) const {
    if (row.key.empty()) {
        for (const int column : page_->order) {
            row.key.push_back(valueOf(*row.result, row.index, column));
        }
    }
    return row.key;
}

void PgTable::fetch(const RowShape& shape, const KeyRange& range, bool forward,
                    const std::optional<ScanStart>& start, bool extend) {
    // A fresh fetch starts again at 64 rows. Each extension doubles the size up to 1024.
    pageSize_ = extend ? std::min(pageSize_ * 2, kLongestPage) : kFirstPage;
    // "WHERE TRUE" lets each condition start with AND. Parameters are pushed in placeholder order:
    // the start first, then the range, then the limit.
    std::string sql = "SELECT " + info_->selectList + " FROM " + info_->quotedTable + " WHERE TRUE";
    std::vector<PgParam> params;
    int param = 1;
    if (start) {
        sql += " AND " + rowValue(shape.order, start->key.size()) + comparison(start->op) +
               placeholders(param, start->key.size());
        for (const Value& value : start->key) {
            params.push_back(pgParam(value));
        }
    }
    sql += rangeConditions(shape, range, param);
    addRange(range, params);
    sql += " ORDER BY ";
    for (std::size_t i = 0; i < shape.order.size(); ++i) {
        // The index's own order (and so no sort): the key columns hold no blanks.
        sql += (i == 0 ? "" : ", ") + columnExpr(shape.order[i]) + (forward ? "" : " DESC");
    }
    sql += " LIMIT $" + std::to_string(param);
    params.push_back(std::to_string(pageSize_));
    auto result = std::make_shared<const PgResult>(run(sql, params));

    // A backward fetch answers rows in descending order. Pushing each to the front keeps the page
    // ascending in key order: 9, 8, 7 are stored as 7, 8, 9.
    std::deque<Row> rows;
    for (int i = 0; i < result->rows(); ++i) {
        Row row{result, i, {}};
        if (forward) {
            rows.push_back(std::move(row));
        } else {
            rows.push_front(std::move(row));
        }
    }
    // Fewer rows than the limit means the server has no more in that direction, within the range.
    const bool short_ = static_cast<std::size_t>(result->rows()) < pageSize_;
    if (!extend || !page_) {
        // A forward page from no start reaches the low end; a short forward page reaches the high
        // end. The start is kept as the edge the page began at, so locate knows the page for that
        // same start.
        page_ = Page{shape.order,
                     range,
                     std::move(rows),
                     forward ? !start : short_,
                     forward ? short_ : !start,
                     forward ? start : std::nullopt,
                     forward ? std::nullopt : start,
                     connection_->generation()};
        return;
    }
    // An extension joins the new rows at the side the scan moves to. The edge there no longer
    // matches any single start.
    std::deque<Row>& kept = page_->rows;
    if (forward) {
        std::move(rows.begin(), rows.end(), std::back_inserter(kept));
        page_->highComplete = short_;
        page_->highEdge.reset();
        if (kept.size() > kMostRowsKept) {
            page_->lowEdge.reset();
            const std::size_t dropped = kept.size() - kMostRowsKept;
            kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(dropped));
            page_->lowComplete = false;
            // The position moves down with the dropped rows. From 4200 rows kept, 104 are dropped
            // and position 4100 becomes 3996.
            index_ -= std::min(index_, dropped);
        }
    } else {
        // The rows going in at the front shift the current position up by their count. This is
        // done before they are added.
        index_ += rows.size();
        std::move(rows.rbegin(), rows.rend(), std::front_inserter(kept));
        page_->lowComplete = short_;
        page_->lowEdge.reset();
        if (kept.size() > kMostRowsKept) {
            page_->highEdge.reset();
            // Trimming drops the high end. The current row sits near the low end, where the new
            // rows went, so its position stays valid.
            kept.resize(kMostRowsKept);
            page_->highComplete = false;
        }
    }
}

// Only records the scan. Nothing is read until the first step, which places it through advance.
void PgTable::startScan(const RowShape&, const KeyRange& range, bool forward,
                        const std::optional<ScanStart>& start) {
    written_.reset();
    scanning_ = true;
    placed_ = false;
    scanForward_ = forward;
    scanStart_ = start;
    scanRange_ = range;
}

// The first call places the scan from its start, fetching a fresh page if the kept one does not
// fit or cannot tell. Each later call moves one row, and past the page's edge it extends the page
// from the edge's key.
bool PgTable::advance(const RowShape& shape) {
    const bool forward = scanForward_;
    if (!placed_) {
        std::size_t index = 0;
        Found found =
            pageFits(shape, scanRange_) ? locate(scanStart_, forward, index) : Found::Unknown;
        if (found == Found::Unknown) {
            fetch(shape, scanRange_, forward, scanStart_, false);
            found = locate(scanStart_, forward, index);
        }
        if (found != Found::Row) {
            return false;
        }
        index_ = index;
        placed_ = true;
        return true;
    }
    if (forward ? index_ + 1 < page_->rows.size() : index_ > 0) {
        index_ = forward ? index_ + 1 : index_ - 1;
        return true;
    }
    // A page complete on the side of the move means the range holds no more rows.
    if (forward ? page_->highComplete : page_->lowComplete) {
        return false;
    }
    // On past the page's edge: the next rows join it.
    const std::vector<Value> edge = keyOf(forward ? page_->rows.back() : page_->rows.front());
    fetch(shape, scanRange_, forward,
          ScanStart{forward ? ScanStart::Greater : ScanStart::Less, edge}, true);
    // If the extension brought no rows, the position has nowhere to move and the scan ends.
    if (forward ? index_ + 1 < page_->rows.size() : index_ > 0) {
        index_ = forward ? index_ + 1 : index_ - 1;
        return true;
    }
    return false;
}

// Answers each row once. After the scan ends, or an error ends it, step answers false until
// startScan is called again.
bool PgTable::step(const RowShape& shape, const RecordLayout& layout, void* record, RowKeys& keys) {
    if (!scanning_) {
        return false;
    }
    written_.reset();
    bool found = false;
    try {
        found = advance(shape);
    } catch (...) {
        scanning_ = false;
        throw;
    }
    if (!found) {
        scanning_ = false;
        return false;
    }
    const Row& row = page_->rows[index_];
    readRow(*row.result, row.index, shape, layout, record, keys, &keyOf(row));
    return true;
}

// The next scan fetches a new page from the server.
void PgTable::forgetReads() {
    page_.reset();
    scanning_ = false;
}

// --- lookups ---------------------------------------------------------------------------------

bool PgTable::find(const RowShape& shape, const std::vector<int>& columns,
                   const std::vector<Value>& values, const RecordLayout& layout, void* record,
                   RowKeys& keys) {
    // A lookup by row number never matches here.
    if (std::find(columns.begin(), columns.end(), kRowid) != columns.end()) {
        written_.reset();
        return false; // no row numbers here
    }
    const auto matches = [&](const PgResult& result, int row) {
        std::vector<Value> found;
        for (const int column : columns) {
            found.push_back(valueOf(result, row, column));
        }
        return sameValues(found, values);
    };
    // The row a write just answered, or a row of the page (unless the caller wants the values as
    // they are stored now, to edit them).
    if (written_ && matches(*written_->result, written_->index)) {
        const Row row = std::move(*written_);
        written_.reset();
        readRow(*row.result, row.index, shape, layout, record, keys, nullptr);
        return true;
    }
    written_.reset();
    // The page serves only lookups by the shape's identity, and only when the caller does not want
    // the values as stored now.
    if (page_ && !keys.wantStored && columns == shape.identity) {
        const std::vector<int>& order = page_->order;
        // The page is ascending in its order, so a binary search over keys that begin with the
        // identity finds the row or shows that the page lacks it.
        if (order.size() >= columns.size() &&
            std::equal(columns.begin(), columns.end(), order.begin())) {
            // The page is in the identity's order: its keys are searched.
            const auto found =
                std::lower_bound(page_->rows.begin(), page_->rows.end(), values,
                                 [this](const Row& row, const std::vector<Value>& key) {
                                     return comparePrefix(keyOf(row), key) < 0;
                                 });
            if (found == page_->rows.end() || comparePrefix(keyOf(*found), values) != 0) {
                return findOnServer(shape, columns, values, layout, record, keys);
            }
            // The page's cached key is passed only when it is over the same order as the shape's.
            readRow(*found->result, found->index, shape, layout, record, keys,
                    order == shape.order ? &keyOf(*found) : nullptr);
            return true;
        }
        // Otherwise the page is searched row by row, and a miss falls through to the server.
        for (const Row& row : page_->rows) {
            if (matches(*row.result, row.index)) {
                readRow(*row.result, row.index, shape, layout, record, keys,
                        page_->order == shape.order ? &keyOf(row) : nullptr);
                return true;
            }
        }
    }
    return findOnServer(shape, columns, values, layout, record, keys);
}

// Asks the server for rows whose columns equal the values and reads the first row answered.
bool PgTable::findOnServer(const RowShape& shape, const std::vector<int>& columns,
                           const std::vector<Value>& values, const RecordLayout& layout,
                           void* record, RowKeys& keys) {
    int param = 1;
    std::vector<PgParam> params;
    for (const Value& value : values) {
        params.push_back(pgParam(value));
    }
    const PgResult result =
        run("SELECT " + info_->selectList + " FROM " + info_->quotedTable + " WHERE " +
                rowValue(columns, columns.size()) + " = " + placeholders(param, columns.size()),
            params);
    if (result.rows() == 0) {
        return false;
    }
    readRow(result, 0, shape, layout, record, keys, nullptr);
    return true;
}

// Asks whether any row in the range has these values as the leading columns of the order, reading
// at most one row.
bool PgTable::anyWithPrefix(const RowShape& shape, const KeyRange& range,
                            const std::vector<Value>& prefix) {
    written_.reset();
    int param = 1;
    std::string sql = "SELECT 1 FROM " + info_->quotedTable + " WHERE " +
                      rowValue(shape.order, prefix.size()) + " = " +
                      placeholders(param, prefix.size());
    // Prefix placeholders come first, so the prefix's values are pushed before the range's.
    sql += rangeConditions(shape, range, param) + " LIMIT 1";
    std::vector<PgParam> params;
    for (const Value& value : prefix) {
        params.push_back(pgParam(value));
    }
    addRange(range, params);
    return run(sql, params).rows() > 0;
}

// Counts the rows in the range. A count larger than 32 bits is given as UINT32_MAX, and an answer
// without exactly one row gives 0.
uint32_t PgTable::count(const RowShape& shape, const KeyRange& range) {
    written_.reset();
    int param = 1;
    const std::string sql = "SELECT count(*) FROM " + info_->quotedTable + " WHERE TRUE" +
                            rangeConditions(shape, range, param);
    std::vector<PgParam> params;
    addRange(range, params);
    const PgResult result = run(sql, params);
    const int64_t counted =
        result.rows() == 1 ? std::strtoll(std::string(result.text(0, 0)).c_str(), nullptr, 10) : 0;
    return static_cast<uint32_t>(std::min<int64_t>(counted, UINT32_MAX));
}

// --- writes: one statement each, committed when it returns -----------------------------------

std::string PgTable::notifying(const std::string& write, bool keyKept, int& param,
                               std::vector<PgParam>& params) const {
    params.push_back(pgChannel(info_->oid));
    const std::string payload =
        keyKept && !info_->primaryFirst.empty() ? "w." + info_->primaryFirst + "::text" : "''";
    return "WITH w AS (" + write + ") SELECT w.*, pg_notify($" + std::to_string(param++) + ", " +
           payload + ") FROM w";
}

// Binds every field in select-list order. The returned row is kept for the next find, and the
// result is 0 since there are no row numbers here.
int64_t PgTable::insert(const RecordLayout& layout, const void* record) {
    written_.reset();
    const std::size_t count = info_->table.fields.size();
    int param = 1;
    std::vector<PgParam> params;
    for (std::size_t i = 0; i < count; ++i) {
        params.push_back(pgParam(layout.fieldValue(i, record)));
    }
    const std::string write = "INSERT INTO " + info_->quotedTable + " (" + info_->selectList +
                              ") VALUES " + placeholders(param, count) + " RETURNING " +
                              info_->selectList;
    auto result =
        std::make_shared<const PgResult>(run(notifying(write, true, param, params), params));
    if (result->rows() == 1) {
        written_ = Row{result, 0, {}};
    }
    return 0;
}

// Writes the fields listed in fields.written on the row found by its identity. Each expected field
// must still hold its value, and IS NOT DISTINCT FROM lets a blank match a NULL. One row answered
// means Written. Otherwise, with nothing expected, the row is Gone; with something expected, a
// second query tells Changed from Gone.
UpdateResult PgTable::update(const RowShape& shape, const std::vector<Value>& identity,
                             const RecordLayout& layout, const void* record,
                             const FieldUpdate& fields, int64_t& rowid) {
    written_.reset();
    rowid = 0;
    int param = 1;
    std::vector<PgParam> params;
    std::string assignments;
    for (const std::size_t index : fields.written) {
        assignments += (assignments.empty() ? "" : ", ") +
                       pgQuote(info_->table.fields[index].name) + " = $" + std::to_string(param++);
        params.push_back(pgParam(layout.fieldValue(index, record)));
    }
    const std::string where = " WHERE " + rowValue(shape.identity, shape.identity.size()) + " = " +
                              placeholders(param, identity.size());
    for (const Value& value : identity) {
        params.push_back(pgParam(value));
    }
    std::string unchanged;
    for (const auto& [index, value] : fields.expected) {
        unchanged += " AND " + pgQuote(info_->table.fields[index].name) +
                     " IS NOT DISTINCT FROM $" + std::to_string(param++);
        params.push_back(pgParam(value));
    }
    // Nothing to write: the row only has to be there as it was read.
    // A row whose first key field is rewritten may leave the views of its old key.
    const bool keyKept =
        std::none_of(fields.written.begin(), fields.written.end(), [&](std::size_t index) {
            return pgQuote(info_->table.fields[index].name) == info_->primaryFirst;
        });
    const std::string sql =
        fields.written.empty()
            ? "SELECT " + info_->selectList + " FROM " + info_->quotedTable + where + unchanged
            : notifying("UPDATE " + info_->quotedTable + " SET " + assignments + where + unchanged +
                            " RETURNING " + info_->selectList,
                        keyKept, param, params);
    auto result = std::make_shared<const PgResult>(run(sql, params));
    if (result->rows() == 1) {
        written_ = Row{result, 0, {}};
        return UpdateResult::Written;
    }
    if (fields.expected.empty()) {
        return UpdateResult::Gone;
    }
    // The second statement numbers its placeholders afresh from 1.
    int again = 1;
    std::vector<PgParam> keyParams;
    for (const Value& value : identity) {
        keyParams.push_back(pgParam(value));
    }
    const PgResult there = run("SELECT 1 FROM " + info_->quotedTable + " WHERE " +
                                   rowValue(shape.identity, shape.identity.size()) + " = " +
                                   placeholders(again, identity.size()),
                               keyParams);
    return there.rows() > 0 ? UpdateResult::Changed : UpdateResult::Gone;
}

// Deletes the row found by its identity and notifies with its key. Answers whether a row was
// deleted.
bool PgTable::remove(const RowShape& shape, const std::vector<Value>& identity) {
    written_.reset();
    int param = 1;
    std::vector<PgParam> params;
    for (const Value& value : identity) {
        params.push_back(pgParam(value));
    }
    const std::string write = "DELETE FROM " + info_->quotedTable + " WHERE " +
                              rowValue(shape.identity, shape.identity.size()) + " = " +
                              placeholders(param, identity.size()) + " RETURNING " +
                              info_->selectList;
    return run(notifying(write, true, param, params), params).rows() > 0;
}

} // namespace engine
