// The book tool's commands. Each throws BookError or EngineFailure when it fails; its result line
// goes to `out`, bad lines and the progress line to `err`.
#pragma once

#include "tools/progress.h"

#include <cstdio>
#include <string>

namespace booktool {

// Copies the three tables of `source` into `target` in one transaction of the target, checked
// by row counts and checksum before it is committed. A target with rows is refused unless
// `replace`, which empties it in the same transaction.
void copyBook(const std::string& source, const std::string& target, bool replace,
              Progress& progress, std::FILE* out);

// Registers alias `name` for good, replacing one of that name: `driver` "paradox" with a
// directory, or "postgres" with a connection string.
void registerAlias(const std::string& name, const std::string& driver, const std::string& where,
                   std::FILE* out);

// golfers.csv, courses.csv and rounds.csv in `dir`, from the book and into it.
void exportBook(const std::string& book, const std::string& dir, Progress& progress,
                std::FILE* out);
void importBook(const std::string& book, const std::string& dir, bool dryRun, Progress& progress,
                std::FILE* out, std::FILE* err);

// The usage text.
const char* usage();

} // namespace booktool
