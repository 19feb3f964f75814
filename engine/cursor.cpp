// Table cursors: opening on a table's storage, the choice of index, the cursor's properties, and
// bookmarks. What every cursor kind does not offer is answered here too.
#include "engine/cursor.h"

#include "engine/errors.h"
#include "engine/state.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// The base Cursor's defaults below end here, so a cursor kind overrides only what it offers.
// [[noreturn]] lets the defaults that return a value end without a return statement.
[[noreturn]] void notSupported() {
    throw EngineError(DBIERR_NOTSUPPORTED, {"Not available on this kind of cursor"});
}

constexpr char kBookmarkMagic[4] = {'Q', 'P', 'B', 'M'};
// Four magic bytes at offsets 0 to 3, a flag byte at 4 (1 when the identity values follow), and an
// eight-byte row number at 5 to 12, so the values start at offset 13.
constexpr std::size_t kBookmarkHeader = 13; // magic, flags, rowid

// Tags each value with one byte: 1 for int64, 2 for double, 3 for text with a two-byte length, and
// 0 for anything else. An int64 takes 9 bytes and "ab" takes 5. Text longer than 0xFFFF is cut to
// that length.
void appendValue(std::string& out, const Value& value) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
        out += '\1';
        out.append(reinterpret_cast<const char*>(number), sizeof *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        out += '\2';
        out.append(reinterpret_cast<const char*>(real), sizeof *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        const auto length = static_cast<uint16_t>(std::min<std::size_t>(text->size(), 0xFFFF));
        out += '\3';
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(*text, 0, length);
    } else {
        out += '\0';
    }
}

// The reverse of appendValue(): it advances `pos` past one value. It returns false when the bytes
// end before the value does, so a truncated bookmark is refused rather than misread.
bool readValue(const unsigned char*& pos, const unsigned char* end, Value& value) {
    if (pos >= end) {
        return false;
    }
    const unsigned char type = *pos++;
    if (type == 1 || type == 2) {
        if (end - pos < 8) {
            return false;
        }
        if (type == 1) {
            int64_t number = 0;
            std::memcpy(&number, pos, sizeof number);
            value = number;
        } else {
            double real = 0;
            std::memcpy(&real, pos, sizeof real);
            value = real;
        }
        pos += 8;
        return true;
    }
    if (type == 3) {
        uint16_t length = 0;
        if (end - pos < 2) {
            return false;
        }
        std::memcpy(&length, pos, sizeof length);
        pos += 2;
        if (end - pos < length) {
            return false;
        }
        value = std::string(reinterpret_cast<const char*>(pos), length);
        pos += length;
        return true;
    }
    // Tag 0 is a value with no content. Any other unknown tag also clears `value`, but fails.
    value = {};
    return type == 0;
}

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

// --- Cursor: what a cursor kind does not offer -----------------------------------------------

