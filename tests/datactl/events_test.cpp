// The events each dataset operation sends, in order: links with one buffer first, then the
// wider ones (a grid attached first still hears second), then the source's own handlers.
#include "datactl/table.h"
#include "tests/datactl/recorder.h"
#include "tests/datactl/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace datactl;
using namespace datactltest;

namespace {

// A table on GOLFER.DB with one source and two recording links. The grid "G" asks for 3 buffers
// and the edit "A" for 1. G is attached first, yet the expected logs always show A first. The
// source's own handlers are recorded after both links.
struct GolferView {
    Log log; // first in, last out: the handlers write to it while the view closes
    TDataSource source;
    TTable table;
    // Three buffers make the table's window hold three records, as the Window tests rely on.
    RecordingLink grid{"G", 3, log};
    RecordingLink edit{"A", 1, log};

    GolferView() {
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QStringLiteral("GOLFER.DB"));
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        edit.SetDataSource(&source);
        recordHandlers(source, log);
    }
    int id() const { return table.FieldByName(QStringLiteral("id")).AsInteger(); }
};

// setup brings the table to its starting state before the log is cleared, so only the events of op
// are compared against expected.
struct EventCase {
    const char* name;
    std::function<void(TTable&)> setup;
    std::function<void(TTable&)> op;
    Log expected;
};

void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

// The browse check that both links hear, A before G, before nearly every operation on an open
// table. Opening, closing, a field change and a second Edit skip it.
const Log kCheck = {"A check", "G check"};
// Joins two logs in order. The left one is taken by value and extended, so the constants stay
// unchanged.
Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Log kDataSetChange = {"A dataset", "G dataset", "DataChange -"};
const Log kToEditing = {"A editing=1", "G editing=1", "StateChange"};
const Log kToBrowse = {"A editing=0", "G editing=0", "StateChange"};

void setName(TTable& t) {
    t.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("X"));
}

// Moving with Next from the last record, with the end flag still clear, logs scroll 0 and a
// DataChange. A second Next at EOF logs only the check. A second Edit logs nothing. Post sends its
// update round before the check. Moving off a changed record shows two update rounds, while an
// unchanged edit shows one.
const EventCase kCases[] = {
    {"open",
     [](TTable&) {},
     [](TTable& t) { t.Open(); },
     {"A active=1", "G active=1", "StateChange", "DataChange -"}},
    {"close",
     [](TTable& t) { t.Open(); },
     [](TTable& t) { t.Close(); },
     {"A active=0", "G active=0", "StateChange"}},
    {"first", [](TTable& t) { t.Open(), t.Next(); }, [](TTable& t) { t.First(); },
     kCheck + kDataSetChange},
    {"last", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Last(); }, kCheck + kDataSetChange},
    {"next", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Next(); },
     kCheck + Log{"A scroll 1", "G scroll 1", "DataChange -"}},
    {"prior", [](TTable& t) { t.Open(), t.Last(); }, [](TTable& t) { t.Prior(); },
     kCheck + Log{"A scroll -1", "G scroll -1", "DataChange -"}},
    {"next on the last record", [](TTable& t) { t.Open(), t.Last(), t.Prior(), t.Next(); },
     [](TTable& t) { t.Next(); }, kCheck + Log{"A scroll 0", "G scroll 0", "DataChange -"}},
    {"next at EOF", [](TTable& t) { t.Open(), t.Last(); }, [](TTable& t) { t.Next(); }, kCheck},
    {"insert", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Insert(); },
     kCheck + kToEditing + kDataSetChange},
    {"append", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Append(); },
     kCheck + kToEditing + kDataSetChange},
    {"edit", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Edit(); },
     kCheck + kToEditing + Log{"A record -", "G record -", "DataChange -"}},
    {"edit while editing", [](TTable& t) { t.Open(), t.Edit(); }, [](TTable& t) { t.Edit(); }, {}},
    {"field change",
     [](TTable& t) { t.Open(), t.Edit(); },
     setName,
     {"A record name", "G record name", "DataChange name"}},
    {"post", [](TTable& t) { t.Open(), t.Edit(), setName(t); }, [](TTable& t) { t.Post(); },
     Log{"A update", "G update", "UpdateData"} + kCheck + kToBrowse + kDataSetChange},
    {"cancel", [](TTable& t) { t.Open(), t.Edit(), setName(t); }, [](TTable& t) { t.Cancel(); },
     kCheck + kToBrowse + kDataSetChange},
    {"delete", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Delete(); }, kCheck + kDataSetChange},
    {"refresh", [](TTable& t) { t.Open(); }, [](TTable& t) { t.Refresh(); },
     kCheck + kDataSetChange},
    // Moving off a changed record posts it inside the browse check, before the scroll.
    {"next with a changed record", [](TTable& t) { t.Open(), t.Edit(), setName(t); },
     [](TTable& t) { t.Next(); },
     kCheck + Log{"A update", "G update", "UpdateData"} +
         Log{"A update", "G update", "UpdateData"} + kCheck + kToBrowse + kDataSetChange +
         Log{"A scroll 1", "G scroll 1", "DataChange -"}},
    // An unchanged edit is dropped instead.
    {"next with an unchanged edit", [](TTable& t) { t.Open(), t.Edit(); },
     [](TTable& t) { t.Next(); },
     kCheck + Log{"A update", "G update", "UpdateData"} + kCheck + kToBrowse + kDataSetChange +
         Log{"A scroll 1", "G scroll 1", "DataChange -"}},
};

