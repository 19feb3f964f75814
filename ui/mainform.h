// The main window. Start-up creates it first, so it is the application's main form: closing it
// ends the program. It is built from its stored layout (mainform.ui) and owns the dataset
// components of its views, the results grid's pop-up menu and the print dialog; other windows
// and the handicap code reach them through MainForm.
#pragma once

#include "datactl/widgets/dbedit.h"
#include "datactl/widgets/dbgrid.h"
#include "datactl/widgets/dbnavigator.h"
#include "handicap/handicap.h"
#include "ui/layoutscaling.h"
#include "ui/views.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QTabWidget;

namespace Ui {
class TMainForm;
}

namespace ui {
class HistoryWindow;
}

// The print dialog component: all settings at their defaults. The dialog itself is the
// platform's (see ui/printing.h), run by the Print command.
class TPrintDialog : public QObject {
    Q_OBJECT
public:
    explicit TPrintDialog(QObject* owner);
};

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // The layout is drawn at 120 pixels per inch, text height 16, with a 14-pixel font.
    static constexpr ui::DesignMetrics kDesign{120, 16, 14};
    static constexpr QPoint kDesignPosition{421, 111};
    // The grid's margin to the right and bottom edges of the part of its page that shows, in
    // design pixels (scaled with the layout).
    static constexpr int kGridMargin = 4;

    // Builds the window from its layout, scaled for this screen (or for a screen of
    // `pixelsPerInch`), and opens its views (COURSE, GOLFER, RESULTS). A table that cannot be
    // opened throws the framework's engine error.
    explicit TMainForm(QWidget* parent = nullptr);
    TMainForm(QWidget* parent, int pixelsPerInch);
    ~TMainForm() override;

    // The dataset components (owned through Views).
    ui::MainViews Views;
    datactl::TDataSource& DataSource1 = Views.DataSource1;
    datactl::TTable& Table1 = Views.Table1;
    datactl::TDataSource& DataSource2 = Views.DataSource2;
    datactl::TTable& Table2 = Views.Table2;
    datactl::TDataSource& DataSource3 = Views.DataSource3;
    datactl::TTable& Table3 = Views.Table3;
    datactl::TQuery& Query1 = Views.Query1;
    datactl::TIntegerField*& Table3golfer = Views.Table3golfer;
    datactl::TDateField*& Table3resultdate = Views.Table3resultdate;
    datactl::TIntegerField*& Table3course = Views.Table3course;
    datactl::TIntegerField*& Table3score = Views.Table3score;

    // The controls of the layout (owned by their Qt parents).
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    datactl::TDBNavigator* DBNavigator1 = nullptr;
    datactl::TDBEdit* DBEdit1 = nullptr;
    datactl::TDBEdit* DBEdit2 = nullptr;
    datactl::TDBEdit* DBEdit3 = nullptr;
    datactl::TDBEdit* DBEdit4 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    datactl::TDBNavigator* DBNavigator2 = nullptr;
    datactl::TDBEdit* DBEdit5 = nullptr;
    datactl::TDBEdit* DBEdit6 = nullptr;
    datactl::TDBGrid* DBGrid1 = nullptr;

    // The results grid's pop-up menu and its items, in menu order.
    QMenu* PopupMenu1 = nullptr;
    QAction* Average1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Handicap1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* SlopeHandicap1 = nullptr;
    // After a separator: the current golfer's handicap history window.
    QAction* N1 = nullptr;
    QAction* HandicapHistory1 = nullptr;

    TPrintDialog* PrintDialog1 = nullptr;

    // Event handlers, each receiving its sending component.
    void FormResize(QObject* sender);
    void DataSource2DataChange(datactl::TDataSource& sender, datactl::TField* field);
    // The live handicap; reached only through DataSource2DataChange.
    void Button1Click(QObject* sender);
    void Delete1Click(QObject* sender);
    void Print1Click(QObject* sender);
    void Average1Click(QObject* sender);
    void Handicap1Click(QObject* sender);
    void SlopeHandicap1Click(QObject* sender);
    void DBGrid1EditButtonClick(QObject* sender);
    // Opens the current golfer's handicap history, or raises the window that shows it already.
    void HandicapHistory1Click(QObject* sender);

    // The handicap history windows that are open.
    std::vector<ui::HistoryWindow*> HistoryForms() const;

    // How often Button1Click has run (a test's view of the data-change wiring).
    int Button1ClickCount() const { return button1Clicks_; }

    // The scaling applied at creation.
    const ui::LayoutScaling& Scaling() const { return scaling_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The history windows close with this window.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindComponents();
    // Destroys the controls before the views they are linked to.
    void destroyControls();
    void setUpGrid();
    // The right button on the results grid: its press makes the row under the pointer current
    // as the left button does, its release opens PopupMenu1 at the pointer.
    bool handleGridMouse(QWidget& target, QMouseEvent& event);
    void buildPopupMenu();
    void setAccessibleNames();
    // The size the resize rule gives `page` now, from its offset inside the page control.
    QSize pageSizeByRule(const QWidget& page) const;
    // The grid keeps its left and top and reaches to the right and bottom edges of the part of
    // its page that shows, less the margin.
    void fitGrid();

    // Edit1 as the box the handicap computations write their figure into.
    class HandicapBox : public handicap::FigureBox {
    public:
        explicit HandicapBox(const TMainForm& form) : form_(form) {}
        QString text() const override;
        void setText(const QString& text) override;

    private:
        const TMainForm& form_;
    };

    // The golfer number as the golfer id box shows it.
    QString golferIdText() const;

    HandicapBox handicapBox_{*this};
    handicap::Handicap handicap_{Query1, Table3, handicapBox_};
    std::unique_ptr<Ui::TMainForm> layout_;
    ui::LayoutScaling scaling_;
    int button1Clicks_ = 0;
    // The history windows: this window's children, closed and destroyed with it.
    std::vector<QPointer<ui::HistoryWindow>> historyForms_;
    // Set while the controls are being destroyed: the event filter then leaves them alone.
    bool destroyingControls_ = false;
};

// Null until start-up creates the main window.
extern TMainForm* MainForm;
