/*
 * Shared helpers for the engine tests: a day counter, a Record that owns a record buffer sized for
 * one cursor and reads and writes its fields through the engine's field calls, conversion between
 * decimal text and the engine's BCD form, readers of the engine's last error, and the EngineTest
 * fixture. SetUp starts the engine, registers the QUILLPAR alias for the case's driver and opens
 * it into db_, which the other fixture methods then use; TearDown closes it and shuts the engine
 * down. Most engine calls sit inside EXPECT or ASSERT, so a failing call is reported while the
 * helper still returns.
 */
#include "tests/engine/enginefixture.h"

#include "engine/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace enginetest {

// Counts days so that 1 January of year 1 is day 1: 365 per whole earlier year, plus their leap
// days, plus the days before the month, plus this year's leap day once past February. For 1 March
// 2024: 738395 + 505 - 20 + 5 + 59 + 1 + 1 = 738946. The month must be 1 to 12 to index kBefore.
int32_t dayOf(int year, int month, int day) {
    // Days before the month in a common year, then leap days up to this date.
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int y = year - 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return y * 365 + y / 4 - y / 100 + y / 400 + kBefore[month - 1] + (leap && month > 2 ? 1 : 0) +
           day;
}

// The buffer takes the size the cursor reports, and clear() fills it, so a Record belongs to the
// cursor it was built from and must be made after that cursor is open.
Record::Record(hDBICur cursor) : cursor_(cursor) {
    CURProps props{};
    EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    buffer_.resize(props.iRecBufSize);
    clear();
}

// Returns itself so that setters can chain after it, as in record.clear().setInt(...).
Record& Record::clear() {
    EXPECT_EQ(DbiInitRecord(cursor_, data()), DBIERR_NONE);
    return *this;
}

Record& Record::setInt(uint16_t field, int32_t value) {
    EXPECT_EQ(DbiPutField(cursor_, field, data(), &value), DBIERR_NONE);
    return *this;
}

// A date goes into the record as the same int32 day count an integer field takes.
Record& Record::setDate(uint16_t field, int32_t day) {
    return setInt(field, day);
}

Record& Record::setDecimal(uint16_t field, const DBIBcd& value) {
    EXPECT_EQ(DbiPutField(cursor_, field, data(), &value), DBIERR_NONE);
    return *this;
}

Record& Record::setText(uint16_t field, const std::string& value) {
    EXPECT_EQ(DbiPutField(cursor_, field, data(), value.c_str()), DBIERR_NONE);
    return *this;
}

Record& Record::setBlank(uint16_t field) {
    EXPECT_EQ(DbiPutField(cursor_, field, data(), nullptr), DBIERR_NONE);
    return *this;
}

// A blank field gives nullopt rather than the zeroed value.
std::optional<int32_t> Record::getInt(uint16_t field) const {
    int32_t value = 0;
    DBIBOOL blank = 0;
    EXPECT_EQ(DbiGetField(cursor_, field, data(), &value, &blank), DBIERR_NONE);
    return blank != 0 ? std::nullopt : std::optional(value);
}

std::optional<double> Record::getFloat(uint16_t field) const {
    double value = 0;
    DBIBOOL blank = 0;
    EXPECT_EQ(DbiGetField(cursor_, field, data(), &value, &blank), DBIERR_NONE);
    return blank != 0 ? std::nullopt : std::optional(value);
}

std::optional<DBIBcd> Record::getDecimal(uint16_t field) const {
    DBIBcd value{};
    DBIBOOL blank = 0;
    EXPECT_EQ(DbiGetField(cursor_, field, data(), &value, &blank), DBIERR_NONE);
    return blank != 0 ? std::nullopt : std::optional(value);
}

// One byte more than the whole record buffer, so any field's text and its terminating zero fit.
std::optional<std::string> Record::getText(uint16_t field) const {
    std::vector<char> text(buffer_.size() + 1);
    DBIBOOL blank = 0;
    EXPECT_EQ(DbiGetField(cursor_, field, data(), text.data(), &blank), DBIERR_NONE);
    return blank != 0 ? std::nullopt : std::optional(std::string(text.data()));
}

// Packs the digits two per byte, high nibble first; iPrecision is the digit count, the low bits of
// iSignSpecialPlaces hold the digits after the point, and 0x80 marks a minus. "-12.5" gives
// precision 3, sign byte 0x81, and fraction bytes 0x12 and 0x50. The text may hold only digits, a
// '-' and one '.'.
DBIBcd bcd(const std::string& text) {
    DBIBcd value{};
    std::string digits;
    int decimals = 0;
    bool seenPoint = false;
    for (char c : text) {
        if (c == '-') {
            value.iSignSpecialPlaces |= 0x80;
        } else if (c == '.') {
            seenPoint = true;
        } else {
            digits += c;
            decimals += seenPoint ? 1 : 0;
        }
    }
    value.iPrecision = static_cast<uint8_t>(digits.size());
    value.iSignSpecialPlaces = static_cast<uint8_t>(value.iSignSpecialPlaces | decimals);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto digit = static_cast<uint8_t>(digits[i] - '0');
        value.iFraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    return value;
}

