// quillpar-book copy and alias, run as the user runs them.
#include "tests/tools/booktooltest.h"

#include <sys/stat.h>

#include <sstream>

namespace tooltest {
namespace {

class CopyTest : public BookToolTest {
protected:
    void SetUp() override {
        source_ = env_.makeDir("source");
        target_ = env_.makeDir("target");
        makeBook(source_, trickyRows());
    }
    std::string source_;
    std::string target_;
};

TEST_F(CopyTest, WrongCommandLinesExitWith2TheUsageAndNothingDone) {
    const std::string noDir = env_.root() + "/missing";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"copy"},
        {"copy", source_},
        {"copy", source_, target_, "extra"},
        {"copy", source_, target_, "--force"},
        {"copy", source_, target_, "--dry-run"},
        {"copy", source_, noDir},
        {"copy", "NOSUCHALIAS", target_},
        {"copy", source_, source_ + "/."},
        {"copy", source_, "postgres:host=h password=secret"},
        {"copy", source_, "postgres:"},
        {"export", source_},
        {"export", source_, target_, "--replace"},
        {"import", target_, noDir},
        {"import", target_, source_, "--replace"},
        {"alias", "CLUB", "paradox"},
        {"alias", "CLUB", "mysql", "host=h"},
        {"alias", "CLUB", "paradox", noDir},
        {"alias", "CLUB", "postgres", "host=h password=secret"},
        {"alias", "CLUB", "postgres", "postgresql://u:secret@h/db"},
        {"alias", "CL/UB", "paradox", source_},
        {"alias", std::string(40, 'A'), "paradox", source_},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        const ToolRun run = runBookTool(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.err.starts_with("quillpar-book: ")) << run.err;
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(storedBook(target_), storedBook(env_.makeDir("empty")));
    EXPECT_EQ(readFile(env_.configHome() + "/quillpar-engine/aliases.conf"), "");
}

TEST_F(CopyTest, ACopyCarriesEveryValueAndItsChecksumAgreesWithTheTargets) {
    const ToolRun run = runBookTool({"copy", source_, target_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Copied 6 golfers, 3 courses and 5 rounds from " + source_ +
                                    " to " + target_ + ", checksum sha256:"))
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(storedBook(target_), storedBook(source_));
    ASSERT_EQ(storedRows(target_, "GOLFER").size(), 6U);

    // The same rows give the same checksum from the copy; other rows another.
    const std::string again = env_.makeDir("again");
    const ToolRun second = runBookTool({"copy", target_, again});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(checksumOf(second), checksumOf(run));
    BookRows fewer = trickyRows();
    fewer.rounds.pop_back();
    const std::string other = env_.makeDir("other");
    makeBook(other, fewer);
    const ToolRun third = runBookTool({"copy", other, env_.makeDir("third")});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(checksumOf(third), checksumOf(run));
    EXPECT_FALSE(checksumOf(run).empty()) << run.out;
}

TEST_F(CopyTest, ATargetWithRowsIsRefusedUnlessReplacedAndReplacingLeavesOnlyTheSource) {
    makeBook(target_, {{{1, "Someone else"}, {77, "Only here"}}, {}, {{77, "2020-01-01", 1, 90}}});
    const std::vector<std::string> before = storedBook(target_);

    const ToolRun refused = runBookTool({"copy", source_, target_});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is not empty (GOLFER 2 rows, RESULTS 1 rows)"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
    EXPECT_EQ(storedBook(target_), before);

    const ToolRun replaced = runBookTool({"copy", "--replace", source_, target_});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(storedBook(target_), storedBook(source_));
}

// A copy that fails partway (here the target's RESULTS file is write-protected, which the copy
// finds at its first write of a round, after the golfers and courses) leaves the target as it was.
TEST_F(CopyTest, ACopyThatFailsPartwayLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        BookRows targetRows;
        bool replace;
    };
    const Case cases[] = {
        {"into an empty book", {}, false},
        {"replacing a book's rows", {{{1, "Kept"}}, {{5, "Kept", "70.0", 120}}, {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = env_.makeDir(std::string("failing ") + c.name);
        makeBook(target, c.targetRows);
        const std::vector<std::string> before = storedBook(target);
        ASSERT_EQ(chmod((target + "/RESULTS.DB").c_str(), 0444), 0);

        std::vector<std::string> args = {"copy", source_, target};
        if (c.replace) {
            args.emplace_back("--replace");
        }
        const ToolRun run = runBookTool(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("read only"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was written to " + target), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(storedBook(target), before);
    }
}

TEST_F(CopyTest, AnAliasIsRegisteredForGoodAndReplacesOneOfItsName) {
    // The aliases file's lines other than comments.
    const auto aliasLines = [file = env_.configHome() + "/quillpar-engine/aliases.conf"] {
        std::string lines;
        std::istringstream in(readFile(file));
        for (std::string line; std::getline(in, line);) {
            lines += line.starts_with("#") ? "" : line + "\n";
        }
        return lines;
    };
    ToolRun run = runBookTool({"alias", "CLUB", "paradox", source_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(aliasLines(), "CLUB\tPARADOX\tPATH:" + source_ + "\n");

    // Another process finds it: a copy from the alias.
    run = runBookTool({"copy", "CLUB", target_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(storedBook(target_), storedBook(source_));

    run = runBookTool({"alias", "CLUB", "PARADOX", target_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(aliasLines(), "CLUB\tPARADOX\tPATH:" + target_ + "\n");

    // A password is refused and the alias stays as it was.
    run = runBookTool({"alias", "CLUB", "postgres", "service=club password=secret"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("~/.pgpass"), std::string::npos) << run.err;
    EXPECT_EQ(aliasLines(), "CLUB\tPARADOX\tPATH:" + target_ + "\n");

    // A server's book: the connection string as given, the password left to its own file.
    run = runBookTool({"alias", "CLUB", "postgres", "service=club sslmode=require"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(aliasLines(), "CLUB\tPOSTGRES\tCONNECT:service=club sslmode=require\n");
}

} // namespace
} // namespace tooltest
