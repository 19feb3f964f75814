#include "ui/mainform.h"

#include "datactl/widgets/pageswitch.h"
#include "platform/host.h"
#include "platform/services.h"
#include "ui/courseselectionform.h"
#include "ui/helprouting.h"
#include "ui/historywindow.h"
#include "ui/label.h"
#include "ui/printing.h"

// The generated layout code names its window parameter after the window's object name, which is
// also the global reference's name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_mainform.h"
#pragma GCC diagnostic pop

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QTabWidget>

#include <algorithm>

TMainForm* MainForm = nullptr;

TPrintDialog::TPrintDialog(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("PrintDialog1"));
}

namespace {

using datactl::TNavigateBtn;

// A caption without its accelerator mark and its closing colon, as a screen reader speaks it.
QString spokenCaption(const QString& marked) {
    QString caption = ui::TLabel::ReadCaption(marked);
    if (caption.endsWith(QLatin1Char(':'))) {
        caption.chop(1);
    }
    return caption;
}

// The program's bars show every button but Edit.
datactl::TButtonSet barButtons() {
    return datactl::TButtonSet::All().Exclude(TNavigateBtn::nbEdit);
}

// While a layout builds its controls, the application's default font is the font of the window
// being built. Qt's edit boxes lay out their empty text in the application's default font as they
// are made, before they take their window's: the first one made would load the default font (its
// files looked up, a face opened, its fallback fonts sorted) to lay out nothing in it. The font
// given is completed from the default font, so that a control made meanwhile ends up with the same
// font as it would have; the default font goes back as it was at the end. None of the controls made
// meanwhile keeps the default font (each takes its window's). Qt takes a font set this way as the
// program's own and stops following the desktop's font; the application object takes the
// desktop's font again at each theme change (platform/desktopfont.h).
class WindowFontAsDefault {
public:
    explicit WindowFontAsDefault(const QFont& windowFont) : saved_(QGuiApplication::font()) {
        QGuiApplication::setFont(windowFont.resolve(saved_));
    }
    ~WindowFontAsDefault() { QGuiApplication::setFont(saved_); }
    WindowFontAsDefault(const WindowFontAsDefault&) = delete;
    WindowFontAsDefault& operator=(const WindowFontAsDefault&) = delete;

private:
    QFont saved_;
};

constexpr TNavigateBtn kAllButtons[] = {
    TNavigateBtn::nbFirst,  TNavigateBtn::nbPrior,  TNavigateBtn::nbNext, TNavigateBtn::nbLast,
    TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
    TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh};

} // namespace

TMainForm::TMainForm(QWidget* parent) : TMainForm(parent, ui::screenPixelsPerInch()) {}

TMainForm::TMainForm(QWidget* parent, int pixelsPerInch)
    : QWidget(parent), layout_(std::make_unique<Ui::TMainForm>()),
      scaling_(ui::computeScaling(kDesign, pixelsPerInch)) {
    // The window's font comes before its controls, so that each control lays out its text once,
    // in the font it shows.
    setFont(ui::layoutFont(scaling_.fontPixelHeight));
    {
        const WindowFontAsDefault windowFont(font());
        layout_->setupUi(this);
    }
    bindComponents();
    PrintDialog1 = new TPrintDialog(this);
    buildPopupMenu();

    setAccessibleNames();
    // The handicap box reads as a display, on the button face colour.
    QPalette handicapPalette = Edit1->palette();
    handicapPalette.setColor(QPalette::Base, handicapPalette.color(QPalette::Button));
    Edit1->setPalette(handicapPalette);

    // Bindings of the controls to the views.
    DBNavigator1->SetDataSource(&DataSource1);
    DBNavigator1->SetVisibleButtons(barButtons());
    DBNavigator2->SetDataSource(&DataSource2);
    DBNavigator2->SetVisibleButtons(barButtons());
    const std::pair<datactl::TDBEdit*, const char*> courseEdits[] = {
        {DBEdit1, "id"}, {DBEdit2, "name"}, {DBEdit3, "rating"}, {DBEdit4, "slope"}};
    for (const auto& [edit, field] : courseEdits) {
        edit->SetDataSource(&DataSource1);
        edit->SetDataField(QString::fromLatin1(field));
    }
    DBEdit5->SetDataSource(&DataSource2);
    DBEdit5->SetDataField(QStringLiteral("id"));
    DBEdit6->SetDataSource(&DataSource2);
    DBEdit6->SetDataField(QStringLiteral("name"));
    setUpGrid();
    DataSource2.OnDataChange = [this](datactl::TDataSource& sender, datactl::TField* field) {
        DataSource2DataChange(sender, field);
    };
    // Another program's posts reach the views from the event loop. Rounds or courses posted
    // there change the current golfer's figure; a failure goes to the application's box.
    for (datactl::TTable* table : {&Table1, &Table3}) {
        table->AfterTableChanged = [this](datactl::TDataSet&) { Button1Click(this); };
    }
    for (datactl::TTable* table : {&Table1, &Table2, &Table3}) {
        table->OnTableChangedError = [](std::exception_ptr error) {
            platform::reportException(std::move(error));
        };
    }

    // Keyboard: F1 by help context, page switches through the controls' page switch rule.
    ui::bindHelpKey(*this);
    datactl::GuardPageSwitch(*PageControl1);

    // Every size change of a page, and every move of the page stack that changes a page's
    // offset, goes back to the resize rule's size.
    TabSheet1->installEventFilter(this);
    TabSheet2->installEventFilter(this);
    TabSheet1->parentWidget()->installEventFilter(this);

    // The layout on this screen; the window keeps its stored size.
    ui::applyScaling(*this, scaling_, ui::StoredSize::Outer);
    move(kDesignPosition);

    // The views open as the layout loads: COURSE, GOLFER (its first data change fills the live
    // handicap), RESULTS. When one cannot open, the controls go before the views they watch.
    try {
        Views.Open();
    } catch (...) {
        destroyControls();
        throw;
    }
}

