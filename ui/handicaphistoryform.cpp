/*
 * Shows one golfer's handicap history as a chart and a table built from the same rounds. The
 * constructor wires the generated layout, a table model and the chart, then links the golfer,
 * rounds and courses views. A golfer change goes through followGolfer, which takes the current
 * golfer's id and name. A rounds or courses change only starts a zero-interval single-shot timer.
 * Reread runs the history query for the golfer id and hands the rounds to HistoryTableModel.
 * showRounds then rebuilds the series and axis ranges from the model's rounds, so RoundAt and
 * ToolTipOf index the same rows the table shows.
 */
#include "ui/handicaphistoryform.h"

#include "datactl/fieldtext.h"
#include "platform/host.h"
#include "platform/services.h"
#include "store/views.h"
#include "ui/printing.h"

#include "ui_handicaphistoryform.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ui {
namespace {

// A day number of the engine as the start of that day in UTC, in milliseconds since the epoch
// (the chart's time axis).
qreal chartTime(datactl::Date date) {
    // Day 1 is 1 January of year 1, and day d lies d - 1 days after it: day 1 gives 0001-01-01 and
    // day 32 gives 0001-02-01.
    const QDate day = QDate(1, 1, 1).addDays(date.day - 1);
    // Midnight in UTC, not local time, so a daylight saving shift cannot move a point off its day.
    return static_cast<qreal>(QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
}

// A marker drawn once as an image: the chart then paints it at each point, where markers of its
// own would be a graphics item per point (a long history has thousands).
QImage markerImage(int size, bool square, const QColor& fill, const QColor& border) {
    // Premultiplied ARGB cleared to transparent, so only the drawn shape covers the plot behind
    // it.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // Half a pixel in and one pixel smaller, so the 1-pixel border stays inside the image; for
    // size 13 the shape spans 0.5 to 12.5.
    const QRectF shape(0.5, 0.5, size - 1, size - 1);
    if (square) {
        painter.drawRect(shape);
    } else {
        painter.drawEllipse(shape);
    }
    return image;
}

// The table's column titles, in the order of HistoryTableModel::Column.
constexpr std::array<const char*, HistoryTableModel::ColumnCount> kColumnTitles = {
    "Date", "Course", "Score", "Differential", "Handicap", "Counted"};

} // namespace

void HistoryTableModel::setRounds(std::vector<handicap::HistoryRound> rounds,
                                  datactl::FormatSettings settings) {
    // A full reset rather than row inserts, since the whole list is replaced and any index into
    // the old rounds is void.
    beginResetModel();
    rounds_ = std::move(rounds);
    // The settings are kept with the rounds, so every text of one read uses the same separators
    // and date form.
    settings_ = std::move(settings);
    endResetModel();
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invalid root has rows, one per round.
    return parent.isValid() ? 0 : static_cast<int>(rounds_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString HistoryTableModel::dateText(const handicap::HistoryRound& round) const {
    return datactl::dateText(round.date, settings_);
}

QString HistoryTableModel::differentialText(double differential) const {
    // One decimal, as ratings are kept; the differential itself is not cut down.
    QString text = QString::number(differential, 'f', 1);
    // Only the point that QString::number writes is swapped, e.g. 12.36 gives "12.4", then "12,4"
    // with a comma separator.
    return text.replace(QLatin1Char('.'), settings_.decimalSeparator);
}

QString HistoryTableModel::figureText(double figure) const {
    return handicap::figureText(figure, settings_);
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // Compared against rowCount() of the root, so an index left over from before a reset returns
    // no data rather than reading past rounds_.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const handicap::HistoryRound& round = rounds_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) {
        // Dates keep the view's default alignment; every other column is right-aligned.
        return index.column() == DateColumn ? QVariant()
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The accessible text is the same string as the displayed one, so a screen reader reads what
    // the cell shows.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    switch (index.column()) {
    case DateColumn:
        return dateText(round);
    case CourseColumn:
        // A course without a name shows its number instead.
        return round.courseName.isEmpty() ? datactl::integerText(round.course) : round.courseName;
    case ScoreColumn:
        // A round without a score leaves the cell empty.
        return round.score ? datactl::integerText(*round.score) : QString();
    case DifferentialColumn:
        return differentialText(round.slopeDifferential);
    case HandicapColumn:
        return figureText(round.figure);
    case CountedColumn:
        return round.counted ? QStringLiteral("Yes") : QStringLiteral("No");
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        // A section outside the columns gets no title instead of reading past kColumnTitles.
        return section >= 0 && section < ColumnCount
                   ? QString::fromLatin1(kColumnTitles[static_cast<std::size_t>(section)])
                   : QVariant();
    }
    // Rows are numbered from 1, though the constructor hides the vertical header.
    return section + 1;
}

} // namespace ui

THandicapHistoryForm::THandicapHistoryForm(datactl::TDataSource& golfers,
                                           datactl::TDataSource& rounds,
                                           datactl::TDataSource& courses, QWidget* parent)
    : HistoryWindow(parent, Qt::Window), layout_(std::make_unique<Ui::THandicapHistoryForm>()),
      golfers_(golfers) {
    // setupUi creates the controls; the public pointers are then copied from the layout, and
    // buildChart below needs ChartView already set.
    layout_->setupUi(this);
    PrintButton = layout_->PrintButton;
    SaveButton = layout_->SaveButton;
    FollowCheckBox = layout_->FollowCheckBox;
    Splitter1 = layout_->Splitter1;
    ChartView = layout_->ChartView;
    HistoryTable = layout_->HistoryTable;
    // When the splitter resizes, the first pane takes 3 parts of the change and the second 2; the
    // starting sizes are 560 and 420 pixels.
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);
    Splitter1->setSizes({560, 420});

