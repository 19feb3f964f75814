// Local SQL on a PostgreSQL server: the statement as the server is to run it, and its rows.
#pragma once

#include "engine/postgres/pgconnection.h"
#include "engine/tablestorage.h"

#include <memory>
#include <string>

namespace engine {

// `text` as the server runs it: a table named as a file ("RESULTS.DB", quoted) is the server's
// table; each division goes through the session's exact division (decimals give the double
// nearest the exact quotient, integers divide as SQL does); and an item of the select list that is
// an expression without a name is named by its text, as the file driver names it.
std::string pgQueryText(const std::string& text);

// Runs one reading statement in a read-only transaction (one round trip) and answers its rows.
std::unique_ptr<QueryRows> runPgQuery(PgConnection& connection, const std::string& text,
                                      const std::vector<std::string>& contexts);

} // namespace engine
