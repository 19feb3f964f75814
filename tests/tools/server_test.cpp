// quillpar-book on the run's PostgreSQL server: a server's book copied to a directory and
// exported, with the same rows, files and checksum as the same book in a directory.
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

} // namespace
} // namespace tooltest
