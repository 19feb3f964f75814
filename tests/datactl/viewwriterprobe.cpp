// A writing process for the crash test of the program's own data path: it opens the main window's
// view set on the QUILLPAR alias and, until it is killed, inserts, modifies and deletes courses,
// golfers and rounds through the views' posts, chosen at random.
//
// Arguments: a seed and the first number of a key range of its own (new golfer and course ids and
// round dates are taken from it, so no two runs ever make the same key).
//
// On standard output (unbuffered), one line per event:
//   R                                      the views are open
//   B <table> <old key> <new key> <values> a write is about to be posted ("-" for none)
//   A                                      the engine acknowledged the write just announced
// Keys and values are written the way the test reads them back from the files:
//   GOLFER  key "id"                values "name"
//   COURSE  key "id"                values "name;rating;slope" (rating with one decimal)
//   RESULTS key "golfer;YYYY-MM-DD" values "course;score;" (slopescore never written)
// A write the engine refuses ends the process with status 4 and the message on standard error.
#include "datactl/exceptions.h"
#include "ui/views.h"

#include <QDate>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using datactl::TDataSet;
using datactl::TTable;

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

std::string isoDate(datactl::Date date) {
    return QDate::fromJulianDay(date.day + QDate(1, 1, 1).toJulianDay() - 1)
        .toString(Qt::ISODate)
        .toStdString();
}

std::string field(const TDataSet& set, const char* name) {
    return set.FieldByName(QString::fromLatin1(name)).AsString().toStdString();
}

std::string courseValues(const TTable& courses) {
    char rating[32];
    std::snprintf(rating, sizeof rating, "%.1f",
                  courses.FieldByName(QStringLiteral("rating")).AsFloat());
    return field(courses, "name") + ";" + rating + ";" + field(courses, "slope");
}

class Writer {
public:
    Writer(unsigned seed, int firstKey) : random_(seed), next_(firstKey) {}

    void run() {
        views_.Open();
        say("R");
        for (;;) {
            const int pick = uniform(0, 99);
            if (pick < 20) {
                golfer();
            } else if (pick < 40) {
                course();
            } else {
                round();
            }
        }
    }

private:
    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    // Counts the rows and leaves the view on a random one of them (when there is any).
    int pickRow(TTable& table) {
        int rows = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            ++rows;
        }
        table.First();
        if (rows > 0) {
            table.MoveBy(uniform(0, rows - 1));
        }
        return rows;
    }

    // What to do with a table of `rows` rows: 0 insert, 1 modify, 2 delete. Tables are kept small
    // so that every run of the writer reads them quickly.
    int chooseAction(int rows, int target) {
        if (rows == 0) {
            return 0;
        }
        const int roll = uniform(0, 99);
        if (roll < 40) {
            return 1;
        }
        return rows < target ? (roll < 80 ? 0 : 2) : (roll < 60 ? 0 : 2);
    }

    void golfer() {
        TTable& golfers = views_.Table2;
        const int rows = pickRow(golfers);
        switch (chooseAction(rows, 8)) {
        case 0: {
            const int id = next_++;
            const std::string name = "golfer " + std::to_string(id);
            golfers.Append();
            golfers.FieldByName(QStringLiteral("id")).SetAsInteger(id);
            golfers.FieldByName(QStringLiteral("name")).SetAsString(QString::fromStdString(name));
            post(golfers, "GOLFER", "-", std::to_string(id), name);
            break;
        }
        case 1: {
            const std::string id = field(golfers, "id");
            const std::string name = "renamed " + std::to_string(next_++);
            golfers.Edit();
            golfers.FieldByName(QStringLiteral("name")).SetAsString(QString::fromStdString(name));
            post(golfers, "GOLFER", id, id, name);
            break;
        }
        default:
            remove(golfers, "GOLFER", field(golfers, "id"));
            break;
        }
    }

    void setCourse(TTable& courses) {
        const int n = next_++;
        courses.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("course %1").arg(n));
        courses.FieldByName(QStringLiteral("rating")).SetAsFloat(uniform(600, 799) / 10.0);
        courses.FieldByName(QStringLiteral("slope")).SetAsInteger(uniform(55, 155));
    }

    void course() {
        TTable& courses = views_.Table1;
        const int rows = pickRow(courses);
        switch (chooseAction(rows, 8)) {
        case 0: {
            const int id = next_++;
            courses.Append();
            courses.FieldByName(QStringLiteral("id")).SetAsInteger(id);
            setCourse(courses);
            post(courses, "COURSE", "-", std::to_string(id), courseValues(courses));
            break;
        }
        case 1: {
            const std::string id = field(courses, "id");
            courses.Edit();
            setCourse(courses);
            post(courses, "COURSE", id, id, courseValues(courses));
            break;
        }
        default:
            remove(courses, "COURSE", field(courses, "id"));
            break;
        }
    }

    std::string roundKey() const {
        return field(views_.Table2, "id") + ";" + isoDate(views_.Table3resultdate->AsDate());
    }
    std::string roundValues() const {
        return field(views_.Table3, "course") + ";" + field(views_.Table3, "score") + ";";
    }
    // A date no other round has: one day per key number.
    datactl::Date freshDate() { return datactl::Date{700000 + next_++}; }

    void round() {
        if (pickRow(views_.Table2) == 0) {
            golfer(); // rounds need a golfer
            return;
        }
        TTable& rounds = views_.Table3;
        const int rows = pickRow(rounds);
        switch (chooseAction(rows, 5)) {
        case 0:
            rounds.Append(); // the master link fills in the golfer
            views_.Table3resultdate->SetAsDate(freshDate());
            views_.Table3course->SetAsInteger(uniform(1, 50));
            views_.Table3score->SetAsInteger(uniform(65, 120));
            post(rounds, "RESULTS", "-", roundKey(), roundValues());
            break;
        case 1: {
            const std::string old = roundKey();
            rounds.Edit();
            if (uniform(0, 2) == 0) {
                views_.Table3resultdate->SetAsDate(freshDate()); // a change of the key
            }
            views_.Table3course->SetAsInteger(uniform(1, 50));
            views_.Table3score->SetAsInteger(uniform(65, 120));
            post(rounds, "RESULTS", old, roundKey(), roundValues());
            break;
        }
        default:
            remove(rounds, "RESULTS", roundKey());
            break;
        }
    }

    static void post(TTable& table, const char* name, const std::string& oldKey,
                     const std::string& newKey, const std::string& values) {
        say(std::string("B\t") + name + "\t" + oldKey + "\t" + newKey + "\t" + values);
        table.Post();
        say("A");
    }

    static void remove(TTable& table, const char* name, const std::string& key) {
        say(std::string("B\t") + name + "\t" + key + "\t-\t-");
        table.Delete();
        say("A");
    }

    std::mt19937 random_;
    int next_;
    ui::MainViews views_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    try {
        Writer(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)),
               static_cast<int>(std::strtol(argv[2], nullptr, 10)))
            .run();
    } catch (const datactl::Exception& error) {
        std::fprintf(stderr, "%s\n", error.message().toStdString().c_str());
        return 4;
    }
    return 0;
}