    Query1.SetName(QStringLiteral("Query1"));
    Query1.SetDatabaseName(QString::fromLatin1(store::views::kDatabaseName));

    HistoryModel = new ui::HistoryTableModel(this);
    HistoryTable->setModel(HistoryModel);
    HistoryTable->verticalHeader()->hide();
    // Each row is one font line plus 6 pixels tall.
    HistoryTable->verticalHeader()->setDefaultSectionSize(HistoryTable->fontMetrics().height() + 6);
    HistoryTable->horizontalHeader()->setStretchLastSection(true);
    // Column widths from the texts of a few rows (every row of a long history would cost more
    // than the rest of the window).
    HistoryTable->horizontalHeader()->setResizeContentsPrecision(40);
    buildChart();

    // Every handler body runs inside platform::guarded, as the timer and tool tip handlers do.
    connect(PrintButton, &QPushButton::clicked, this,
            [this] { platform::guarded([&] { PrintButtonClick(PrintButton); }); });
    connect(SaveButton, &QPushButton::clicked, this,
            [this] { platform::guarded([&] { SaveButtonClick(SaveButton); }); });
    // Ticking Follow picks up the golfer now current; unticking returns at once once a golfer is
    // shown.
    connect(FollowCheckBox, &QCheckBox::toggled, this,
            [this] { platform::guarded([&] { followGolfer(); }); });

    // Changes of the views are gathered and read once the operation that made them is over.
    reread_.setSingleShot(true);
    // Single shot at interval 0: several notifications in one pass restart the same timer, so
    // Reread runs once after the change is over.
    reread_.setInterval(0);
    connect(&reread_, &QTimer::timeout, this, [this] { platform::guarded([&] { Reread(); }); });

    // The links are attached only after the timer is ready, since their callbacks start it.
    golferLink_.SetDataSource(&golfers);
    roundsLink_.SetDataSource(&rounds);
    coursesLink_.SetDataSource(&courses);
    // Takes the golfer current when the window opens; this only starts the timer.
    followGolfer();
    // The first history is there when the window first shows.
    if (reread_.isActive()) {
        reread_.stop();
        Reread();
    }
}

THandicapHistoryForm::~THandicapHistoryForm() {
    // The links are detached first, so the views stop calling back into the window while it is
    // torn down.
    golferLink_.SetDataSource(nullptr);
    roundsLink_.SetDataSource(nullptr);
    coursesLink_.SetDataSource(nullptr);
}