TMainForm::~TMainForm() {
    // The controls go first, while the views they are linked to still exist; then the views
    // close without posting (a pending edit is dropped).
    destroyControls();
}

void TMainForm::destroyControls() {
    if (PageControl1 == nullptr) {
        return;
    }
    DataSource2.OnDataChange = nullptr;
    Table1.AfterTableChanged = nullptr;
    Table3.AfterTableChanged = nullptr;
    // The history windows watch the views; they go while the views still exist.
    for (const QPointer<ui::HistoryWindow>& form : historyForms_) {
        delete form.data();
    }
    historyForms_.clear();
    destroyingControls_ = true;
    // The page switch filter goes before the page control it watches: the page control's parts
    // still send events while it is taken apart.
    for (QObject* child : PageControl1->children()) {
        if (!child->isWidgetType() && child->metaObject() == &QObject::staticMetaObject) {
            delete child;
        }
    }
    delete PageControl1;
    PageControl1 = nullptr;
}

void TMainForm::bindComponents() {
    const Ui::TMainForm& l = *layout_;
    PageControl1 = l.PageControl1;
    TabSheet1 = l.TabSheet1;
    Label1 = l.Label1;
    Label2 = l.Label2;
    Label3 = l.Label3;
    Label4 = l.Label4;
    DBNavigator1 = l.DBNavigator1;
    DBEdit1 = l.DBEdit1;
    DBEdit2 = l.DBEdit2;
    DBEdit3 = l.DBEdit3;
    DBEdit4 = l.DBEdit4;
    TabSheet2 = l.TabSheet2;
    Label5 = l.Label5;
    Label6 = l.Label6;
    GroupBox1 = l.GroupBox1;
    Edit1 = l.Edit1;
    DBNavigator2 = l.DBNavigator2;
    DBEdit5 = l.DBEdit5;
    DBEdit6 = l.DBEdit6;
    DBGrid1 = l.DBGrid1;
}

void TMainForm::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char* name, const char* caption,
                             void (TMainForm::*handler)(QObject*)) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this,
                [this, action, handler] { platform::guarded([&] { (this->*handler)(action); }); });
        return action;
    };
    Average1 = item("Average1", "&Average", &TMainForm::Average1Click);
    Delete1 = item("Delete1", "&Delete", &TMainForm::Delete1Click);
    Handicap1 = item("Handicap1", "&Handicap", &TMainForm::Handicap1Click);
    Print1 = item("Print1", "&Print", &TMainForm::Print1Click);
    SlopeHandicap1 = item("SlopeHandicap1", "&Slope Handicap", &TMainForm::SlopeHandicap1Click);
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    // Its access key is not H, which the Handicap item above has: with two items on one key,
    // pressing H would only highlight Handicap instead of running it.
    HandicapHistory1 =
        item("HandicapHistory1", "Handicap Histor&y...", &TMainForm::HandicapHistory1Click);
}

void TMainForm::setAccessibleNames() {
    const std::pair<datactl::TDBEdit*, QLabel*> labelled[] = {{DBEdit1, Label1}, {DBEdit2, Label2},
                                                              {DBEdit3, Label3}, {DBEdit4, Label4},
                                                              {DBEdit5, Label5}, {DBEdit6, Label6}};
    for (const auto& [edit, label] : labelled) {
        edit->setAccessibleName(spokenCaption(label->text()));
        // A label reads as its caption, without the mark of its accelerator letter.
        label->setAccessibleName(ui::TLabel::ReadCaption(label->text()));
    }
    Edit1->setAccessibleName(QStringLiteral("Handicap"));
    DBGrid1->setAccessibleName(QStringLiteral("Rounds"));
    for (datactl::TDBNavigator* bar : {DBNavigator1, DBNavigator2}) {
        for (TNavigateBtn b : kAllButtons) {
            if (datactl::TNavButton* button = bar->Button(b)) {
                button->setAccessibleName(bar->HintOf(b));
            }
        }
    }
    for (int i = 0; i < PageControl1->count(); ++i) {
        PageControl1->widget(i)->setAccessibleName(spokenCaption(PageControl1->tabText(i)));
    }
    PopupMenu1->setAccessibleName(QStringLiteral("Rounds menu"));
}

