// One of the many programs of the load test: with the test's environment (its configuration home
// names the QUILLPAR alias, a server book) it opens the main window's views, wired as the window
// wires them (the live handicap on every data change of the golfer view and after other programs'
// posts), and for a fixed time, choosing at random:
//   posts a round of one of its own golfers (the golfers whose id modulo the number of clients is
//   its index, above the shared ones): the golfer view moved there, a row appended to the rounds
//   view, posted;
//   edits a shared golfer's or course's name (ids 1 to the shared count): Edit, the new name,
//   a moment of typing, Post;
//   browses: the golfer bar's moves, the golfer grid's thumb, the rounds grid's moves and its
//   Ctrl+End, the course bar's moves.
// Between two actions the event loop runs, so that other programs' posts reach the views.
//
// Arguments: CLIENT CLIENTS GOLFERS SHARED SECONDS SEED
//
// On standard output (unbuffered), one line per event, fields separated by tabs:
//   ready                                              the views are open
//   post   golfer YYYY-MM-DD course score microseconds a round acknowledged by its Post
//   edit   TABLE id old-name new-name microseconds     an edit acknowledged by its Post; old-name
//                                                      is what Edit read under its lock
//   refused TABLE id message                           Edit refused
//   done   browse-actions handicaps                    the time is up, the views closed
//   error  action message                              any other failure; the process then ends
//                                                      with status 4
#include "datactl/exceptions.h"
#include "handicap/handicap.h"
#include "ui/views.h"

#include <QCoreApplication>
#include <QDate>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using datactl::TTable;

// The book's courses: ids 1 to this.
constexpr int kCourses = 200;

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

// A failure that is no refused lock: what the client was doing and the message.
struct Failure {
    std::string action;
    std::string message;
};

long long microsecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// The window's handicap box.
class Box : public handicap::FigureBox {
public:
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }

private:
    QString text_;
};

struct Settings {
    int client;
    int clients;
    int golfers;
    int shared;
    int seconds;
    unsigned seed;
};

class Client {
public:
    explicit Client(const Settings& settings)
        : settings_(settings),
          random_(settings.seed * 7919U + static_cast<unsigned>(settings.client)) {
        // The window's wiring: the live figure follows the current golfer, and other programs'
        // rounds and courses change it.
        views_.DataSource2.OnDataChange = [this](datactl::TDataSource&, datactl::TField*) {
            live();
        };
        for (TTable* table : {&views_.Table1, &views_.Table3}) {
            table->AfterTableChanged = [this](datactl::TDataSet&) { live(); };
        }
        for (TTable* table : {&views_.Table1, &views_.Table2, &views_.Table3}) {
            table->OnTableChangedError = [this](std::exception_ptr error) {
                try {
                    std::rethrow_exception(std::move(error));
                } catch (const std::exception& e) {
                    if (!eventFailure_) {
                        eventFailure_ = Failure{"re-read after another program's post", e.what()};
                    }
                }
            };
        }
    }

    int run() {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(settings_.seconds);
        if (!attempt("open", [this] { views_.Open(); })) {
            return 4;
        }
        say("ready");
        while (Clock::now() < end) {
            const int pick = uniform(0, 99);
            bool ok = true;
            if (pick < 40) {
                ok = attempt("post a round", [this] { postRound(); });
            } else if (pick < 60) {
                ok = attempt("edit", [this] { edit(); });
            } else {
                ok = attempt("browse", [this] { browse(); });
            }
            QCoreApplication::processEvents();
            if (ok && eventFailure_) {
                report(*eventFailure_);
                return 4;
            }
            if (!ok) {
                return 4;
            }
        }
        views_.Table3.Close();
        views_.Table2.Close();
        views_.Table1.Close();
        say("done\t" + std::to_string(browsed_) + "\t" + std::to_string(handicaps_));
        return 0;
    }

private:
    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    static void report(const Failure& failure) {
        say("error\t" + failure.action + "\t" + failure.message);
    }

    // Runs one action; a failure is reported and ends the client.
    template <class F> bool attempt(const char* action, F&& body) {
        try {
            body();
            return true;
        } catch (const datactl::Exception& error) {
            report({action, error.message().toStdString()});
        } catch (const std::exception& error) {
            report({action, error.what()});
        }
        return false;
    }

    void live() {
        ++handicaps_;
        handicap::compute(views_.Query1, views_.Table3,
                          views_.Table2.FieldByName(QStringLiteral("id")).AsString(),
                          handicap::kLive, box_);
    }

    static int id(const TTable& table) {
        return table.FieldByName(QStringLiteral("id")).AsInteger();
    }

