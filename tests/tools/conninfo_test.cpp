// Connection strings with a password are refused wherever libpq would find it in them.
#include "tools/conninfo.h"

#include <gtest/gtest.h>

namespace booktool {
namespace {

TEST(ConnectionString, APasswordIsFoundInEveryFormAndNothingElseIsTakenForOne) {
    struct Case {
        const char* conninfo;
        bool refused;
    } const cases[] = {
        {"service=club", false},
        {"host=/tmp/pg port=5433 dbname=book user=secretary", false},
        {"  host = clubhouse   dbname='score book' ", false},
        {"application_name='password=not really'", false},
        {"dbname=a\\ password=b", false}, // an escaped blank: one value
        {"postgresql://secretary@clubhouse:5432/book?sslmode=require", false},
        {"password=secret", true},
        {"host=h password = 'it''s'", true},
        {"host=h PASSWORD=x", true},
        {"dbname='a b' password=''", true},
        {"postgresql://secretary:secret@clubhouse/book", true},
        {"postgres://u@h/db?sslmode=require&password=x", true},
        {"", true},          // empty
        {"clubhouse", true}, // not keyword=value
        {"dbname='open", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!connectionStringProblem(c.conninfo).empty(), c.refused) << c.conninfo;
    }
    EXPECT_NE(connectionStringProblem("password=x").find("password file"), std::string::npos);
}

} // namespace
} // namespace booktool
