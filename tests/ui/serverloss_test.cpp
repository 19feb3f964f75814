// The main window on a server book whose server goes away under it: the next action shows the
// engine's message naming the server in the application's box at once, nothing hangs or crashes,
// a post is kept as it was typed instead of reported saved, and once the server is back the next
// action connects again by itself and the views read the book anew.
#include "ui/mainform.h"

#include "datactl/exceptions.h"
#include "tests/datactl/world.h"
#include "tests/support/ownpgserver.h"
#include "tests/ui/uitestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <QTabWidget>
#include <QTest>

namespace {

using datactl::FieldValue;
using datactl::TDataSetState;
using datactl::TNavigateBtn;
using datactltest::ymd;
using Clock = std::chrono::steady_clock;

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

class ServerLossTest : public ::testing::Test, public uitest::UiHarness {
protected:
    void SetUp() override {
        // The book lives on a server of this test's own whichever book the run asks for.
        if (datactltest::defaultStorage() == datactltest::Storage::Server) {
            GTEST_SKIP() << "runs on a server of its own in the first run";
        }
        ASSERT_TRUE(server.start()) << "the test's own server did not start";
        world.emplace("POSTGRES", "CONNECT:" + server.conninfo());
        world->insert("COURSE",
                      {{i32(10), QStringLiteral("Old Course"), datactl::Bcd{720000}, i32(113)}});
        world->golfers({1, 2, 3});
        world->insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                                  {i32(1), ymd(1997, 3, 15), i32(10), i32(85)},
                                  {i32(2), ymd(1997, 5, 1), i32(10), i32(95)},
                                  {i32(3), ymd(1997, 6, 1), i32(10), i32(99)}});
        form.emplace();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*form));
        app().clearErrors();
    }

    void click(datactl::TDBNavigator* bar, TNavigateBtn button) {
        QTest::mouseClick(bar->Button(button), Qt::LeftButton);
    }
    // The boxes the application was handed since the last look, and none kept for the next.
    std::vector<std::string> takeBoxes() {
        std::vector<std::string> texts = app().errors();
        app().clearErrors();
        return texts;
    }
    // What the box says of a lost server: what happened, then which server.
    std::string lostMessage() const {
        return "Connection to the server lost. Server: " + server.dir() +
               " port 5432, database quillpar";
    }
    // Expects each box shown to tell of the lost server, and at least one.
    void expectLostBoxes(const char* action) {
        const std::vector<std::string> boxes = takeBoxes();
        EXPECT_FALSE(boxes.empty()) << action << " showed no box";
        for (const std::string& box : boxes) {
            EXPECT_EQ(box.rfind(lostMessage(), 0), 0U) << action << ": " << box;
        }
    }

    testsupport::OwnPgServer server;
    std::optional<datactltest::World> world;
    std::optional<TMainForm> form;
};

// The golfer bar's Next while the server is down; the Next after it is back reads the next
// golfer's rounds as they are now, with the rounds another program posted meanwhile, and its
// live handicap.
TEST_F(ServerLossTest, NextWhileTheServerIsDownShowsTheBoxAndTheNextAfterItIsBackReadsAgain) {
    TMainForm& f = *form;
    ASSERT_EQ(f.DBEdit5->text(), "1");
    ASSERT_TRUE(server.stop());
    const auto started = Clock::now();
    click(f.DBNavigator2, TNavigateBtn::nbNext);
    // No wait for the server beyond the connection's bounded timeout (5 s).
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    expectLostBoxes("Next");

    ASSERT_TRUE(server.start());
    datactltest::insertRows("RESULTS", {{i32(3), ymd(1997, 6, 10), i32(10), i32(80)},
                                        {i32(3), ymd(1997, 6, 11), i32(10), i32(82)},
                                        {i32(3), ymd(1997, 6, 12), i32(10), i32(84)},
                                        {i32(3), ymd(1997, 6, 13), i32(10), i32(86)}});
    click(f.DBNavigator2, TNavigateBtn::nbNext);
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(f.DBEdit5->text(), "3");
    EXPECT_EQ(f.Table3golfer->AsInteger(), 3);
    f.Table3.Last();
    EXPECT_EQ(f.Table3score->AsInteger(), 86) << "the rounds were not read again";
    // Five rounds: the lowest differential, 8 (80 - 72), times 0.96 is 7.68, cut to tenths.
    EXPECT_EQ(f.Edit1->text(), "7.6");
    EXPECT_TRUE(takeBoxes().empty());
}

// A course's new name posted while the server is down stays in the edit, not saved; the Post
// after the server is back saves it.
TEST_F(ServerLossTest, APostWhileTheServerIsDownIsKeptAndTheOneAfterItIsBackSavesIt) {
    TMainForm& f = *form;
    f.PageControl1->setCurrentWidget(f.TabSheet1);
    f.Table1.Edit();
    f.Table1.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("New Course"));
    ASSERT_TRUE(server.stop());
    click(f.DBNavigator1, TNavigateBtn::nbPost);
    expectLostBoxes("Post");
    EXPECT_EQ(f.Table1.State(), TDataSetState::dsEdit) << "a post to a stopped server was ended";
    EXPECT_EQ(f.Table1.FieldByName(QStringLiteral("name")).AsString(), "New Course");

    ASSERT_TRUE(server.start());
    click(f.DBNavigator1, TNavigateBtn::nbPost);
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(f.Table1.State(), TDataSetState::dsBrowse);
    f.Table1.Refresh();
    EXPECT_EQ(f.Table1.FieldByName(QStringLiteral("name")).AsString(), "New Course");
}

} // namespace
