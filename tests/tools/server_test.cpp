// quillpar-book on the run's PostgreSQL server: a server's book copied to a directory and
// exported, with the same rows, files and checksum as the same book in a directory; and a
// directory's book copied and imported into a server, in one transaction there.
#include "tests/support/pgbook.h"
#include "tests/tools/booktooltest.h"

namespace tooltest {
namespace {

class ServerBookTest : public BookToolTest {
protected:
    testsupport::PgSchema schema_;
};

TEST_F(ServerBookTest, AServersBookCopiesAndExportsAsTheSameBookInADirectory) {
    const std::string dir = env_.makeDir("dir");
    makeBook(dir, trickyRows());
    makeServerBook(schema_.conninfo(), trickyRows());
    const std::string server = "postgres:" + schema_.conninfo();

    const ToolRun fromDir = runBookTool({"copy", dir, env_.makeDir("copy of dir")});
    ASSERT_EQ(fromDir.status, 0) << fromDir.err;
    const std::string back = env_.makeDir("copy of server");
    const ToolRun fromServer = runBookTool({"copy", server, back});
    ASSERT_EQ(fromServer.status, 0) << fromServer.err;
    EXPECT_FALSE(checksumOf(fromServer).empty()) << fromServer.out;
    EXPECT_EQ(checksumOf(fromServer), checksumOf(fromDir));
    EXPECT_EQ(storedBook(back), storedBook(dir));

    const std::string dirFiles = env_.root() + "/dir files";
    const std::string serverFiles = env_.root() + "/server files";
    ASSERT_EQ(runBookTool({"export", dir, dirFiles}).status, 0);
    const ToolRun exported = runBookTool({"export", server, serverFiles});
    ASSERT_EQ(exported.status, 0) << exported.err;
    for (const char* file : {"/golfers.csv", "/courses.csv", "/rounds.csv"}) {
        EXPECT_EQ(readFile(serverFiles + file), readFile(dirFiles + file)) << file;
    }
}

TEST_F(ServerBookTest, ADirectorysBookCopiesAndImportsIntoAServer) {
    const std::string dir = env_.makeDir("dir");
    makeBook(dir, trickyRows());
    const std::string server = "postgres:" + schema_.conninfo();

    // Into the empty server book and back into a directory: the same rows and checksum.
    const ToolRun toServer = runBookTool({"copy", dir, server});
    ASSERT_EQ(toServer.status, 0) << toServer.err;
    EXPECT_FALSE(checksumOf(toServer).empty()) << toServer.out;
    const std::string back = env_.makeDir("back");
    const ToolRun fromServer = runBookTool({"copy", server, back});
    ASSERT_EQ(fromServer.status, 0) << fromServer.err;
    EXPECT_EQ(checksumOf(fromServer), checksumOf(toServer));
    EXPECT_EQ(storedBook(back), storedBook(dir));

    // The server book now holds rows: refused without --replace, replaced with it.
    const ToolRun refused = runBookTool({"copy", dir, server});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
    const ToolRun replaced = runBookTool({"copy", dir, server, "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(checksumOf(replaced), checksumOf(toServer));

    // The directory's files imported into another server book export as the same files.
    const std::string files = env_.root() + "/files";
    ASSERT_EQ(runBookTool({"export", dir, files}).status, 0);
    const testsupport::PgSchema other;
    const std::string otherServer = "postgres:" + other.conninfo();
    const ToolRun imported = runBookTool({"import", otherServer, files});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string again = env_.root() + "/again";
    ASSERT_EQ(runBookTool({"export", otherServer, again}).status, 0);
    for (const char* file : {"/golfers.csv", "/courses.csv", "/rounds.csv"}) {
        EXPECT_EQ(readFile(again + file), readFile(files + file)) << file;
    }
}

} // namespace
} // namespace tooltest