class EventOrder : public ::testing::TestWithParam<EventCase> {};

// Each case gets a fresh World with five golfers. Clearing the log after setup leaves only the
// events of the operation under test.
TEST_P(EventOrder, SendsTheEventsInOrder) {
    World world;
    world.golfers({1, 2, 3, 4, 5});
    GolferView view;
    GetParam().setup(view.table);
    view.log.clear();
    GetParam().op(view.table);
    EXPECT_EQ(view.log, GetParam().expected);
}

// gtest test names may hold only letters, digits and underscores, so the spaces in case names
// become '_'. The cast to unsigned char keeps isalnum defined for characters with the high bit
// set.
INSTANTIATE_TEST_SUITE_P(Operations, EventOrder, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (char& c : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return n;
                         });

// Golfer 1's name is changed and Next posts it, while golfer 2's edit is left unchanged and Prior
// drops it. Reopening rereads the file: golfer 1 is "X" and golfer 2 keeps the name World gave it.
TEST(EventOrder, ChangedRecordIsPostedAndUnchangedOneDropped) {
    World world;
    world.golfers({1, 2});
    GolferView view;
    view.table.Open();
    view.table.Edit();
    setName(view.table);
    view.table.Next();
    view.table.Edit();
    view.table.Prior(); // unchanged edit of golfer 2: dropped
    EXPECT_EQ(view.table.State(), TDataSetState::dsBrowse);
    view.table.Close();
    view.table.Open();
    EXPECT_EQ(view.table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("X"));
    view.table.Next();
    EXPECT_EQ(view.table.FieldByName(QStringLiteral("name")).AsString(),
              QStringLiteral("Golfer 2"));
}

// A link that, after logging a scroll, runs `action` once: a handler that changes the links
// while the event is under way.
class ActingLink : public RecordingLink {
public:
    // Always asks for a single buffer.
    ActingLink(std::string name, Log& log, std::function<void()> action)
        : RecordingLink(std::move(name), 1, log), action_(std::move(action)) {}

protected:
    // The event is logged before the action runs. std::exchange empties action_ first, so the
    // action runs only once, even if it triggers further scrolls.
    void DataSetScrolled(int distance) override {
        RecordingLink::DataSetScrolled(distance);
        if (auto action = std::exchange(action_, nullptr)) {
            action();
        }
    }

private:
    std::function<void()> action_;
};