void THandicapHistoryForm::buildChart() {
    // The view's own chart: a chart set in its place would leave the first one to no owner.
    Chart = ChartView->chart();
    Chart->setObjectName(QStringLiteral("Chart"));
    ChartView->setRenderHint(QPainter::Antialiasing);

    // Each series is a child of the chart, which owns it.
    HandicapSeries = new QLineSeries(Chart);
    HandicapSeries->setObjectName(QStringLiteral("HandicapSeries"));
    HandicapSeries->setName(QStringLiteral("Handicap"));
    HandicapSeries->setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 2));
    CountedSeries = new QScatterSeries(Chart);
    CountedSeries->setObjectName(QStringLiteral("CountedSeries"));
    CountedSeries->setName(QStringLiteral("Counted at the newest round"));
    CountedSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    // 13 pixels against 7 for differentials, so a counted round shows as a square around its dot.
    CountedSeries->setMarkerSize(13);
    CountedSeries->setColor(QColor(0xf2, 0xa9, 0x00));
    CountedSeries->setBorderColor(QColor(0x80, 0x50, 0x00));
    // The image uses the series' own colours, so the legend and the points agree.
    CountedSeries->setLightMarker(
        ui::markerImage(13, true, CountedSeries->color(), CountedSeries->borderColor()));
    DifferentialSeries = new QScatterSeries(Chart);
    DifferentialSeries->setObjectName(QStringLiteral("DifferentialSeries"));
    DifferentialSeries->setName(QStringLiteral("Differential (slope-adjusted)"));
    DifferentialSeries->setMarkerSize(7);
    DifferentialSeries->setColor(QColor(0x5a, 0x8f, 0x3c));
    DifferentialSeries->setBorderColor(QColor(0x2e, 0x4a, 0x1f));
    DifferentialSeries->setLightMarker(
        ui::markerImage(7, false, DifferentialSeries->color(), DifferentialSeries->borderColor()));
    // The counted markers lie under the points they mark.
    Chart->addSeries(CountedSeries);
    Chart->addSeries(DifferentialSeries);
    // The line goes in last, so it is drawn above both point series.
    Chart->addSeries(HandicapSeries);

    auto* dates = new QDateTimeAxis(Chart);
    dates->setObjectName(QStringLiteral("DateAxis"));
    dates->setFormat(QStringLiteral("MMM yyyy"));
    dates->setTitleText(QStringLiteral("Date"));
    auto* strokes = new QValueAxis(Chart);
    strokes->setObjectName(QStringLiteral("StrokesAxis"));
    strokes->setTitleText(QStringLiteral("Strokes"));
    Chart->addAxis(dates, Qt::AlignBottom);
    Chart->addAxis(strokes, Qt::AlignLeft);
    // Each series is attached to both axes; RoundAt maps values through these axes.
    for (QXYSeries* series :
         std::initializer_list<QXYSeries*>{CountedSeries, DifferentialSeries, HandicapSeries}) {
        series->attachAxis(dates);
        series->attachAxis(strokes);
    }
    Chart->legend()->setAlignment(Qt::AlignBottom);
    // Tool tips come from the view's own tool tip event: a point under the pointer is found
    // among all of them, markers drawn as images included.
    ChartView->viewport()->installEventFilter(this);
}

void THandicapHistoryForm::followGolfer() {
    // The golfer view may have no dataset yet.
    const datactl::TDataSet* golfers = golfers_.DataSet();
    // A window that does not follow keeps its golfer once it has one.
    const bool follows = FollowCheckBox->isChecked() || golferId_.isEmpty();
    // No dataset, or an inactive one, leaves the window showing what it shows.
    if (!follows || golfers == nullptr || !golfers->Active()) {
        return;
    }
    const datactl::TField* id = golfers->FindField(QStringLiteral("id"));
    // A missing id field gives an empty text, which is checked like any other.
    const QString idText = id != nullptr ? id->Text() : QString();
    // A new golfer without an id yet leaves the window on the golfer it shows.
    if (!handicap::isGolferIdText(idText)) {
        return;
    }
    const datactl::TField* name = golfers->FindField(QStringLiteral("name"));
    // Without a name field the title shows an empty name.
    golferName_ = name != nullptr ? name->Text() : QString();
    golferId_ = idText;
    // Deferred, since the golfer view may still be mid-change when it calls back.
    scheduleReread();
}

void THandicapHistoryForm::scheduleReread() {
    // Restarting an active single-shot timer keeps just one read pending.
    reread_.start();
}