void TMainForm::setUpGrid() {
    // The rounds' columns; only the course cell has a cell button, which runs the course picker.
    DBGrid1->SetColumns({{QStringLiteral("resultdate"), QStringLiteral("Date"), Qt::AlignLeft},
                         {QStringLiteral("course"), QStringLiteral("Course"), Qt::AlignHCenter,
                          datactl::TColumnButtonStyle::cbsEllipsis},
                         {QStringLiteral("score"), QStringLiteral("Score"), Qt::AlignHCenter}});
    DBGrid1->OnEditButtonClick = [this](datactl::TDBGrid& sender) {
        platform::guarded([&] { DBGrid1EditButtonClick(&sender); });
    };
    DBGrid1->SetDataSource(&DataSource3);
    // The right button is the window's: see handleGridMouse.
    DBGrid1->setContextMenuPolicy(Qt::PreventContextMenu);
    DBGrid1->installEventFilter(this);
    for (QWidget* part : DBGrid1->findChildren<QWidget*>()) {
        part->setContextMenuPolicy(Qt::PreventContextMenu);
        part->installEventFilter(this);
    }
}

bool TMainForm::handleGridMouse(QWidget& target, QMouseEvent& event) {
    if (event.button() != Qt::RightButton ||
        (&target != DBGrid1 && !DBGrid1->isAncestorOf(&target))) {
        return false;
    }
    if (event.type() == QEvent::MouseButtonPress) {
        // The row under the pointer becomes current just as with the left button.
        QMouseEvent press(QEvent::MouseButtonPress, event.position(), event.globalPosition(),
                          Qt::LeftButton, Qt::LeftButton, event.modifiers());
        QCoreApplication::sendEvent(&target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, event.position(), event.globalPosition(),
                            Qt::LeftButton, Qt::NoButton, event.modifiers());
        QCoreApplication::sendEvent(&target, &release);
    } else {
        PopupMenu1->popup(event.globalPosition().toPoint());
    }
    return true;
}

QSize TMainForm::pageSizeByRule(const QWidget& page) const {
    const QPoint offset = page.mapTo(PageControl1, QPoint(0, 0));
    return {width() - 2 * offset.x(), height() - 2 * offset.y()};
}

void TMainForm::FormResize(QObject* /*sender*/) {
    // Each step reads the client size and the page's offset again.
    TabSheet1->resize(TabSheet1->width(), pageSizeByRule(*TabSheet1).height());
    TabSheet1->resize(pageSizeByRule(*TabSheet1).width(), TabSheet1->height());
    TabSheet2->resize(TabSheet2->width(), pageSizeByRule(*TabSheet2).height());
    TabSheet2->resize(pageSizeByRule(*TabSheet2).width(), TabSheet2->height());
    fitGrid();
}

