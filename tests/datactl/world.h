// A score book of its own for one test: a temporary working directory with the QUILLPAR alias
// registered for it, the three tables created by their definitions and rows put in directly
// through the engine (not through the datasets under test).
#pragma once

#include "datactl/fieldvalue.h"
#include "tests/support/pgbook.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace datactltest {

using datactl::Date;
using datactl::FieldValue;

// Day number of a calendar date, in the engine's numbering.
Date ymd(int year, int month, int day);

// Inserts rows into `table` ("GOLFER"...) of the QUILLPAR alias straight through the engine: one
// value per column in column order. Throws std::runtime_error naming the failed engine call.
// Each row is a commit of its own, unless `oneCommit`: then the rows are one transaction, one post
// of several rows that the programs following the book hear at once.
void insertRows(const char* table, const std::vector<std::vector<FieldValue>>& rows,
                bool oneCommit = false);

// Where a world's tables are: files in its working directory, or a schema of its own on the run's
// PostgreSQL server (the QUILLPAR alias is then a POSTGRES alias).
enum class Storage { Files, Server };
std::string storageName(const ::testing::TestParamInfo<Storage>& info);
inline const auto kBothStorages = ::testing::Values(Storage::Files, Storage::Server);

// Files, unless QUILLPAR_TEST_STORAGE=server asks for a server book: how a whole test executable
// (the windows') runs once more on the run's PostgreSQL server.
Storage defaultStorage();

class World {
public:
    // Creates the tables from `definitions` (the schema's three statements by default).
    explicit World(std::vector<std::string> definitions = {}, Storage storage = defaultStorage());
    explicit World(Storage storage) : World({}, storage) {}
    // The same on a book of another driver: the alias names `driver` with `params` (a POSTGRES
    // alias with CONNECT: and a connection string).
    World(const char* driver, const std::string& params);

    // Inserts rows into `table` ("GOLFER"...): one value per column in column order.
    void insert(const char* table, std::initializer_list<std::vector<FieldValue>> rows);
    void golfers(std::initializer_list<int> ids);
    // Rows of a table matching nothing but the table itself.
    int countRows(const char* table);

    // The directory of the tables, and the configuration home naming it QUILLPAR.
    std::string workDir() const { return env_.workDir(); }
    std::string configHome() const { return env_.configHome(); }
    // The server book's schema; null for files.
    const testsupport::PgSchema* schema() const { return schema_.get(); }

private:
    void create(const char* driver, const std::string& params,
                std::vector<std::string> definitions);

    testsupport::TempEnv env_;
    std::unique_ptr<testsupport::PgSchema> schema_;
};

} // namespace datactltest
