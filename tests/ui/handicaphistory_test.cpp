// The handicap history window on a score book of its own: opened from the results grid's menu,
// one per golfer, following the current golfer and reading again after a posted round, closed
// with the main window, printed through the recording printer, saved as PNG and SVG, and its
// table read back through the accessibility interface.
#include "ui/handicaphistoryform.h"

#include "tests/datactl/world.h"
#include "tests/ui/uitestsupport.h"
#include "ui/mainform.h"
#include "ui/printing.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace {

using datactl::FieldValue;
using datactltest::ymd;

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

class HandicapHistoryTest : public ::testing::Test {
protected:
    HandicapHistoryTest() {
        // Golfer 1: three rounds on a course rated 72.0, slope 113 (differentials 18, 13, 16).
        // Golfer 2: five rounds on a course of 72.0 and slope 113 too, differentials 8 to 16.
        world.insert("COURSE",
                     {{i32(10), QStringLiteral("Old Course"), datactl::Bcd{720000}, i32(113)},
                      {i32(20), QStringLiteral("New Course"), datactl::Bcd{720000}, i32(113)}});
        world.golfers({1, 2});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                                 {i32(1), ymd(1997, 3, 15), i32(10), i32(85)},
                                 {i32(1), ymd(1997, 4, 2), i32(10), i32(88)},
                                 {i32(2), ymd(1997, 5, 1), i32(20), i32(80)},
                                 {i32(2), ymd(1997, 5, 2), i32(20), i32(82)},
                                 {i32(2), ymd(1997, 5, 3), i32(20), i32(84)},
                                 {i32(2), ymd(1997, 5, 4), i32(20), i32(86)},
                                 {i32(2), ymd(1997, 5, 5), i32(20), i32(88)}});
        form = std::make_unique<TMainForm>();
    }
    ~HandicapHistoryTest() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    THandicapHistoryForm& openHistory() {
        form->HandicapHistory1->trigger();
        EXPECT_EQ(form->HistoryForms().size(), 1u);
        return static_cast<THandicapHistoryForm&>(*form->HistoryForms().at(0));
    }
    // The table's texts of a column, top to bottom.
    static QStringList column(const THandicapHistoryForm& h, int c) {
        QStringList texts;
        for (int r = 0; r < h.HistoryModel->rowCount(); ++r) {
            texts << h.HistoryModel->index(r, c).data().toString();
        }
        return texts;
    }

    uitest::UiHarness harness;
    datactltest::World world;
    std::unique_ptr<TMainForm> form;
};

TEST_F(HandicapHistoryTest, OnePerGolferFollowingTheCurrentGolfer) {
    THandicapHistoryForm& h = openHistory();
    EXPECT_TRUE(h.isVisible());
    EXPECT_TRUE(h.isWindow());
    EXPECT_FALSE(h.isModal());
    EXPECT_EQ(h.GolferId(), "1");
    EXPECT_EQ(h.HistoryModel->rowCount(), 3);
    // The same golfer again raises the window that shows him.
    form->HandicapHistory1->trigger();
    ASSERT_EQ(form->HistoryForms().size(), 1u);
    EXPECT_EQ(form->HistoryForms()[0], &h);

    form->Table2.Next();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.GolferId(), "2");
    EXPECT_EQ(column(h, ui::HistoryTableModel::ScoreColumn),
              QStringList({"80", "82", "84", "86", "88"}));
    EXPECT_EQ(column(h, ui::HistoryTableModel::HandicapColumn),
              QStringList({"0", "0", "0", "8", "8"}));
    EXPECT_EQ(column(h, ui::HistoryTableModel::CountedColumn),
              QStringList({"Yes", "No", "No", "No", "No"}));
    EXPECT_EQ(h.HandicapSeries->count(), 5);
    EXPECT_EQ(h.DifferentialSeries->count(), 5);
    ASSERT_EQ(h.CountedSeries->count(), 1);
    EXPECT_EQ(h.CountedSeries->at(0).y(), 8.0);
    EXPECT_TRUE(h.windowTitle().contains(QLatin1String("(2)")));

    // A new golfer without an id leaves the window where it is.
    form->Table2.Insert();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.GolferId(), "2");
    form->Table2.Cancel();
    EXPECT_TRUE(harness.app().errors().empty());
}

