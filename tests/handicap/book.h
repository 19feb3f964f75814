// A score book of its own for one test: a temporary working directory with the QUILLPAR alias
// registered for it, the three tables created by their definitions, and courses, golfers and
// rounds put in directly through the engine (not through the views under test). The main
// window's views over it, and a handicap box that remembers what was written into it.
#pragma once

#include "datactl/fieldvalue.h"
#include "handicap/handicap.h"
#include "tests/datactl/world.h"
#include "tests/support/tempenv.h"
#include "ui/views.h"

#include <optional>
#include <vector>

namespace handicaptest {

using datactl::Date;

// Day number of a calendar date, in the engine's numbering.
Date ymd(int year, int month, int day);

struct CourseRow {
    int id = 0;
    std::optional<int> ratingTenths; // the rating times ten; nothing for an empty rating
    std::optional<int> slope;
};

struct RoundRow {
    int golfer = 0;
    Date date;
    int course = 0;
    int score = 0;
};

using datactltest::kBothStorages;
using datactltest::Storage;
using datactltest::storageName;

class Book {
public:
    explicit Book(Storage storage = Storage::Files);
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    void courses(const std::vector<CourseRow>& rows);
    void golfers(const std::vector<int>& ids);
    void rounds(const std::vector<RoundRow>& rows);

private:
    // The temporary directory, its QUILLPAR alias and the three tables.
    datactltest::World world_;
};

// The handicap box: its text, and how often it was set.
struct TextBox : handicap::FigureBox {
    QString text() const override { return value; }
    void setText(const QString& text) override {
        value = text;
        ++sets;
    }
    QString value;
    int sets = 0;
};

// The window's views and handicap computations, as the main window wires them.
struct Window {
    Window() : handicap(views.Query1, views.Table3, Edit1) {}
    // What the golfer id box shows: the golfer view's id as text.
    QString DBEdit5() const { return views.Table2.FieldByName(QStringLiteral("id")).Text(); }
    // Moves the results view onto the golfer's round of that date.
    void selectRound(Date date);

    ui::MainViews views;
    TextBox Edit1;
    handicap::Handicap handicap;
};

} // namespace handicaptest