// Unpacks the digits, splits off the last (low six bits) of them as decimals, and strips leading
// zeros from the whole part. Digits "005" with one decimal give whole "00", then "", then "0.5".
std::string bcdText(const DBIBcd& value) {
    std::string digits;
    for (int i = 0; i < value.iPrecision; ++i) {
        const uint8_t byte = value.iFraction[i / 2];
        digits += static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
    }
    const auto decimals = static_cast<std::size_t>(value.iSignSpecialPlaces & 0x3F);
    std::string whole = digits.substr(0, digits.size() - decimals);
    // std::min keeps an all-zero whole part from passing npos to erase.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    std::string text = (whole.empty() ? "0" : whole);
    if (decimals > 0) {
        text += "." + digits.substr(digits.size() - decimals);
    }
    return ((value.iSignSpecialPlaces & 0x80) != 0 ? "-" : "") + text;
}

// Joins every context slot of the latest error with " | ", for use as a failure message.
std::string errorContexts() {
    DBIErrInfo info{};
    EXPECT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    std::string joined;
    for (const auto& context : info.szContext) {
        joined += std::string(context) + " | ";
    }
    return joined;
}

// Gathers the latest error's string, code text, contexts and every stacked entry's text, and
// returns the first that contains one of these phrases in any letter case, or an empty string if
// none does.
std::string storageWording() {
    // Words of SQLite's own messages and of its SQL.
    static const char* const kPhrases[] = {"sqlite",
                                           "constraint failed",
                                           "unique",
                                           "not null",
                                           "no such table",
                                           "no such column",
                                           "database is locked",
                                           "database table is locked",
                                           "sql logic error",
                                           "syntax error",
                                           "not a database",
                                           "malformed",
                                           "disk i/o error",
                                           "unable to open",
                                           "ambiguous column",
                                           "attach",
                                           "rowid"};
    std::vector<std::string> texts;
    DBIErrInfo info{};
    EXPECT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    char text[DBIMAXMSGLEN + 1] = {};
    if (DbiGetErrorString(info.iError, text) == DBIERR_NONE) {
        texts.emplace_back(text);
    }
    texts.emplace_back(info.szErrCode);
    for (const auto& context : info.szContext) {
        texts.emplace_back(context);
    }
    DBIResult code = 0;
    int32_t native = 0;
    // Entries are read from 1 until the engine stops answering DBIERR_NONE; text is reused for
    // each.
    for (uint16_t entry = 1; DbiGetErrorEntry(entry, &code, &native, text) == DBIERR_NONE;
         ++entry) {
        texts.emplace_back(text);
    }
    for (const std::string& t : texts) {
        std::string lower = t;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const char* phrase : kPhrases) {
            if (lower.find(phrase) != std::string::npos) {
                return t;
            }
        }
    }
    return {};
}

std::string driverName(const ::testing::TestParamInfo<Driver>& info) {
    return info.param == Driver::Files ? "Files" : "Server";
}

// On the server, the schema is made at the first call and kept in schema_, so later calls give the
// same connection text.
std::pair<std::string, std::string> EngineTest::aliasParams() {
    if (driver() == Driver::Files) {
        return {"PARADOX", "PATH:" + env_.workDir()};
    }
    if (!schema_) {
        schema_ = std::make_unique<testsupport::PgSchema>();
    }
    return {"POSTGRES", "CONNECT:" + schema_->conninfo()};
}

uint64_t EngineTest::roundTrips() const {
    uint64_t trips = 0;
    EXPECT_EQ(QpGetRoundTrips(db_, &trips), DBIERR_NONE);
    return trips;
}

// The order matters: the engine must be started before the alias is added, and the alias must
// exist before QUILLPAR can be opened.
void EngineTest::SetUp() {
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    const auto [type, params] = aliasParams();
    ASSERT_EQ(DbiAddAlias(nullptr, "QUILLPAR", type.c_str(), params.c_str(), 1), DBIERR_NONE)
        << errorContexts();
    ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db_),
              DBIERR_NONE);
}

// db_ stays null when SetUp failed before the open, yet DbiExit still runs to match DbiInitFn.
void EngineTest::TearDown() {
    if (db_ != nullptr) {
        EXPECT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE);
    }
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

// Runs the three statements in order; the ASSERT returns at the first that fails.
void EngineTest::createSchema() {
    for (const char* statement : {kGolfer, kCourse, kResults}) {
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, statement, nullptr), DBIERR_NONE) << statement;
    }
}

hDBICur EngineTest::open(const char* table) {
    hDBICur cursor = nullptr;
    EXPECT_EQ(DbiOpenTable(db_, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor), DBIERR_NONE);
    return cursor;
}

// Fields go in order golfer, date, course, score.
void EngineTest::insertRound(hDBICur cursor, int32_t golfer, int32_t day, int32_t course,
                             int32_t score) {
    Record record(cursor);
    record.setInt(1, golfer).setDate(2, day).setInt(3, course).setInt(4, score);
    ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
}

// Without a rating, field 3 keeps the state the constructor's clear() gave it.
void EngineTest::insertCourse(hDBICur cursor, int32_t id, const char* name,
                              std::optional<std::string> rating, int32_t slope) {
    Record record(cursor);
    record.setInt(1, id).setText(2, name).setInt(4, slope);
    if (rating) {
        record.setDecimal(3, bcd(*rating));
    }
    ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
}

} // namespace enginetest
