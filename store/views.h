// The table views of the windows as plain configuration: which component reads which table, with
// which index and master link, and the persistent fields of the results view. The data-control
// layer builds its datasets from these; nothing here depends on Qt or on the datasets.
#pragma once

#include <array>
#include <span>

namespace store::views {

// Every table view and the query reach the tables through this alias.
inline constexpr const char* kDatabaseName = "QUILLPAR";

enum class FieldKind { Integer, Date };
enum class FieldAlignment { Default, LeftJustify };

struct PersistentField {
    const char* component; // e.g. "Table3golfer"
    const char* fieldName; // the column it binds to
    FieldKind kind;
    bool required = false;
    FieldAlignment alignment = FieldAlignment::Default;
    // Lookup settings kept on the field; no lookup data set is attached, so the field stays a
    // data field that holds and shows the stored value.
    const char* lookupKeyFields = "";
    const char* lookupResultField = "";
    const char* keyFields = "";
};

struct TableView {
    const char* sourceComponent; // the data source in front of the table
    const char* tableComponent;
    const char* tableName;
    const char* indexFieldNames = "";
    const char* masterFields = "";
    const char* masterSource = ""; // component name of the master's data source, or ""
    std::span<const PersistentField> fields = {};
};

inline constexpr std::array<PersistentField, 4> kResultsFields = {{
    {"Table3golfer", "golfer", FieldKind::Integer},
    {"Table3resultdate", "resultdate", FieldKind::Date, true},
    {"Table3course", "course", FieldKind::Integer, false, FieldAlignment::LeftJustify, "id", "name",
     "course"},
    {"Table3score", "score", FieldKind::Integer, true},
}};

// The main window's views in the order its layout lists them; they open in this order.
inline constexpr TableView kMainCourses = {"DataSource1", "Table1", "COURSE.DB"};
inline constexpr TableView kMainGolfers = {"DataSource2", "Table2", "GOLFER.DB"};
inline constexpr TableView kMainResults = {"DataSource3", "Table3",      "RESULTS.DB",  "golfer",
                                           "id",          "DataSource2", kResultsFields};
inline constexpr const char* kMainQuery = "Query1";

// The course picker's own, independent view of COURSE.
inline constexpr TableView kPickerCourses = {"DataSource1", "Table1", "COURSE.DB"};

} // namespace store::views
