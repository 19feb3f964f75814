// The dataset's error handlers: what fail, abort and retry do with an engine error at post.
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace datactl;
using namespace datactltest;
using ui::CourseViews;
using ui::MainViews;

namespace {

// Wraps an int as a 32-bit integer FieldValue for the rows handed to world.insert.
FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

enum class Outcome { EngineError, Abort, Posted };

// One parameter row. It gives the action the handler returns, whether the handler moves the date
// to the 16th before returning, the expected outcome of Post and the expected number of handler
// calls.
struct HandlerCase {
    const char* name;
    std::optional<TDataAction> action; // none: no handler set
    bool fixDateInHandler;
    Outcome outcome;
    int handlerCalls;
};

// gtest prints a parameter through PrintTo, so failure messages show the case name instead of raw
// bytes.
void PrintTo(const HandlerCase& c, std::ostream* out) {
    *out << c.name;
}

class PostErrorHandler : public ::testing::TestWithParam<HandlerCase> {
protected:
    // Stores golfer 1 and a round on 15 March 1997 before the views open. Appending a second round
    // for the same golfer and date then makes the post fail.
    PostErrorHandler() {
        world.golfers({1});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 15), i32(10), i32(85)}});
    }
    World world;
    MainViews views;
};

TEST_P(PostErrorHandler, DecidesWhatAKeyViolationDoes) {
    const HandlerCase& c = GetParam();
    int calls = 0;
    if (c.action) {
        // Every case that sets a handler expects exactly one call. In the retry case the handler
        // first moves the date to the 16th, so the retried post no longer collides and goes
        // through.
        views.Table3.OnPostError = [&](TDataSet&, const EDatabaseError& error,
                                       TDataAction& action) {
            ++calls;
            EXPECT_NE(dynamic_cast<const EDBEngineError*>(&error), nullptr);
            if (c.fixDateInHandler) {
                views.Table3resultdate->SetAsDate(ymd(1997, 3, 16));
            }
            action = *c.action;
        };
    }
    views.Open();
    views.Table3.Append();
    // Reusing the stored round's date is what triggers the engine error at post.
    views.Table3resultdate->SetAsDate(ymd(1997, 3, 15)); // the date of the stored round
    views.Table3score->SetAsInteger(80);

    switch (c.outcome) {
    case Outcome::EngineError:
        EXPECT_THROW(views.Table3.Post(), EDBEngineError);
        break;
    case Outcome::Abort:
        EXPECT_THROW(views.Table3.Post(), EAbort);
        break;
    case Outcome::Posted:
        EXPECT_NO_THROW(views.Table3.Post());
        break;
    }
    EXPECT_EQ(calls, c.handlerCalls);
    if (c.outcome == Outcome::Posted) {
        EXPECT_EQ(views.Table3.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(world.countRows("RESULTS"), 2);
    } else {
        // The row stays as typed, in insert state, and nothing reached the table.
        EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);
        EXPECT_EQ(views.Table3score->AsInteger(), 80);
        EXPECT_EQ(world.countRows("RESULTS"), 1);
    }
}

// The lambda turns each case's name into its test name, giving names such as
// Actions/PostErrorHandler.DecidesWhatAKeyViolationDoes/abort.
INSTANTIATE_TEST_SUITE_P(
    Actions, PostErrorHandler,
    ::testing::Values(HandlerCase{"no_handler", std::nullopt, false, Outcome::EngineError, 0},
                      HandlerCase{"fail", TDataAction::daFail, false, Outcome::EngineError, 1},
                      HandlerCase{"abort", TDataAction::daAbort, false, Outcome::Abort, 1},
                      HandlerCase{"retry_after_fixing", TDataAction::daRetry, true, Outcome::Posted,
                                  1}),
    [](const ::testing::TestParamInfo<HandlerCase>& param) { return param.param.name; });

} // namespace