// A link attached by a handler hears the rest of the event in its own round; a link destroyed by
// a handler hears nothing more, and the walk does not touch it.
TEST(EventOrder, LinksAttachedOrDestroyedByAHandlerDuringAnEvent) {
    World world;
    world.golfers({1, 2, 3});
    Log log;
    TDataSource source;
    TTable table;
    table.SetDatabaseName(QStringLiteral("QUILLPAR"));
    table.SetTableName(QStringLiteral("GOLFER.DB"));
    source.SetDataSet(&table);
    recordHandlers(source, log);
    {
        RecordingLink grid("G", 3, log);
        ActingLink edit("A", log, [&] { grid.SetDataSource(&source); });
        edit.SetDataSource(&source);
        table.Open();
        log.clear();
        table.Next();
        // G, attached by A's handler mid-event, misses the check. It then hears its activation and
        // the scroll in its own round after A, still before the source's DataChange.
        EXPECT_EQ(log, (Log{"A check", "A scroll 1", "G active=1", "G scroll 1", "DataChange -"}));
        table.Close();
    }
    {
        // Held by unique_ptr so that A's handler can destroy B while the scroll event is being
        // delivered.
        auto other = std::make_unique<RecordingLink>("B", 1, log);
        ActingLink edit("A", log, [&] { other.reset(); });
        edit.SetDataSource(&source);
        other->SetDataSource(&source);
        table.Open();
        log.clear();
        table.Next();
        // B heard the check but, destroyed during A's scroll, hears nothing after it.
        EXPECT_EQ(log, (Log{"A check", "B check", "A scroll 1", "DataChange -"}));
        table.Close();
    }
}

// Opening an empty table sets both Bof and Eof. A MoveBy there moves nothing, returns 0 and logs
// only the check.
TEST(Navigation, EmptyAndOneRecordTables) {
    World world;
    GolferView view;
    view.table.Open();
    EXPECT_TRUE(view.table.Bof());
    EXPECT_TRUE(view.table.Eof());
    EXPECT_TRUE(view.table.IsEmpty());
    view.log.clear();
    EXPECT_EQ(view.table.MoveBy(1), 0);
    EXPECT_EQ(view.table.MoveBy(-1), 0);
    EXPECT_EQ(view.log, (kCheck + kCheck));
    view.table.Close();

    // Stored while the view is closed, so the next Open reads the single golfer.
    world.golfers({7});
    view.table.Open();
    EXPECT_TRUE(view.table.Bof());
    EXPECT_FALSE(view.table.Eof());
    int dataChanges = 0;
    // A null field means the whole record changed, not a single field.
    view.source.OnDataChange = [&](TDataSource&, TField* f) {
        EXPECT_EQ(f, nullptr);
        ++dataChanges;
    };
    view.table.Next();
    EXPECT_EQ(view.id(), 7);
    EXPECT_TRUE(view.table.Eof());
    EXPECT_FALSE(view.table.Bof());
    EXPECT_EQ(dataChanges, 1);
    // Already at EOF, a further Next sends no DataChange.
    view.table.Next();
    EXPECT_EQ(dataChanges, 1);
    // Any move that succeeds clears both flags; one that finds nothing sets its own end.
    view.table.Prior();
    EXPECT_TRUE(view.table.Bof());
    EXPECT_FALSE(view.table.Eof());
}

// Insert and Cancel each send one record-wide DataChange. Cancel returns to golfer 2 and stores
// nothing.
TEST(Navigation, InsertThenCancelCallsOnDataChangeTwice) {
    World world;
    world.golfers({1, 2});
    GolferView view;
    view.table.Open();
    view.table.Next();
    int dataChanges = 0;
    view.source.OnDataChange = [&](TDataSource&, TField* f) {
        EXPECT_EQ(f, nullptr);
        ++dataChanges;
    };
    view.table.Insert();
    EXPECT_TRUE(view.table.FieldByName(QStringLiteral("id")).IsNull());
    view.table.Cancel();
    EXPECT_EQ(dataChanges, 2);
    EXPECT_EQ(view.id(), 2); // the record the blank row stood before
    EXPECT_EQ(world.countRows("GOLFER"), 2);
}

