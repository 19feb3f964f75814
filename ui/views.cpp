/*
 * Builds each window's dataset components from the stored view configurations: configureTable
 * names a data source and its table, points the table at the database, sets its index and master
 * fields, adds one persistent field per stored entry and then links the source to the table.
 * MainViews configures the three main tables, makes RESULTS follow the golfer data source, names
 * the query and then looks up typed pointers to four RESULTS fields by component name. Its
 * destructor deactivates the query before closing the tables in reverse order, while Open opens
 * them forward. CourseViews sets up the picker's single COURSE table the same way.
 */
#include "ui/views.h"

namespace ui {

using namespace datactl;
namespace {

void configureTable(TDataSource& source, TTable& table, const store::views::TableView& config) {
    source.SetName(QString::fromLatin1(config.sourceComponent));
    table.SetName(QString::fromLatin1(config.tableComponent));
    table.SetDatabaseName(QString::fromLatin1(store::views::kDatabaseName));
    table.SetTableName(QString::fromLatin1(config.tableName));
    table.SetIndexFieldNames(QString::fromLatin1(config.indexFieldNames));
    table.SetMasterFields(QString::fromLatin1(config.masterFields));
    for (const store::views::PersistentField& pf : config.fields) {
        TField* field = nullptr;
        switch (pf.kind) {
        case store::views::FieldKind::Integer:
            field = &table.AddField<TIntegerField>(QString::fromLatin1(pf.fieldName));
            break;
        case store::views::FieldKind::Date:
            field = &table.AddField<TDateField>(QString::fromLatin1(pf.fieldName));
            break;
        }
        field->SetName(QString::fromLatin1(pf.component));
        field->SetRequired(pf.required);
        // Only left justification is applied here; any other stored alignment leaves the field's
        // default as it is.
        if (pf.alignment == store::views::FieldAlignment::LeftJustify) {
            field->SetAlignment(TAlignment::taLeftJustify);
        }
        field->LookupKeyFields = QString::fromLatin1(pf.lookupKeyFields);
        field->LookupResultField = QString::fromLatin1(pf.lookupResultField);
        field->KeyFields = QString::fromLatin1(pf.keyFields);
    }
    source.SetDataSet(&table);
}

// Returns the first field whose component name matches, or nullptr when none matches or when that
// field is not of type F.
template <class F> F* fieldNamed(TTable& table, const char* component) {
    for (const auto& f : table.Fields()) {
        if (f->Name() == QLatin1String(component)) {
            return dynamic_cast<F*>(f.get());
        }
    }
    return nullptr;
}

} // namespace

MainViews::MainViews() {
    configureTable(DataSource1, Table1, store::views::kMainCourses);
    configureTable(DataSource2, Table2, store::views::kMainGolfers);
    configureTable(DataSource3, Table3, store::views::kMainResults);
    Table3.SetMasterSource(&DataSource2);
    Query1.SetName(QString::fromLatin1(store::views::kMainQuery));
    Query1.SetDatabaseName(QString::fromLatin1(store::views::kDatabaseName));
    // These lookups must follow configureTable, which adds the fields; a pointer stays null when
    // the configuration has no such component.
    Table3golfer = fieldNamed<TIntegerField>(Table3, "Table3golfer");
    Table3resultdate = fieldNamed<TDateField>(Table3, "Table3resultdate");
    Table3course = fieldNamed<TIntegerField>(Table3, "Table3course");
    Table3score = fieldNamed<TIntegerField>(Table3, "Table3score");
}

MainViews::~MainViews() {
    Query1.SetActive(false);
    for (TTable* t : {&Table3, &Table2, &Table1}) {
        try {
            t->Close();
        } catch (...) {
            // Closing at the end drops what is pending; a handler's failure changes nothing.
        }
    }
}

void MainViews::Open() {
    Table1.Open();
    Table2.Open();
    Table3.Open();
}

CourseViews::CourseViews() {
    configureTable(DataSource1, Table1, store::views::kPickerCourses);
}

} // namespace ui
