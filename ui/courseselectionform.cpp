#include "ui/courseselectionform.h"

#include "platform/host.h"

// The generated layout code names its window parameter after the window's object name, which is
// also the global reference's name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_courseselectionform.h"
#pragma GCC diagnostic pop

TCourseSelectionForm* CourseSelectionForm = nullptr;

TCourseSelectionForm::TCourseSelectionForm(QWidget* parent)
    : ui::TModalForm(parent), layout_(std::make_unique<Ui::TCourseSelectionForm>()) {
    layout_->setupUi(this);
    DBLookupListBox1 = layout_->DBLookupListBox1;

    // A tool window: small caption with only a close box, not sizeable, above every other
    // window.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    SetCentredOnFirstShow(true);

    // The layout on this screen; the window keeps its stored client size, scaled.
    scaling_ = ui::computeScaling(kDesign, ui::screenPixelsPerInch());
    ui::applyScaling(*this, scaling_, ui::StoredSize::Client);
    setFixedSize(size());

    DBLookupListBox1->SetKeyField(QStringLiteral("id"));
    DBLookupListBox1->SetListField(QStringLiteral("name"));
    DBLookupListBox1->SetListSource(&DataSource1);
    DBLookupListBox1->OnDblClick = [this](datactl::TDBLookupListBox& sender) {
        platform::guarded([&] { DBLookupListBox1DblClick(&sender); });
    };

    // The view opens with the layout; when it cannot, the list goes before the view it shows.
    try {
        Views.Open();
    } catch (...) {
        delete DBLookupListBox1;
        DBLookupListBox1 = nullptr;
        throw;
    }
}

TCourseSelectionForm::~TCourseSelectionForm() {
    // The list goes while the view it is linked to still exists.
    delete DBLookupListBox1;
}

void TCourseSelectionForm::DBLookupListBox1DblClick(QObject* /*sender*/) {
    SetModalResult(ui::mrOk);
}