// A window whose user unticked "Follow the main window" keeps its golfer, and the next golfer's
// history opens in a window of its own beside it.
TEST_F(HandicapHistoryTest, AWindowThatDoesNotFollowKeepsItsGolfer) {
    THandicapHistoryForm& first = openHistory();
    first.FollowCheckBox->setChecked(false);
    form->Table2.Next();
    QCoreApplication::processEvents();
    EXPECT_EQ(first.GolferId(), "1");
    EXPECT_EQ(first.HistoryModel->rowCount(), 3);

    form->HandicapHistory1->trigger();
    form->HandicapHistory1->trigger();
    ASSERT_EQ(form->HistoryForms().size(), 2u);
    auto& second = static_cast<THandicapHistoryForm&>(*form->HistoryForms()[1]);
    EXPECT_EQ(second.GolferId(), "2");
    EXPECT_EQ(second.HistoryModel->rowCount(), 5);

    // Ticked again, it follows at once.
    first.FollowCheckBox->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.GolferId(), "2");
    EXPECT_TRUE(harness.app().errors().empty());
}

// The newest figure is the Handicap command's with the newest round selected, and it moves when a
// round is posted in the grid: a round with differential 2 makes six rounds, the two lowest (2
// and 8) count, so 5.
TEST_F(HandicapHistoryTest, ReadsAgainAfterAPostedRound) {
    form->Table2.Next();
    THandicapHistoryForm& h = openHistory();
    form->Table3.Last();
    form->Handicap1->trigger();
    EXPECT_EQ(column(h, ui::HistoryTableModel::HandicapColumn).last(), form->Edit1->text());

    const int reads = h.ReadCount();
    form->Table3.Append();
    form->Table3resultdate->SetAsDate(ymd(1997, 6, 1));
    form->Table3course->SetAsInteger(20);
    form->Table3score->SetAsInteger(74);
    form->Table3.Post();
    QCoreApplication::processEvents();
    EXPECT_GT(h.ReadCount(), reads);
    ASSERT_EQ(h.HistoryModel->rowCount(), 6);
    EXPECT_EQ(column(h, ui::HistoryTableModel::HandicapColumn).last(), "5");
    form->Table3.Last();
    form->Handicap1->trigger();
    EXPECT_EQ(form->Edit1->text(), "5");
    EXPECT_EQ(column(h, ui::HistoryTableModel::CountedColumn),
              QStringList({"Yes", "No", "No", "No", "No", "Yes"}));

    // Stepping through the grid reads nothing.
    QCoreApplication::processEvents();
    const int afterPost = h.ReadCount();
    form->Table3.Prior();
    form->Table3.Prior();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.ReadCount(), afterPost);
    EXPECT_TRUE(harness.app().errors().empty());
}

TEST_F(HandicapHistoryTest, ClosesWithTheMainWindow) {
    QPointer<THandicapHistoryForm> h = &openHistory();
    form->show();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(h.isNull() || !h->isVisible());
    // The main window going away takes a window still open with it, before the views it watches.
    form->HandicapHistory1->trigger();
    h = static_cast<THandicapHistoryForm*>(form->HistoryForms().at(0));
    form.reset();
    EXPECT_TRUE(h.isNull());
}

TEST_F(HandicapHistoryTest, PrintsOnePageOfTheWindowFittedToThePage) {
    THandicapHistoryForm& h = openHistory();
    h.resize(800, 500);
    harness.printer().answerNextDialog({});
    h.PrintButton->click();
    ASSERT_EQ(harness.printer().jobs().size(), 1u);
    const platform::RecordingPrinter::Job& job = harness.printer().jobs()[0];
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.draws.size(), 1u);
    EXPECT_EQ(job.draws[0].image.size(), h.size());
    EXPECT_EQ(job.draws[0].target,
              QRect(QPoint(0, 0), ui::FitToPage(h.size(), harness.printer().PageSize())));
    // A cancelled dialog prints nothing.
    h.PrintButton->click();
    EXPECT_EQ(harness.printer().jobs().size(), 1u);
}