void THandicapHistoryForm::ShowGolfer(const QString& golferIdText, const QString& golferName) {
    golferId_ = golferIdText;
    golferName_ = golferName;
    // Reads at once, whatever the Follow box says; while Follow is ticked the next golfer change
    // replaces this golfer.
    Reread();
}

void THandicapHistoryForm::Reread() {
    // A read already scheduled is dropped, as this one covers it.
    reread_.stop();
    ++reads_;
    std::optional<std::vector<handicap::HistoryRound>> rounds =
        handicap::readHistory(Query1, golferId_, ui::kHistoryParameters);
    // A failed read shows an empty history rather than the previous golfer's rounds.
    HistoryModel->setRounds(rounds ? std::move(*rounds) : std::vector<handicap::HistoryRound>{},
                            Query1.Settings());
    setWindowTitle(golferId_.isEmpty()
                       ? QStringLiteral("Handicap History")
                       : QStringLiteral("Handicap History - %1 (%2)").arg(golferName_, golferId_));
    showRounds();
}

void THandicapHistoryForm::showRounds() {
    const std::vector<handicap::HistoryRound>& rounds = HistoryModel->rounds();
    QList<QPointF> figures, differentials, counted;
    figures.reserve(static_cast<qsizetype>(rounds.size()));
    differentials.reserve(static_cast<qsizetype>(rounds.size()));
    // Both start at 0, so the stroke range always includes 0: figures from 8.4 to 21.7 give -1 to
    // 23 before nice numbers.
    double low = 0, high = 0;
    for (const handicap::HistoryRound& round : rounds) {
        const qreal x = ui::chartTime(round.date);
        figures.append({x, round.figure});
        differentials.append({x, round.slopeDifferential});
        if (round.counted) {
            counted.append({x, round.slopeDifferential});
        }
        low = std::min({low, round.figure, round.slopeDifferential});
        high = std::max({high, round.figure, round.slopeDifferential});
    }
    // Run after the model reset, so widths fit the new texts.
    HistoryTable->resizeColumnsToContents();
    // Each series is replaced whole, in one call.
    HandicapSeries->replace(figures);
    DifferentialSeries->replace(differentials);
    CountedSeries->replace(counted);

    // Whole strokes around every value, and the dates from the first round to the last.
    auto* strokes = qobject_cast<QValueAxis*>(Chart->axes(Qt::Vertical).value(0));
    // The first vertical and horizontal axes, the ones buildChart added.
    auto* dates = qobject_cast<QDateTimeAxis*>(Chart->axes(Qt::Horizontal).value(0));
    strokes->setRange(std::floor(low) - 1, std::ceil(high) + 1);
    strokes->applyNiceNumbers();
    // With no rounds the date axis keeps its previous range.
    if (!rounds.empty()) {
        // A little room either side, so that the first and last points show whole.
        constexpr qint64 kDay = 24 * 60 * 60 * 1000;
        const auto first = static_cast<qint64>(ui::chartTime(rounds.front().date));
        const auto last = static_cast<qint64>(ui::chartTime(rounds.back().date));
        // A fiftieth of the span, but at least a day: rounds 100 days apart get 2 days either
        // side.
        const qint64 margin = std::max(kDay, (last - first) / 50);
        dates->setRange(QDateTime::fromMSecsSinceEpoch(first - margin, Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(last + margin, Qt::UTC));
    }
    const QString newest =
        rounds.empty()
            ? QStringLiteral("no rounds on record")
            : QStringLiteral("Handicap %1").arg(HistoryModel->figureText(rounds.back().figure));
    // No title before the first golfer.
    Chart->setTitle(golferId_.isEmpty() ? QString()
                                        : QStringLiteral("%1: %2").arg(golferName_, newest));
}

std::optional<std::size_t> THandicapHistoryForm::RoundAt(QPoint position) const {
    // The round whose differential point or figure on the line lies nearest to `position` in the
    // view, within a few pixels.
    constexpr qreal kReach = 6;
    const std::vector<handicap::HistoryRound>& rounds = HistoryModel->rounds();
    std::optional<std::size_t> nearest;
    // Starts at the reach squared, so only points within 6 pixels count; distances stay squared,
    // needing no root.
    qreal best = kReach * kReach;
    // Value to chart position for that series, then to scene, then to view coordinates, the frame
    // of a tool tip event's position.
    const auto inView = [this](const QPointF& value, QAbstractSeries* series) {
        return QPointF(
            ChartView->mapFromScene(Chart->mapToScene(Chart->mapToPosition(value, series))));
    };
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const qreal x = ui::chartTime(rounds[i].date);
        // Both points of each round are tried: its differential dot and its place on the line.
        for (const QPointF& point : {inView({x, rounds[i].slopeDifferential}, DifferentialSeries),
                                     inView({x, rounds[i].figure}, HandicapSeries)}) {
            const QPointF d = point - QPointF(position);
            const qreal distance = QPointF::dotProduct(d, d);
            // On a tie the later round wins.
            if (distance <= best) {
                best = distance;
                nearest = i;
            }
        }
    }
    return nearest;
}

