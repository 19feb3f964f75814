// A book on the run's PostgreSQL server: a schema of its own in the tests' database, made for one
// test and dropped with everything in it when the object goes. Tests reach it through a POSTGRES
// alias whose connection string makes the schema the search path.
#pragma once

#include <string>

namespace testsupport {

class PgSchema {
public:
    PgSchema(); // throws std::runtime_error when the server cannot be reached
    ~PgSchema();
    PgSchema(const PgSchema&) = delete;
    PgSchema& operator=(const PgSchema&) = delete;

    const std::string& name() const { return name_; }
    // The owner's connection string, with this schema as the search path.
    std::string conninfo() const;
    // The reader role's (tests/support/pgserver.h), with this schema as the search path.
    std::string readerConninfo() const;
    // Lets the reader role see the schema and read its tables (SELECT only).
    void grantReader() const;
    // Runs statements as the owner on this schema; throws std::runtime_error when they fail.
    void execute(const std::string& sql) const;

private:
    std::string name_;
};

} // namespace testsupport
