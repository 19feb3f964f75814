// quillpar-book copy SOURCE TARGET [--replace]
#include "tools/book.h"
#include "tools/checksum.h"
#include "tools/commands.h"
#include "tools/errors.h"

#include <array>
#include <memory>

namespace booktool {
namespace {

// Reads every row of `cursor` into `checksum`, answering the count; `done` counts on for the
// progress line.
uint64_t checksumRows(BookCursor& cursor, BookChecksum& checksum, Progress& progress,
                      uint64_t& done, uint64_t total) {
    // Reused for every row so their storage is not made again for each one.
    std::vector<std::string> texts;
    std::vector<CsvCell> cells;
    // The table's name goes in before its rows, as copyBook does for the source, so both sums are
    // built in the same order.
    checksum.table(cursor.table().name);
    uint64_t rows = 0;
    // Rewound because the same cursor was just used to insert.
    cursor.toBegin();
    while (cursor.next()) {
        cursor.cells(texts, cells);
        checksum.row(cells);
        ++rows;
        // `done` runs on across the tables, so the progress line reaches `total` only after all
        // three.
        progress.update("checking the copy", ++done, total);
    }
    return rows;
}

} // namespace

void copyBook(const std::string& sourceName, const std::string& targetName, bool replace,
              Progress& progress, std::FILE* out) {
    const auto& tables = bookTables();
    EngineSession engine;
    Book source(sourceName, "QUILLPARBOOK_SOURCE", true);
    Book target(targetName, "QUILLPARBOOK_TARGET", false);
    // Refused before any cursor or transaction is opened.
    if (!source.directory().empty() && source.directory() == target.directory()) {
        badUsage("SOURCE and TARGET are the same book (" + source.directory() + ")");
    }
    // The tables made in the target, named in the failure message; `committing` picks which
    // message a failure gets.
    std::string created;
    bool committing = false;
    try {
        std::vector<std::unique_ptr<BookCursor>> from;
        uint64_t total = 0;
        for (const BookTable& table : tables) {
            if (!source.hasTable(table)) {
                // A missing source table ends the copy before the target is looked at.
                throw BookError(kExitFailed,
                                source.name() + " has no table " + std::string(table.name));
            }
            from.push_back(std::make_unique<BookCursor>(source, table, true));
            total += from.back()->count();
        }
        // Everything about the target is looked at before anything is written to it.
        std::array<bool, 3> present{};
        std::string rowsThere;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            present[i] = target.hasTable(tables[i]);
            if (present[i]) {
                BookCursor existing(target, tables[i], true);
                // Builds the refusal text, such as "golfers 12 rows, rounds 3 rows".
                if (const uint32_t rows = existing.count(); rows > 0) {
                    rowsThere += (rowsThere.empty() ? "" : ", ") + std::string(tables[i].name) +
                                 " " + std::to_string(rows) + " rows";
                }
            }
        }
        if (!rowsThere.empty() && !replace) {
            throw BookError(kExitFailed, target.name() + " is not empty (" + rowsThere +
                                             "): give --replace to replace its rows");
        }
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (!present[i]) {
                // Tables are made before the transaction starts, which is why a failure message
                // names them apart from "nothing was written".
                target.createTable(tables[i]);
                created += (created.empty() ? "" : ", ") + std::string(tables[i].name);
            }
        }
        std::vector<std::unique_ptr<BookCursor>> to;
        for (const BookTable& table : tables) {
            to.push_back(std::make_unique<BookCursor>(target, table, false));
        }

        // Emptying under --replace happens inside the transaction, with the inserts.
        Transaction transaction(target);
        if (replace) {
            for (auto& cursor : to) {
                cursor->removeAll();
            }
        }
        BookChecksum sourceSum;
        std::array<uint64_t, 3> copied{};
        uint64_t done = 0;
        std::vector<std::string> texts;
        std::vector<CsvCell> cells;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const std::string label = "copying " + std::string(tables[i].noun);
            sourceSum.table(tables[i].name);
            from[i]->toBegin();
            while (from[i]->next()) {
                from[i]->cells(texts, cells);
                // Each source row goes into the source checksum as it is copied, so the source is
                // read only once.
                sourceSum.row(cells);
                to[i]->copyFrom(*from[i]);
                to[i]->insert();
                ++copied[i];
                progress.update(label, ++done, total);
            }
        }
        // The target is read back within the transaction: what it would commit must be what
        // was read.
        BookChecksum targetSum;
        done = 0;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            // The cursor's count and the rows actually read back must both equal the rows
            // inserted.
            const uint64_t counted = to[i]->count();
            const uint64_t read = checksumRows(*to[i], targetSum, progress, done, total);
            if (counted != copied[i] || read != copied[i]) {
                throw BookError(kExitFailed, "the copy of " + std::string(tables[i].name) +
                                                 " has " + std::to_string(read) +
                                                 " rows, not the " + std::to_string(copied[i]) +
                                                 " read from " + source.name());
            }
        }
        // The two sums are compared as the text result() gives.
        if (targetSum.result() != sourceSum.result()) {
            throw BookError(kExitFailed, "the copy's checksum " + targetSum.result() +
                                             " is not the source's " + sourceSum.result());
        }
        // Set before commit, so a failure thrown by commit itself is told that some tables may
        // already hold the copy.
        committing = true;
        transaction.commit();
        progress.finish();
        std::fprintf(out, "Copied %s from %s to %s, checksum sha256:%s\n",
                     rowCounts(copied).c_str(), source.name().c_str(), target.name().c_str(),
                     sourceSum.result().c_str());
    } catch (const std::exception& error) {
        progress.finish();
        std::string message = error.what();
        if (committing) {
            message += "; a table whose commit came before the failure may hold the copy: copy "
                       "again with --replace";
        } else {
            message += "; nothing was written to " + target.name();
        }
        // The made tables are mentioned only when the copy never reached its commit.
        if (!created.empty() && !committing) {
            message += " (but for the empty tables made for the copy: " + created + ")";
        }
        const auto* bookError = dynamic_cast<const BookError*>(&error);
        // A BookError keeps its own status; any other exception, such as EngineFailure, gets
        // kExitFailed.
        throw BookError(bookError != nullptr ? bookError->status() : kExitFailed, message);
    }
}

} // namespace booktool