    // Moves a view ordered by id to the record `target` the way a user does: the grid's thumb
    // dragged near it, then the arrow keys.
    static void moveTo(TTable& table, int target, int last) {
        table.MoveToFraction(last > 1 ? static_cast<double>(target - 1) / (last - 1) : 0.0);
        for (int tries = 0; tries < 4 && !table.IsEmpty() && id(table) != target; ++tries) {
            table.MoveBy(target - id(table));
        }
        if (table.IsEmpty() || id(table) != target) {
            throw std::runtime_error("record " + std::to_string(target) + " of " +
                                     table.TableName().toStdString() + " not reached");
        }
    }

    // One of this client's own golfers: above the shared ones, its index modulo the clients.
    int ownGolfer() {
        const int first = settings_.shared + 1;
        int golfer = uniform(first, settings_.golfers);
        golfer -= (golfer - settings_.client) % settings_.clients;
        return golfer < first ? golfer + settings_.clients : golfer;
    }

    void postRound() {
        const int golfer = ownGolfer();
        moveTo(views_.Table2, golfer, settings_.golfers);
        // A day of its own for every round this client posts: no two rounds of a golfer clash.
        const QDate date = QDate(2000, 1, 1).addDays(posted_++);
        const int course = uniform(1, kCourses);
        const int score = uniform(60, 130);
        TTable& rounds = views_.Table3;
        rounds.Append(); // the master link fills in the golfer
        views_.Table3resultdate->SetAsDate(datactl::Date{
            static_cast<std::int32_t>(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1)});
        views_.Table3course->SetAsInteger(course);
        views_.Table3score->SetAsInteger(score);
        const Clock::time_point start = Clock::now();
        rounds.Post();
        const long long took = microsecondsSince(start);
        say("post\t" + std::to_string(golfer) + "\t" + date.toString(Qt::ISODate).toStdString() +
            "\t" + std::to_string(course) + "\t" + std::to_string(score) + "\t" +
            std::to_string(took));
    }

    void edit() {
        const bool golfer = uniform(0, 1) == 0;
        TTable& table = golfer ? views_.Table2 : views_.Table1;
        const char* name = golfer ? "GOLFER" : "COURSE";
        const int target = uniform(1, settings_.shared);
        moveTo(table, target, golfer ? settings_.golfers : kCourses);
        try {
            table.Edit();
        } catch (const datactl::EDBEngineError& error) {
            say(std::string("refused\t") + name + "\t" + std::to_string(target) + "\t" +
                error.message().toStdString());
            return;
        }
        datactl::TField& field = table.FieldByName(QStringLiteral("name"));
        const std::string old = field.AsString().toStdString();
        const std::string now = std::string(golfer ? "Golfer " : "Course ") +
                                std::to_string(target) + " by " + std::to_string(settings_.client) +
                                "." + std::to_string(++edits_);
        field.SetAsString(QString::fromStdString(now));
        // The user types for a moment while the record stays locked.
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 10)));
        const Clock::time_point start = Clock::now();
        table.Post();
        const long long took = microsecondsSince(start);
        say(std::string("edit\t") + name + "\t" + std::to_string(target) + "\t" + old + "\t" + now +
            "\t" + std::to_string(took));
    }

    void browse() {
        ++browsed_;
        switch (uniform(0, 4)) {
        case 0: // the golfer bar's Next and Prior
            views_.Table2.MoveBy(uniform(0, 1) == 0 ? -1 : 1);
            break;
        case 1: // the golfer grid's thumb dragged somewhere
            views_.Table2.MoveToFraction(uniform(0, 1000) / 1000.0);
            break;
        case 2: // the rounds grid: Ctrl+End, then a few rows up
            views_.Table3.Last();
            views_.Table3.MoveBy(-uniform(1, 20));
            break;
        case 3: // the rounds grid: Ctrl+Home, then a few rows down
            views_.Table3.First();
            views_.Table3.MoveBy(uniform(1, 20));
            break;
        default: // the course bar
            views_.Table1.MoveBy(uniform(-3, 3));
            break;
        }
    }

    Settings settings_;
    std::mt19937 random_;
    ui::MainViews views_;
    Box box_;
    std::optional<Failure> eventFailure_;
    int posted_ = 0;
    int edits_ = 0;
    long long browsed_ = 0;
    long long handicaps_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: load_client CLIENT CLIENTS GOLFERS SHARED SECONDS SEED\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const auto number = [&](int i) { return static_cast<int>(std::strtol(argv[i], nullptr, 10)); };
    const Settings settings{number(1), number(2), number(3),
                            number(4), number(5), static_cast<unsigned>(number(6))};
    if (settings.clients < 1 || settings.client < 0 || settings.client >= settings.clients ||
        settings.shared < 1 || settings.golfers <= settings.shared + settings.clients) {
        std::fprintf(stderr, "load_client: inconsistent arguments\n");
        return 2;
    }
    return Client(settings).run();
}
