// PostgreSQL connection strings as its client library reads them ("host=club dbname=book", or a
// postgresql:// URI), looked at for what the book tool must refuse in them.
#pragma once

#include <string>
#include <string_view>

namespace booktool {

// Why a connection string is not to be taken, or empty when it may be: a password in it (one
// belongs in the password file), or a form the client library would not read.
std::string connectionStringProblem(std::string_view conninfo);

} // namespace booktool