const std::string& Cursor::file() const {
    // A static empty string, so the returned reference stays valid for kinds that have no file.
    static const std::string none;
    return none;
}
void Cursor::switchToIndex(const char*, uint16_t) {
    notSupported();
}
void Cursor::setRange(uint16_t, const void*, bool, uint16_t, const void*, bool) {
    notSupported();
}
void Cursor::resetRange() {
    notSupported();
}
void Cursor::setToEnd() {
    notSupported();
}
void Cursor::setToKey(DBISearchCond, uint16_t, const void*) {
    notSupported();
}
DBIResult Cursor::prior(DBILockType, void*) {
    notSupported();
}
void Cursor::getBookmark(void*) {
    notSupported();
}
void Cursor::setToBookmark(const void*) {
    notSupported();
}
int Cursor::compareBookmarks(const void*, const void*) {
    notSupported();
}
// Cursors that do not override writing refuse as read-only. releaseLocks() below quietly does
// nothing, as such cursors hold no record locks.
void Cursor::insert(DBILockType, const void*) {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::modify(const void*, bool) {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::remove() {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::releaseLocks(bool) {}
uint32_t Cursor::count() {
    notSupported();
}

// --- TableCursor -----------------------------------------------------------------------------

TableCursor::TableCursor(State& state, Database& database, std::unique_ptr<TableStorage> storage,
                         std::string openedAs, const char* indexName)
    : Cursor(state, database), storage_(std::move(storage)), openedAs_(std::move(openedAs)) {
    const StoredTable& table = storage_->table();
    // A table whose fields the layout cannot describe is reported as DBIERR_CORRUPT, before any
    // index or bookmark work.
    if (!layout_.build(table.fields)) {
        throw EngineError(DBIERR_CORRUPT, contexts());
    }
    // A record's identity is its primary key, or else the storage's row number.
    std::size_t size = kBookmarkHeader;
    const auto& indexes = storedIndexes();
    // Each identity column adds room for its encoded value. A single int64 primary key gives 13 +
    // 9 = 22 bytes, and a ZSTRING of 10 units adds 3 + 40 = 43. With no primary key, the row
    // number alone adds 9.
    if (!indexes.empty() && indexes[0].primary) {
        for (std::size_t column : indexes[0].columns) {
            shape_.identity.push_back(static_cast<int>(column));
            const ColumnType& type = table.fields[column].type;
            size += type.fldType == fldZSTRING ? 3 + 4 * static_cast<std::size_t>(type.units1)
                                               : (type.fldType == fldDATE ? 13 : 9);
        }
    } else {
        shape_.identity.push_back(kRowid);
        size += 9;
    }
    // The size is capped at DBIMAXBOOKMARKLEN. An identity longer than that is handled by
    // encodeBookmark() falling back to the row number.
    bookmarkSize_ = static_cast<uint16_t>(std::min<std::size_t>(size, DBIMAXBOOKMARKLEN));

    // Index 0 is used by default when it is primary. Otherwise -1 stands for no index, meaning the
    // storage's own order.
    int index = indexes.empty() || !indexes[0].primary ? -1 : 0;
    if (indexName != nullptr && *indexName != '\0') {
        // -2 marks "no match yet". The loop does not stop at a match, so when several names match,
        // the last one is used.
        index = -2;
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (sameName(indexes[i].name, indexName)) {
                index = static_cast<int>(i);
            }
        }
        if (index == -2) {
            throw EngineError(DBIERR_NOSUCHINDEX,
                              {std::string("Index: ") + indexName, contexts()[0]});
        }
    }
    useIndex(index);
}

// Releases whatever the cursor still holds before the storage goes with it.
TableCursor::~TableCursor() {
    resetHeld();
}

// Clears what is held, the range and the position, so after any switch the cursor stands on no
// record and has no range.
void TableCursor::useIndex(int index) {
    resetHeld();
    currentIndex_ = index;
    shape_.order.clear();
    keyFields_ = 0;
    if (index >= 0) {
        const StoredIndex& chosen = storedIndexes()[static_cast<std::size_t>(index)];
        for (std::size_t column : chosen.columns) {
            shape_.order.push_back(static_cast<int>(column));
        }
        keyFields_ = chosen.columns.size();
    }
    // A non-primary index, or no index at all, gets the storage's tie-break columns appended,
    // skipping ones already in the key, so that equal keys still have one fixed order.
    if (index < 0 || !storedIndexes()[static_cast<std::size_t>(index)].primary) {
        // Columns that make the order total.
        for (const int column : storage_->tieBreak()) {
            if (std::find(shape_.order.begin(), shape_.order.end(), column) == shape_.order.end()) {
                shape_.order.push_back(column);
            }
        }
    }
    // True only when the order columns are exactly the identity columns. setToBookmark relies on
    // the same comparison to place a crack.
    identityIsOrder_ = shape_.order == shape_.identity;
    range_ = {};
    position_ = {};
}

CURProps TableCursor::props() const {
    CURProps props{};
    // szName receives at most DBIMAXPATHLEN bytes of the name the table was opened as.
    std::strncpy(props.szName, openedAs_.c_str(), DBIMAXPATHLEN);
    props.iFields = static_cast<uint16_t>(layout_.fields().size());
    props.iRecBufSize = layout_.size();
    props.iBookMarkSize = bookmarkSize_;
    props.iIndexes = static_cast<uint16_t>(storedIndexes().size());
    // Gives 0 when no index is in use, and otherwise the 1-based number that indexes() gives as
    // iIndexId.
    props.iCurIndex = static_cast<uint16_t>(currentIndex_ + 1);
    props.bReadOnly = storage_->readOnly() ? 1 : 0;
    props.bQuery = 0;
    return props;
}

std::vector<IDXDesc> TableCursor::indexes() const {
    std::vector<IDXDesc> descs;
    const auto& indexes = storedIndexes();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const StoredIndex& index = indexes[i];
        IDXDesc desc{};
        copyMessage(std::string_view(index.name).substr(0, DBIMAXNAMELEN), desc.szName);
        desc.iIndexId = static_cast<uint16_t>(i + 1);
        desc.bPrimary = index.primary ? 1 : 0;
        desc.bUnique = index.unique ? 1 : 0;
        desc.iFldsInKey = static_cast<uint16_t>(index.columns.size());
        for (std::size_t k = 0; k < index.columns.size() && k < DBIMAXFLDSINKEY; ++k) {
            // Key fields are reported as 1-based field numbers, and at most DBIMAXFLDSINKEY of
            // them, even though iFldsInKey counts them all.
            desc.aiKeyFld[k] = static_cast<uint16_t>(index.columns[k] + 1);
        }
        descs.push_back(desc);
    }
    return descs;
}

// A name takes precedence over an id. Id 0 selects no index (storage order) and id 2 selects index
// 1. An unknown name, or an id past the last index, throws DBIERR_NOSUCHINDEX.
void TableCursor::switchToIndex(const char* name, uint16_t id) {
    const auto& indexes = storedIndexes();
    int index = -2;
    if (name != nullptr && *name != '\0') {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (sameName(indexes[i].name, name)) {
                index = static_cast<int>(i);
            }
        }
    } else if (id <= indexes.size()) {
        index = static_cast<int>(id) - 1;
    }
    if (index == -2) {
        throw EngineError(DBIERR_NOSUCHINDEX, contexts());
    }
    useIndex(index);
}

