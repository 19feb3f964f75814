// The program's own write path killed at random moments: a writer process posts inserts, changes
// and deletes of courses, golfers and rounds through the main window's views and is killed with
// SIGKILL again and again. After every kill each acknowledged write is in the files (and each
// acknowledged delete is gone), the one write in flight is either wholly there or not at all,
// and every table file passes SQLite's integrity check.
#include "tests/datactl/world.h"
#include "tests/support/childprocess.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Rows = std::map<std::string, std::string>; // key -> values, as the writer writes them
using Book = std::map<std::string, Rows>;        // table name -> rows

// One announced write: the row under `oldKey` goes, the row under `newKey` comes ("-": none).
struct Write {
    std::string table, oldKey, newKey, values;
};

void applyWrite(Book& book, const Write& write) {
    Rows& rows = book[write.table];
    if (write.oldKey != "-") {
        rows.erase(write.oldKey);
    }
    if (write.newKey != "-") {
        rows[write.newKey] = write.values;
    }
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text == nullptr ? std::string() : std::string(text);
}

// Reads a table file the way the writer describes its rows; `integrity` gets the first line of
// SQLite's integrity check.
Rows readTable(const std::string& dir, const std::string& table, std::string& integrity) {
    static const std::map<std::string, std::string> queries = {
        {"GOLFER", "SELECT id, name FROM GOLFER"},
        {"COURSE", "SELECT id, name || ';' || printf('%.1f', rating) || ';' || slope FROM COURSE"},
        {"RESULTS", "SELECT golfer || ';' || resultdate, "
                    "course || ';' || score || ';' || coalesce(slopescore, '') FROM RESULTS"}};
    sqlite3* db = nullptr;
    Rows rows;
    integrity = "cannot open";
    const std::string file = dir + "/" + table + ".DB";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            integrity = columnText(stmt, 0);
        }
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(db, queries.at(table).c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            rows[columnText(stmt, 0)] = columnText(stmt, 1);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

std::string describe(const Rows& rows) {
    std::ostringstream out;
    for (const auto& [key, values] : rows) {
        out << "  " << key << " = " << values << "\n";
    }
    return out.str();
}

// Splits the writer's report into the writes it acknowledged and the one it had announced but
// not seen acknowledged when it died.
std::vector<Write> acknowledgedWrites(const std::vector<std::string>& lines,
                                      std::optional<Write>& inFlight) {
    std::vector<Write> done;
    inFlight.reset();
    for (const std::string& line : lines) {
        if (line.rfind("B\t", 0) == 0) {
            std::istringstream in(line.substr(2));
            Write w;
            std::getline(in, w.table, '\t');
            std::getline(in, w.oldKey, '\t');
            std::getline(in, w.newKey, '\t');
            std::getline(in, w.values);
            inFlight = w;
        } else if (line == "A" && inFlight) {
            done.push_back(*inFlight);
            inFlight.reset();
        }
    }
    return done;
}

std::string workingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

constexpr int kKills = 220;

TEST(CrashSafety, WriterKilledAtRandomKeepsEveryAcknowledgedPostAndSoundFiles) {
    datactltest::World world;
    const std::string dir = workingDirectory();
    std::mt19937 random(20261213);
    Book book{{"GOLFER", {}}, {"COURSE", {}}, {"RESULTS", {}}};
    int checked = 0; // runs whose kill came and whose files were then checked in full
    std::size_t writes = 0;
    std::size_t inFlightLanded = 0;
    std::map<std::string, int> kinds; // "GOLFER insert" -> acknowledged count
    for (int run = 0; run < kKills; ++run) {
        testsupport::ChildProcess writer(
            VIEW_WRITER_PROBE_PATH, {std::to_string(random()), std::to_string(1 + run * 10000)});
        ASSERT_TRUE(writer.started());
        // Mostly once the views are open, at a random moment of the writing; now and then
        // while they are still opening.
        if (std::uniform_int_distribution<int>(0, 9)(random) > 0) {
            ASSERT_TRUE(writer.waitForLine("R", std::chrono::seconds(30)))
                << "the writer did not open its views";
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
        ASSERT_TRUE(writer.kill()) << "the writer ended by itself in run " << run;

        std::optional<Write> inFlight;
        const std::vector<Write> done = acknowledgedWrites(writer.lines(), inFlight);
        writes += done.size();
        for (const Write& w : done) {
            applyWrite(book, w);
            ++kinds[w.table + (w.oldKey == "-"   ? " insert"
                               : w.newKey == "-" ? " delete"
                                                 : " modify")];
        }
        for (auto& [table, expected] : book) {
            std::string integrity;
            const Rows stored = readTable(dir, table, integrity);
            ASSERT_EQ(integrity, "ok") << table << " after run " << run;
            if (stored == expected) {
                continue;
            }
            // The write in flight when the kill came may have landed, but only whole.
            ASSERT_TRUE(inFlight && inFlight->table == table)
                << table << " after run " << run << " holds\n"
                << describe(stored) << "but the acknowledged writes give\n"
                << describe(expected);
            Book landed{{table, expected}};
            applyWrite(landed, *inFlight);
            ASSERT_EQ(stored, landed[table])
                << table << " after run " << run << ": the write in flight is half there\n"
                << "stored:\n"
                << describe(stored) << "expected:\n"
                << describe(landed[table]);
            expected = stored;
            ++inFlightLanded;
        }
        ++checked;
    }
    EXPECT_EQ(checked, kKills);
    // The kills must have come while writing, not only around it: more writes acknowledged
    // than runs, even in a sanitizer build on a loaded machine (about 10 a run when quiet).
    EXPECT_GT(writes, static_cast<std::size_t>(kKills));
    for (const char* table : {"GOLFER", "COURSE", "RESULTS"}) {
        for (const char* kind : {" insert", " modify", " delete"}) {
            EXPECT_GT(kinds[std::string(table) + kind], 0) << table << kind;
        }
    }
    std::cout << "[ figures  ] " << checked << " kills, " << writes << " acknowledged writes, "
              << inFlightLanded << " unacknowledged writes found whole\n";
}

} // namespace
