// quillpar-book export and import: the files as written, the round trip, and every bad line.
#include "tests/tools/booktooltest.h"

namespace tooltest {
namespace {

using namespace std::string_literals;

class CsvTest : public BookToolTest {
protected:
    void SetUp() override {
        book_ = env_.makeDir("book");
        files_ = env_.makeDir("files");
    }
    std::string book_;
    std::string files_;
};

TEST_F(CsvTest, ExportWritesRfc4180AndTheRoundTripIsByteIdentical) {
    makeBook(book_, trickyRows());
    const std::string first = env_.root() + "/first"; // made by the export
    ToolRun run = runBookTool({"export", book_, first});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Exported 6 golfers, 3 courses and 5 rounds from " + book_ + " to " + first + "\n");
    EXPECT_EQ(readFile(first + "/golfers.csv"),
              "id,name\r\n1,\"Ann \"\"Birdie\"\" O'Hara\"\r\n2,\"Smith, John\"\r\n"
              "3,Zoë Øvergaard\r\n4,\"Two\r\nlines\"\r\n5,\"\"\r\n6,\r\n");
    EXPECT_EQ(readFile(first + "/courses.csv"),
              "id,name,rating,slope\r\n1,Links,72.5,113\r\n2,\"Hills, North\",-1.0,155\r\n"
              "3,,,0\r\n");
    EXPECT_EQ(readFile(first + "/rounds.csv"),
              "golfer,resultdate,course,score,slopescore\r\n1,2024-02-29,1,80,\r\n"
              "1,2024-03-01,2,79,\r\n2,0001-01-01,1,100,\r\n3,9999-12-31,3,-5,\r\n"
              "99,2023-07-04,42,72,\r\n");

    run = runBookTool({"import", env_.makeDir("fresh"), first});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Imported 6 golfers, 3 courses and 5 rounds into " + env_.root() + "/fresh\n");
    EXPECT_EQ(storedBook(env_.root() + "/fresh"), storedBook(book_));
    const std::string second = env_.root() + "/second";
    run = runBookTool({"export", env_.root() + "/fresh", second});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* file : {"/golfers.csv", "/courses.csv", "/rounds.csv"}) {
        EXPECT_EQ(readFile(second + file), readFile(first + file)) << file;
    }
}

TEST_F(CsvTest, EveryBadLineIsReportedWithItsFileLineAndReasonAndNothingIsWritten) {
    makeBook(book_, {{{10, "In the book"}}, {{1, "Links", "72.5", 113}}, {}});
    const std::vector<std::string> before = storedBook(book_);
    writeFile(files_ + "/golfers.csv", "id,name\r\n"
                                       "1,Good\r\n"
                                       "x1,Letters\r\n"
                                       ",No id\r\n"
                                       "1,Again\r\n"
                                       "10,In the book too\r\n"
                                       "2,Good,extra\r\n"
                                       "3,\"Nul\0byte\"\r\n"
                                       "4,\"Bad \xC3(\"\r\n"s);
    writeFile(files_ + "/courses.csv", "id,name,rating,slope\n"
                                       "2,Hills,72.55,113\n"
                                       "3,Dales,71.0,1x3\n");
    writeFile(files_ + "/rounds.csv", "golfer,resultdate,course,score,slopescore\r\n"
                                      "1,2023-02-30,1,80,\r\n"
                                      "1,,1,80,\r\n"
                                      "1,03/04/2023,1,80,\r\n"
                                      "1,2023-03-04,1,80,\r\n"
                                      "1,2023-03-04,2,81,\r\n"
                                      "1,\"2023-03-05,1,80,\r\n");
    const struct {
        const char* where;
        const char* reason;
    } expected[] = {
        {"golfers.csv:3: ", "non-numeric key: id \"x1\" is not a whole number"},
        {"golfers.csv:4: ", "missing key: id is empty"},
        {"golfers.csv:5: ", "duplicate key id 1: line 2 has it already"},
        {"golfers.csv:6: ", "duplicate key id 10: the book has it already"},
        {"golfers.csv:7: ", "3 fields where id,name are 2"},
        {"golfers.csv:8: ", "name holds a NUL character"},
        {"golfers.csv:9: ", "name is not UTF-8 text"},
        {"courses.csv:2: ", "rating \"72.55\" has more than 1 decimal"},
        {"courses.csv:3: ", "slope \"1x3\" is not a whole number"},
        {"rounds.csv:2: ", "resultdate 2023-02-30 is a date that does not exist"},
        {"rounds.csv:3: ", "missing key: resultdate is empty"},
        {"rounds.csv:4: ", "resultdate \"03/04/2023\" is not a date in the form YYYY-MM-DD"},
        {"rounds.csv:6: ", "duplicate key golfer 1, resultdate 2023-03-04: line 5 has it already"},
        {"rounds.csv:7: ", "a quoted field is never closed"},
    };
    for (const auto& dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "import");
        std::vector<std::string> args = {"import", book_, files_};
        if (dryRun) {
            args.emplace_back("--dry-run");
        }
        const ToolRun run = runBookTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        std::string report;
        for (const auto& line : expected) {
            report += files_ + "/" + line.where + line.reason + "\n";
        }
        report += "quillpar-book: 14 bad lines; nothing was written to " + book_ + "\n";
        EXPECT_EQ(run.err, report);
        EXPECT_EQ(storedBook(book_), before);
    }
}

TEST_F(CsvTest, ADryRunSaysWhatWouldBeAddedAndWritesNothing) {
    makeBook(book_, {{{10, "In the book"}}, {}, {}});
    const std::vector<std::string> before = storedBook(book_);
    writeFile(files_ + "/golfers.csv", "id,name\r\n1,One\r\n2,Two\r\n");
    writeFile(files_ + "/rounds.csv", "golfer,resultdate,course,score,slopescore\r\n"
                                      "1,2024-01-01,1,80,\r\n1,2024-01-02,1,81,\r\n");
    ToolRun run = runBookTool({"import", "--dry-run", book_, files_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Would add 2 golfers, 0 courses and 2 rounds to " + book_ +
                           " (a dry run: nothing was written)\n");
    EXPECT_EQ(storedBook(book_), before);

    // A book without tables: the dry run makes none.
    const std::string fresh = env_.makeDir("fresh");
    run = runBookTool({"import", fresh, files_, "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(storedBook(fresh), storedBook(env_.makeDir("empty")));

    run = runBookTool({"import", book_, files_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(storedRows(book_, "GOLFER"),
              (std::vector<std::string>{"1|One", "2|Two", "10|In the book"}));
    EXPECT_EQ(storedRows(book_, "RESULTS").size(), 2U);
}

// The book's keys are read in one pass for a book not much larger than the file, and looked up
// one by one in a larger one: either way a key the book has is a duplicate.
TEST_F(CsvTest, AKeyTheBookHasIsADuplicateInASmallBookAndInALargeOne) {
    writeFile(files_ + "/golfers.csv", "id,name\r\n3,Three\r\n1000,New\r\n");
    for (const int golfers : {3, 40}) {
        SCOPED_TRACE(golfers);
        BookRows rows;
        for (int32_t id = 1; id <= golfers; ++id) {
            rows.golfers.push_back({id, "Golfer"});
        }
        const std::string book = env_.makeDir("book of " + std::to_string(golfers));
        makeBook(book, rows);
        const ToolRun run = runBookTool({"import", book, files_, "--dry-run"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, files_ +
                               "/golfers.csv:2: duplicate key id 3: the book has it already\n"
                               "quillpar-book: 1 bad line; nothing was written to " +
                               book + "\n");
    }
}

} // namespace
} // namespace tooltest