TEST_F(HandicapHistoryTest, SavesTheChartAsPngAndSvg) {
    form->Table2.Next();
    THandicapHistoryForm& h = openHistory();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("history.png"));
    const QString svg = dir.filePath(QStringLiteral("history.svg"));
    harness.services().answerNextSaveFile(png);
    harness.services().answerNextSaveFile(svg);
    h.SaveButton->click();
    h.SaveButton->click();
    h.SaveButton->click(); // cancelled: nothing written
    ASSERT_EQ(harness.services().saveFileCalls().size(), 3u);
    EXPECT_EQ(harness.services().saveFileCalls()[0].name, "handicap-2.png");

    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), h.ChartView->size());
    // Not a blank picture: the chart drew its series and axes.
    EXPECT_GT(image.convertToFormat(QImage::Format_Indexed8).colorCount(), 2);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray drawing = file.readAll();
    EXPECT_TRUE(drawing.contains("<svg"));
    EXPECT_TRUE(drawing.contains("</svg>"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(harness.services().messageBoxes().empty());

    // A file that cannot be written is told in a box.
    harness.services().answerNextSaveFile(dir.filePath(QStringLiteral("missing/history.png")));
    h.SaveButton->click();
    ASSERT_EQ(harness.services().messageBoxes().size(), 1u);
}

TEST_F(HandicapHistoryTest, TheTableReadsBackThroughAccessibility) {
    form->Table2.Next();
    THandicapHistoryForm& h = openHistory();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.HistoryTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), "Handicap history");
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 5);
    ASSERT_EQ(cells->columnCount(), ui::HistoryTableModel::ColumnCount);
    QStringList headers, newest;
    for (int c = 0; c < cells->columnCount(); ++c) {
        headers << cells->columnDescription(c);
        newest << cells->cellAt(4, c)->text(QAccessible::Name);
    }
    EXPECT_EQ(headers,
              QStringList({"Date", "Course", "Score", "Differential", "Handicap", "Counted"}));
    EXPECT_EQ(newest.mid(1), QStringList({"New Course", "88", "16.0", "8", "No"}));
    EXPECT_EQ(newest[0], h.HistoryModel->dateText(h.HistoryModel->rounds().back()));
}

// The pointer resting on a point shows its round: date, course, score and figure; away from the
// points nothing shows.
TEST_F(HandicapHistoryTest, HoveringAPointShowsItsRound) {
    form->Table2.Next();
    THandicapHistoryForm& h = openHistory();
    h.resize(900, 500);
    h.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
    QWidget* viewport = h.ChartView->viewport();
    const QPointF fourth = h.DifferentialSeries->at(3);
    const QPoint at = h.ChartView->mapFromScene(
        h.Chart->mapToScene(h.Chart->mapToPosition(fourth, h.DifferentialSeries)));
    QHelpEvent onPoint(QEvent::ToolTip, at + QPoint(2, -1), viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &onPoint);
    const QString tip = QToolTip::text();
    EXPECT_TRUE(tip.contains(h.HistoryModel->dateText(h.HistoryModel->rounds()[3])))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QLatin1String("New Course (20)")));
    EXPECT_TRUE(tip.contains(QLatin1String("Score: 86")));
    EXPECT_TRUE(tip.contains(QLatin1String("Differential: 14.0")));
    EXPECT_TRUE(tip.contains(QLatin1String("Handicap: 8")));

    EXPECT_FALSE(h.RoundAt(QPoint(2, 2)).has_value());
    QHelpEvent away(QEvent::ToolTip, QPoint(2, 2), viewport->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(viewport, &away);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

} // namespace