// The lock key joins the cursor's file and the identity bytes with a line feed, so equal
// identities in different files get different keys.
LockTarget TableCursor::lockTarget(const std::vector<Value>& identity) const {
    LockTarget target;
    target.space = storage_->lockSpace();
    for (const Value& value : identity) {
        appendValue(target.identity, value);
    }
    target.key = file() + '\n' + target.identity;
    return target;
}

// --- bookmarks -------------------------------------------------------------------------------

bool TableCursor::encodeBookmark(const std::vector<Value>& identity, unsigned char* out) const {
    // Written straight into the caller's bytes, as appendValue() lays the values out, and the
    // bytes after the last value zeroed: every step of a view writes one. The row number stays 0
    // in a bookmark that holds the identity, so that a record's bookmark is the same bytes
    // however the cursor came to it.
    unsigned char* const end = out + bookmarkSize_;
    // The row number is written as 0 here. The fallback in getBookmark overwrites it only when the
    // identity does not fit.
    std::memcpy(out, kBookmarkMagic, sizeof kBookmarkMagic);
    bookmarkRowid(0, out);
    unsigned char* pos = out + kBookmarkHeader;
    const auto put = [&pos, end](unsigned char type, const void* bytes, std::size_t size) {
        if (static_cast<std::size_t>(end - pos) < 1 + size) {
            return false;
        }
        *pos = type;
        if (size > 0) {
            std::memcpy(pos + 1, bytes, size);
        }
        pos += 1 + size;
        return true;
    };
    bool fits = true;
    for (const Value& value : identity) {
        if (const auto* number = std::get_if<int64_t>(&value)) {
            fits = put('\1', number, sizeof *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            const auto length = static_cast<uint16_t>(std::min<std::size_t>(text->size(), 0xFFFF));
            // The room for the whole text is checked before the tag and length go in, so a string
            // is written entirely or not at all.
            fits = static_cast<std::size_t>(end - pos) >= 3U + length && put('\3', &length, 2);
            if (fits) {
                std::memcpy(pos, text->data(), length);
                pos += length;
            }
        } else if (const auto* real = std::get_if<double>(&value)) {
            fits = put('\2', real, sizeof *real);
        } else {
            fits = put('\0', nullptr, 0);
        }
        if (!fits) {
            break;
        }
    }
    // The flag byte tells decodeBookmark() whether identity values follow the header or only the
    // row number counts.
    out[4] = fits ? 1 : 0;
    if (!fits) {
        // Too long a key: the rowid alone finds the record.
        pos = out + kBookmarkHeader;
    }
    // When the values did not fit, `pos` was moved back to the header's end, so the zeroing also
    // wipes any values partly written.
    std::memset(pos, 0, static_cast<std::size_t>(end - pos));
    return fits;
}

void TableCursor::bookmarkRowid(int64_t rowid, unsigned char* out) {
    std::memcpy(out + 5, &rowid, sizeof rowid);
}

// A bookmark without the magic bytes is rejected. A complete one must yield exactly one value for
// each identity column, or it is rejected too.
std::optional<TableCursor::Bookmark> TableCursor::decodeBookmark(const void* bookmark) const {
    const auto* pos = static_cast<const unsigned char*>(bookmark);
    const unsigned char* end = pos + bookmarkSize_;
    if (std::memcmp(pos, kBookmarkMagic, sizeof kBookmarkMagic) != 0) {
        return std::nullopt;
    }
    Bookmark result;
    result.complete = pos[4] == 1;
    std::memcpy(&result.rowid, pos + 5, sizeof result.rowid);
    pos += kBookmarkHeader;
    if (result.complete) {
        for (std::size_t i = 0; i < shape_.identity.size(); ++i) {
            Value value;
            if (!readValue(pos, end, value)) {
                return std::nullopt;
            }
            result.identity.push_back(std::move(value));
        }
    }
    return result;
}

void TableCursor::getBookmark(void* bookmark) {
    // A bookmark exists only while the cursor stands on a record. On a crack, before the first
    // record or after the last, it is DBIERR_NOCURRREC.
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    auto* out = static_cast<unsigned char*>(bookmark);
    const std::vector<Value>& identity = currentIdentity();
    if (encodeBookmark(identity, out)) {
        return;
    }
    // The row number, which a scan need not have read: looked up by the identity when a move
    // did not read it (only a table whose stored key is longer than its columns declare).
    int64_t rowid = position_.rowid;
    // When the last move left no row number and the storage numbers its rows, the row is looked up
    // by its identity. If the lookup finds nothing, 0 is stored.
    if (rowid == 0 && storage_->numbersRows()) {
        RowKeys found;
        if (storage_->find(shape_, shape_.identity, identity, layout_, nullptr, found)) {
            rowid = found.rowid;
        }
    }
    bookmarkRowid(rowid, out);
}

void TableCursor::setToBookmark(const void* bookmark) {
    std::optional<Bookmark> mark = decodeBookmark(bookmark);
    if (!mark) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Not a bookmark of this cursor"});
    }
    // Anything held for the current position is released before the cursor moves.
    resetHeld();
    if (!mark->complete) {
        // An incomplete bookmark finds its record by row number alone. A missing row is reported
        // as deleted.
        if (!findBy({kRowid}, {Value{mark->rowid}}, nullptr)) {
            throw EngineError(DBIERR_RECDELETED, contexts());
        }
        return;
    }
    if (findBy(shape_.identity, mark->identity, nullptr)) {
        return;
    }
    // A crack can stand in for a vanished record only when the order is the identity. Then the
    // stored key fixes the place in the order where the record was.
    if (shape_.order != shape_.identity) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    // The record is gone: stand on the crack where it was.
    position_ = {};
    position_.kind = Position::Crack;
    position_.before = true;
    position_.key = mark->identity;
}

int TableCursor::compareBookmarks(const void* first, const void* second) {
    std::optional<Bookmark> a = decodeBookmark(first);
    std::optional<Bookmark> b = decodeBookmark(second);
    if (!a || !b) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Not a bookmark of this cursor"});
    }
    // Complete bookmarks compare value by value in identity order. In every other case the row
    // numbers decide, for example row 5 against row 9 gives -1.
    if (a->complete && b->complete) {
        for (std::size_t i = 0; i < a->identity.size(); ++i) {
            const int c = compareValues(a->identity[i], b->identity[i]);
            if (c != 0) {
                return c;
            }
        }
        return 0;
    }
    return sign(a->rowid < b->rowid ? -1 : (a->rowid > b->rowid ? 1 : 0));
}

} // namespace engine