// A page's size comes from the resize rule, not from the page stack that shows it, so a page may
// end short of the stack or reach past it. The grid is fitted to what shows of its page (the
// page cut by the stack): its lowest row and its scroll bar are then never hidden under an edge,
// at any resolution and size.
void TMainForm::fitGrid() {
    const QWidget* stack = TabSheet2->parentWidget();
    const QRect shown =
        TabSheet2->rect() & QRect(TabSheet2->mapFrom(stack, QPoint(0, 0)), stack->size());
    const int margin = scaling_.apply(kGridMargin);
    const QPoint corner = DBGrid1->pos();
    DBGrid1->resize(std::max(0, shown.right() + 1 - margin - corner.x()),
                    std::max(0, shown.bottom() + 1 - margin - corner.y()));
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    platform::guarded([&] {
        QWidget::resizeEvent(event);
        // The page control fills the client area; then the window's own rule.
        PageControl1->setGeometry(rect());
        FormResize(this);
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (destroyingControls_) {
        return false;
    }
    bool handled = false;
    platform::guarded([&] {
        const bool pageOrStack =
            watched == TabSheet1 || watched == TabSheet2 || watched == TabSheet1->parentWidget();
        if (pageOrStack && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            // The page control lays its pages out again at times of its own; the resize rule's
            // size wins.
            for (QWidget* page : {TabSheet1, TabSheet2}) {
                const QSize ruled = pageSizeByRule(*page);
                if (page->size() != ruled && ruled.isValid()) {
                    page->resize(ruled);
                }
            }
            fitGrid();
        } else if ((event->type() == QEvent::MouseButtonPress ||
                    event->type() == QEvent::MouseButtonRelease) &&
                   watched->isWidgetType()) {
            handled =
                handleGridMouse(*static_cast<QWidget*>(watched), *static_cast<QMouseEvent*>(event));
        }
    });
    return handled || QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    platform::guarded([&] {
        for (ui::HistoryWindow* form : HistoryForms()) {
            form->close();
        }
    });
    QWidget::closeEvent(event);
}

void TMainForm::DataSource2DataChange(datactl::TDataSource& /*sender*/,
                                      datactl::TField* /*field*/) {
    Button1Click(this);
}

void TMainForm::Button1Click(QObject* /*sender*/) {
    ++button1Clicks_;
    // Nothing is computed while the golfer id box is empty (no golfer, or a new one).
    handicap_.Button1Click(golferIdText());
}

void TMainForm::Delete1Click(QObject* /*sender*/) {
    Table3.Delete();
}

void TMainForm::Print1Click(QObject* /*sender*/) {
    ui::PrintWithDialog(*this, platform::services().printer());
}

void TMainForm::Average1Click(QObject* /*sender*/) {
    handicap_.Average1Click(golferIdText());
}

void TMainForm::Handicap1Click(QObject* /*sender*/) {
    handicap_.Handicap1Click(golferIdText());
}

void TMainForm::SlopeHandicap1Click(QObject* /*sender*/) {
    handicap_.SlopeHandicap1Click(golferIdText());
}

QString TMainForm::golferIdText() const {
    return DBEdit5 != nullptr ? DBEdit5->text() : QString();
}

QString TMainForm::HandicapBox::text() const {
    return form_.Edit1 != nullptr ? form_.Edit1->text() : QString();
}

void TMainForm::HandicapBox::setText(const QString& text) {
    if (form_.Edit1 != nullptr) {
        form_.Edit1->setText(text);
    }
}

// The course cell's button: the course picker chooses the current round's course. The round is
// put into edit mode (a new row when the golfer has none) and left unposted.
void TMainForm::DBGrid1EditButtonClick(QObject* /*sender*/) {
    // RESULTS' third column is the course.
    constexpr int kCourseColumn = 3;
    datactl::TField* field = DBGrid1->SelectedField();
    if (field == nullptr || field->FieldNo() != kCourseColumn || CourseSelectionForm == nullptr) {
        return;
    }
    TCourseSelectionForm& picker = *CourseSelectionForm;
    const datactl::FieldValue course = field->Value(); // empty for an empty cell

    // The picker lists COURSE as it is now: courses added or renamed on the Courses page since
    // the last run are shown.
    picker.Table1.Refresh();
    // The list stands on the round's course, highlighted; on its first course, with nothing
    // highlighted, when the cell is empty or the course is gone.
    if (course != picker.DBLookupListBox1->KeyValue()) {
        picker.DBLookupListBox1->SetKeyValue(course);
    }
    if (picker.ShowModal() != ui::mrOk) {
        return;
    }

    // Edit leaves an edit or insert in progress as it is, and starts a new row (the master link
    // fills in the golfer) when the golfer has no rounds.
    Table3.Edit();
    const datactl::FieldValue chosen = picker.DBLookupListBox1->KeyValue();
    if (datactl::isEmpty(chosen)) {
        field->Clear();
    } else if (const auto* id = std::get_if<std::int32_t>(&chosen)) {
        field->SetAsInteger(*id);
    } else {
        field->SetValue(chosen); // the field's own conversion to an integer
    }
}

std::vector<ui::HistoryWindow*> TMainForm::HistoryForms() const {
    std::vector<ui::HistoryWindow*> forms;
    for (const QPointer<ui::HistoryWindow>& form : historyForms_) {
        if (!form.isNull()) {
            forms.push_back(form.data());
        }
    }
    return forms;
}

void TMainForm::HandicapHistory1Click(QObject* /*sender*/) {
    const QString id = golferIdText();
    // Nothing for a golfer without an id (none on record, or a new one).
    if (!handicap::isGolferIdText(id)) {
        return;
    }
    ui::HistoryWindow* shown = nullptr;
    for (ui::HistoryWindow* form : HistoryForms()) {
        if (form->GolferId() == id) {
            shown = form;
            break;
        }
    }
    if (shown == nullptr) {
        // A window of its own that this window owns; it is let go when the user closes it.
        shown = ui::MakeHandicapHistoryForm(DataSource2, DataSource3, DataSource1, this);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        std::erase_if(historyForms_,
                      [](const QPointer<ui::HistoryWindow>& form) { return form.isNull(); });
        historyForms_.emplace_back(shown);
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}