// Deleting golfer 2 moves to 3. Deleting 3, the last, falls back to 1. Deleting 1 empties the
// view, and a further Delete throws EDatabaseError with the empty-dataset message.
TEST(Navigation, DeleteRereadsNextElsePrior) {
    World world;
    world.golfers({1, 2, 3});
    GolferView view;
    view.table.Open();
    view.table.Next();
    view.table.Delete();
    EXPECT_EQ(view.id(), 3);
    view.table.Delete();
    EXPECT_EQ(view.id(), 1);
    view.table.Delete();
    EXPECT_TRUE(view.table.IsEmpty());
    EXPECT_TRUE(view.table.Bof());
    EXPECT_TRUE(view.table.Eof());
    try {
        view.table.Delete();
        FAIL() << "delete on an empty view";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    EXPECT_EQ(world.countRows("GOLFER"), 0);
}

// Deleting an appended, unposted row just discards it. The table returns to browse with no stored
// row removed, and the current record is golfer 2 again.
TEST(Navigation, DeleteOfANewRowDeletesNothing) {
    World world;
    world.golfers({1, 2});
    GolferView view;
    view.table.Open();
    view.table.Append();
    view.table.FieldByName(QStringLiteral("id")).SetAsInteger(9);
    view.table.Delete();
    EXPECT_EQ(view.table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(world.countRows("GOLFER"), 2);
    EXPECT_EQ(view.id(), 2);
}

// Closing while editing drops the change without posting it, so the reopened table shows the
// stored name.
TEST(Navigation, CloseDropsPendingChanges) {
    World world;
    world.golfers({1});
    GolferView view;
    view.table.Open();
    view.table.Edit();
    setName(view.table);
    view.table.Close();
    view.table.Open();
    EXPECT_EQ(view.table.FieldByName(QStringLiteral("name")).AsString(),
              QStringLiteral("Golfer 1"));
}

TEST(Navigation, ErrorsOfClosedAndReadOnlyViewsAndOfFieldsOutsideEditing) {
    World world;
    world.golfers({1});
    GolferView view;
    // Returns the message of the EDatabaseError thrown, or an empty string if nothing was thrown.
    // A missing error then fails the comparison instead of ending the test.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EDatabaseError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { view.table.Next(); }),
              QStringLiteral("Cannot perform this operation on a closed dataset"));
    EXPECT_EQ(message([&] { view.table.Delete(); }),
              QStringLiteral("Cannot perform this operation on a closed dataset"));
    view.table.SetReadOnly(true);
    view.table.Open();
    EXPECT_EQ(message([&] { view.table.Edit(); }),
              QStringLiteral("Cannot modify a read-only dataset"));
    EXPECT_EQ(message([&] { view.table.Append(); }),
              QStringLiteral("Cannot modify a read-only dataset"));
    TField& name = view.table.FieldByName(QStringLiteral("name"));
    EXPECT_EQ(message([&] { name.SetAsString(QStringLiteral("Y")); }),
              QStringLiteral("Dataset not in edit or insert mode"));
    EXPECT_EQ(message([&] { view.table.Post(); }),
              QStringLiteral("Dataset not in edit or insert mode"));
    view.table.Close();
    view.table.SetReadOnly(false);
    view.table.Open();
    view.table.Edit();
    view.table.FieldByName(QStringLiteral("name")).SetReadOnly(true);
    EXPECT_EQ(message([&] { view.table.FieldByName(QStringLiteral("name")).Clear(); }),
              QStringLiteral("Field 'name' cannot be modified"));
    EXPECT_EQ(message([&] { view.table.FieldByName(QStringLiteral("nosuch")); }),
              QStringLiteral("Field 'nosuch' not found"));
}

// A grid's rows: the window holds as many records as the grid shows, and a post keeps the
// current record on its row.
TEST(Window, HoldsTheGridRowsAndKeepsTheRowOnPost) {
    // RecordCount counts the window's records, not the table's rows. MoveBy(4) from golfer 1
    // reaches 5 in the window's last slot (index 2), and Prior moves to slot 1, where the post
    // leaves golfer 4.
    World world;
    world.golfers({1, 2, 3, 4, 5, 6});
    GolferView view; // the grid link asks for 3 rows
    view.table.Open();
    EXPECT_EQ(view.table.RecordCount(), 3);
    view.table.MoveBy(4);
    EXPECT_EQ(view.id(), 5);
    EXPECT_EQ(view.table.ActiveRecord(), 2);
    view.table.Prior();
    EXPECT_EQ(view.table.ActiveRecord(), 1);
    view.table.Edit();
    setName(view.table);
    view.table.Post();
    EXPECT_EQ(view.table.ActiveRecord(), 1);
    EXPECT_EQ(view.id(), 4);
    std::vector<int> rows;
    for (int r = 0; r < view.table.RecordCount(); ++r) {
        // While row exists, the fields read window row r. That gives golfers 3, 4 and 5 here.
        TDataSet::DisplayRow row(view.table, r);
        rows.push_back(view.id());
    }
    EXPECT_EQ(rows, (std::vector<int>{3, 4, 5}));
    view.table.Last();
    EXPECT_EQ(view.table.ActiveRecord(), 2);
    // Shrinking the grid to one buffer shrinks the window to the current record alone.
    view.grid.SetBufferCount(1);
    EXPECT_EQ(view.table.RecordCount(), 1);
    EXPECT_EQ(view.id(), 6);
}

// Each row of the window shows its own record after the window slid over rows it had held, in
// both directions, for numbers and texts alike.
TEST(Window, EveryRowShowsItsOwnRecordAfterTheWindowSlides) {
    World world;
    world.golfers({1, 2, 3, 4, 5, 6});
    GolferView view; // the grid link asks for 3 rows
    view.table.Open();
    // Reads every window row through DisplayRow and formats it as "id name", so a row showing a
    // stale record stands out.
    const auto rows = [&view] {
        std::vector<std::string> shown;
        for (int r = 0; r < view.table.RecordCount(); ++r) {
            TDataSet::DisplayRow row(view.table, r);
            shown.push_back(
                std::to_string(view.id()) + " " +
                view.table.FieldByName(QStringLiteral("name")).AsString().toStdString());
        }
        return shown;
    };
    using Rows = std::vector<std::string>;
    EXPECT_EQ(rows(), (Rows{"1 Golfer 1", "2 Golfer 2", "3 Golfer 3"}));
    view.table.MoveBy(4); // two steps inside the window, two that slide it
    EXPECT_EQ(rows(), (Rows{"3 Golfer 3", "4 Golfer 4", "5 Golfer 5"}));
    view.table.Next();
    // From golfer 6, with the window on 4 to 6, five steps back slide the window down to 1 to 3.
    view.table.MoveBy(-5);
    EXPECT_EQ(rows(), (Rows{"1 Golfer 1", "2 Golfer 2", "3 Golfer 3"}));
    EXPECT_EQ(view.id(), 1);
}

// The dataset is destroyed first: the source forgets it and the link turns inactive. Then the
// source is destroyed and the link is left with no source. Finally the link goes at the end of
// scope.
TEST(Lifetime, LinksSourcesAndDatasetsMayGoInAnyOrder) {
    World world;
    world.golfers({1});
    Log log;
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QStringLiteral("QUILLPAR"));
    table->SetTableName(QStringLiteral("GOLFER.DB"));
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(table.get());
    RecordingLink link("A", 1, log);
    link.SetDataSource(source.get());
    table->Open();
    table.reset(); // the dataset goes first: the source turns inactive
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    source.reset(); // then the source: the link is detached
    EXPECT_EQ(link.DataSource(), nullptr);
}

} // namespace
