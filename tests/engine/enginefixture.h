// A started engine with the QUILLPAR alias on a temporary directory, and helpers to fill and
// read record buffers.
#pragma once

#include "store/dbi.h"
#include "tests/support/pgbook.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

inline constexpr const char* kGolfer =
    "CREATE TABLE GOLFER ( \tid INTEGER, \tname VARCHAR(128), \tPRIMARY KEY (id) ) ";
inline constexpr const char* kCourse =
    "CREATE TABLE COURSE ( \tid INTEGER, \tname VARCHAR(128), \trating DECIMAL(4,1), \tslope "
    "INTEGER, \tPRIMARY KEY (id) ) ";
inline constexpr const char* kResults =
    "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate DATE, \tcourse INTEGER, \tscore "
    "INTEGER, \tslopescore DECIMAL(4,1), \tPRIMARY KEY (golfer, resultdate) ) ";

// Day number (day 1 = 0001-01-01) of a calendar date.
int32_t dayOf(int year, int month, int day);

// A record buffer of a cursor, with typed access by field number.
class Record {
public:
    explicit Record(hDBICur cursor);
    void* data() { return buffer_.data(); }
    const void* data() const { return buffer_.data(); }
    Record& clear();
    Record& setInt(uint16_t field, int32_t value);
    Record& setDate(uint16_t field, int32_t day);
    Record& setDecimal(uint16_t field, const DBIBcd& value);
    Record& setText(uint16_t field, const std::string& value);
    Record& setBlank(uint16_t field);
    std::optional<int32_t> getInt(uint16_t field) const;
    std::optional<double> getFloat(uint16_t field) const;
    std::optional<DBIBcd> getDecimal(uint16_t field) const;
    std::optional<std::string> getText(uint16_t field) const;

private:
    hDBICur cursor_;
    std::vector<unsigned char> buffer_;
};

// Packs decimal digits: bcd("72.25") has precision 4 and 2 decimals.
DBIBcd bcd(const std::string& text);
std::string bcdText(const DBIBcd& value);

// The last error's contexts joined by " | ".
std::string errorContexts();

// The first text of the last error that a user can be shown (the code's text, the contexts, the
// entries of the error stack) and that speaks of the storage library instead of the user's tables
// and records; empty when there is none.
std::string storageWording();

// Where a test's book is: table files in its working directory, or a schema of its own on the
// run's PostgreSQL server.
enum class Driver { Files, Server };
std::string driverName(const ::testing::TestParamInfo<Driver>& info);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The book's driver: a test on both drivers answers its parameter.
    virtual Driver driver() const { return Driver::Files; }
    // The QUILLPAR alias's driver type and parameters for the book.
    virtual std::pair<std::string, std::string> aliasParams();
    // The round trips the database has made to its server so far.
    uint64_t roundTrips() const;

    void createSchema();
    hDBICur open(const char* table);
    void insertRound(hDBICur cursor, int32_t golfer, int32_t day, int32_t course, int32_t score);
    void insertCourse(hDBICur cursor, int32_t id, const char* name,
                      std::optional<std::string> rating, int32_t slope);

    testsupport::TempEnv env_;
    std::unique_ptr<testsupport::PgSchema> schema_; // the server book's
    hDBIDb db_ = nullptr;
};

// A test that runs on both drivers: INSTANTIATE_TEST_SUITE_P(..., kBothDrivers, driverName).
template <typename Base = EngineTest>
class OnBothDrivers : public Base, public ::testing::WithParamInterface<Driver> {
protected:
    Driver driver() const override { return this->GetParam(); }
};

inline const auto kBothDrivers = ::testing::Values(Driver::Files, Driver::Server);

} // namespace enginetest