QString THandicapHistoryForm::ToolTipOf(std::size_t index) const {
    // at() throws std::out_of_range for an index past the rounds.
    const handicap::HistoryRound& round = HistoryModel->rounds().at(index);
    // A named course adds its number in brackets.
    const QString course =
        round.courseName.isEmpty()
            ? datactl::integerText(round.course)
            : QStringLiteral("%1 (%2)").arg(round.courseName, datactl::integerText(round.course));
    return QStringLiteral("%1\nCourse: %2\nScore: %3\nDifferential: %4\nHandicap: %5")
        .arg(HistoryModel->dateText(round), course,
             round.score ? datactl::integerText(*round.score) : QString(),
             HistoryModel->differentialText(round.slopeDifferential),
             HistoryModel->figureText(round.figure));
}

bool THandicapHistoryForm::eventFilter(QObject* watched, QEvent* event) {
    // Only the chart viewport's tool tip events are handled here; all else goes to the base.
    if (watched != ChartView->viewport() || event->type() != QEvent::ToolTip) {
        return QWidget::eventFilter(watched, event);
    }
    platform::guarded([&] {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The help event's position is in viewport coordinates, which RoundAt maps into.
        const std::optional<std::size_t> round = RoundAt(help->pos());
        if (round) {
            QToolTip::showText(help->globalPos(), ToolTipOf(*round), ChartView->viewport());
        } else {
            // Hides a tip left over from an earlier point.
            QToolTip::hideText();
        }
    });
    // The viewport's tool tip events are always consumed, so the view shows no tip of its own.
    return true;
}

bool THandicapHistoryForm::SaveChart(const QString& path) {
    const QSize size = ChartView->size();
    // The suffix is compared without case, so ".SVG" also gives a drawing.
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        // The view box equals the size, so one unit of the drawing is one pixel of the view.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(windowTitle());
        QPainter painter;
        // A painter that cannot begin on the generator reports failure.
        if (!painter.begin(&svg)) {
            return false;
        }
        ChartView->render(&painter);
        // end's result is the result of the save.
        return painter.end();
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A null image, e.g. for an empty size, fails the save.
    if (image.isNull()) {
        return false;
    }
    // White, so the PNG has no transparent background.
    image.fill(Qt::white);
    {
        // The painter is scoped to finish before the image is saved.
        QPainter painter(&image);
        ChartView->render(&painter);
    }
    // Always written as PNG, whatever the suffix is.
    return image.save(path, "PNG");
}

void THandicapHistoryForm::PrintButtonClick(QObject* /*sender*/) {
    // Prints this window with the platform's printer.
    ui::PrintWithDialog(*this, platform::services().printer());
}

void THandicapHistoryForm::SaveButtonClick(QObject* /*sender*/) {
    // Before the first golfer the suggestion is "handicap-.png".
    const QString suggested = QStringLiteral("handicap-%1.png").arg(golferId_);
    const QString path = platform::services().GetSaveFileName(
        this, QStringLiteral("Save Chart As"), suggested,
        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    // A cancelled dialog gives an empty path.
    if (path.isEmpty()) {
        return;
    }
    if (!SaveChart(path)) {
        // Encoded as UTF-8 for the char-based message box.
        const QByteArray text =
            QStringLiteral("The chart could not be saved to %1").arg(path).toUtf8();
        platform::services().MessageBoxA(this, text.constData(), "Handicap History",
                                         platform::MB_OK | platform::MB_ICONSTOP);
    }
}
