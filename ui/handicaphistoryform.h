// A golfer's handicap history: a chart of the Handicap command's figure as of each of his rounds
// over their dates, each round's slope-adjusted differential as a point, the rounds that count as
// of the newest marked, and the same rounds in a table beside it for a screen reader. The window
// follows the golfer who is current in the golfer view (unless the user unticks "Follow the main
// window": it then keeps its golfer, and another window can show another golfer beside it), and
// reads his history again when his rounds or the courses change. It prints as the main window
// does and saves the chart as a PNG or SVG file.
#pragma once

#include "datactl/datalink.h"
#include "datactl/query.h"
#include "handicap/history.h"
#include "ui/historywindow.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QSplitter;
class QTableView;

namespace Ui {
class THandicapHistoryForm;
}

namespace ui {

// The figure the history shows at each round: the Handicap command's, that round selected.
inline constexpr handicap::Parameters kHistoryParameters = handicap::kHandicap;

// The rounds of a history as a table: date, course, score, slope-adjusted differential, the
// figure as of the round, and whether the round counts as of the newest.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        DateColumn,
        CourseColumn,
        ScoreColumn,
        DifferentialColumn,
        HandicapColumn,
        CountedColumn,
        ColumnCount
    };

    explicit HistoryTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setRounds(std::vector<handicap::HistoryRound> rounds, datactl::FormatSettings settings);
    const std::vector<handicap::HistoryRound>& rounds() const { return rounds_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The texts of one round as the table and the chart's tool tip show them.
    QString dateText(const handicap::HistoryRound& round) const;
    QString differentialText(double differential) const;
    QString figureText(double figure) const;

private:
    std::vector<handicap::HistoryRound> rounds_;
    datactl::FormatSettings settings_;
};

} // namespace ui

class THandicapHistoryForm : public ui::HistoryWindow {
    Q_OBJECT

public:
    // A window of its own (owned by `parent` when given) that shows the history of the golfer
    // current in `golfers` and follows it; `rounds` and `courses` are the views whose changes
    // make it read again. The golfer view's dataset has an "id" field.
    THandicapHistoryForm(datactl::TDataSource& golfers, datactl::TDataSource& rounds,
                         datactl::TDataSource& courses, QWidget* parent = nullptr);
    ~THandicapHistoryForm() override;

    // The golfer whose history is shown, as his id text (empty before the first golfer).
    const QString& GolferId() const override { return golferId_; }
    // Reads the golfer's history now and shows it.
    void ShowGolfer(const QString& golferIdText, const QString& golferName);
    // Reads the shown golfer's history again.
    void Reread();

    // Saves the chart as it shows now: an SVG drawing when the name ends in ".svg", otherwise a
    // PNG image. False when the file could not be written.
    bool SaveChart(const QString& path);
    // The round (its index in the table) whose point lies under `position` of the chart view's
    // viewport, within a few pixels; its tool tip: date, course, score, differential, figure.
    std::optional<std::size_t> RoundAt(QPoint position) const;
    QString ToolTipOf(std::size_t index) const;

    // The handlers of the window's buttons.
    void PrintButtonClick(QObject* sender);
    void SaveButtonClick(QObject* sender);

    // The controls of the layout (owned by their Qt parents).
    QPushButton* PrintButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QCheckBox* FollowCheckBox = nullptr;
    QSplitter* Splitter1 = nullptr;
    QChartView* ChartView = nullptr;
    QTableView* HistoryTable = nullptr;
    // The chart and its series.
    QChart* Chart = nullptr;
    QLineSeries* HandicapSeries = nullptr;
    QScatterSeries* DifferentialSeries = nullptr;
    QScatterSeries* CountedSeries = nullptr;
    ui::HistoryTableModel* HistoryModel = nullptr;

    // How often the history was read (a test's view of the following and re-reading).
    int ReadCount() const { return reads_; }

protected:
    // The chart's tool tips.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A link that calls back on the dataset changes that matter to the window.
    class ChangeLink : public datactl::TDataLink {
    public:
        explicit ChangeLink(std::function<void()> changed, bool scrolls)
            : changed_(std::move(changed)), scrolls_(scrolls) {}

    protected:
        void ActiveChanged() override { changed_(); }
        void DataSetChanged() override { changed_(); }
        void DataSetScrolled(int /*distance*/) override {
            if (scrolls_) {
                changed_();
            }
        }

    private:
        std::function<void()> changed_;
        bool scrolls_;
    };

    void buildChart();
    void showRounds();
    // The golfer now current in the golfer view, when he has an id and the window follows.
    void followGolfer();
    void scheduleReread();

    std::unique_ptr<Ui::THandicapHistoryForm> layout_;
    datactl::TDataSource& golfers_;
    datactl::TQuery Query1;
    QString golferId_;
    QString golferName_;
    QTimer reread_;
    int reads_ = 0;
    ChangeLink golferLink_{[this] { followGolfer(); }, true};
    ChangeLink roundsLink_{[this] { scheduleReread(); }, false};
    ChangeLink coursesLink_{[this] { scheduleReread(); }, false};
};
