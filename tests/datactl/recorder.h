// A log of what the links and the handlers of a data source are told, in order.
#pragma once

#include "datactl/datalink.h"
#include "datactl/datasource.h"

#include <string>
#include <vector>

namespace datactltest {

using Log = std::vector<std::string>;

// Returns "-" for a null field, so a notification about no particular field still logs a second
// word; for example, RecordChanged(nullptr) on a link named "a" logs "a record -".
inline std::string fieldName(datactl::TField* field) {
    return field != nullptr ? field->FieldName().toStdString() : "-";
}

// Appends every notification the data source sends to this link to a shared log, prefixed with the
// link's name, so the order across several links and the source's handlers can be checked. The log
// is held by reference and must outlive the link.
class RecordingLink : public datactl::TDataLink {
public:
    // The buffer count is set in the constructor, so the link's window size is fixed before the
    // link is attached to a source.
    RecordingLink(std::string name, int bufferCount, Log& log) : name_(std::move(name)), log_(log) {
        SetBufferCount(bufferCount);
    }
    ~RecordingLink() override = default;

protected:
    // std::to_string of the bool gives "1" or "0", so an activation logs "name active=1".
    void ActiveChanged() override { put("active=" + std::to_string(Active())); }
    void EditingChanged() override { put("editing=" + std::to_string(Editing())); }
    void RecordChanged(datactl::TField* f) override { put("record " + fieldName(f)); }
    void DataSetChanged() override { put("dataset"); }
    void DataSetScrolled(int distance) override { put("scroll " + std::to_string(distance)); }
    void LayoutChanged() override { put("layout"); }
    void UpdateData() override { put("update"); }
    void CheckBrowseMode() override { put("check"); }
    void FocusControl(datactl::TField* f) override { put("focus " + fieldName(f)); }

private:
    void put(const std::string& what) { log_.push_back(name_ + " " + what); }
    std::string name_;
    Log& log_;
};

// Records the source's own handlers.
inline void recordHandlers(datactl::TDataSource& source, Log& log) {
    // Each handler captures the log by reference, so the log must outlive the source or its
    // handlers. Entries carry no link name, which tells them apart from RecordingLink entries.
    source.OnDataChange = [&log](datactl::TDataSource&, datactl::TField* f) {
        log.push_back("DataChange " + fieldName(f));
    };
    source.OnStateChange = [&log](datactl::TDataSource&) { log.push_back("StateChange"); };
    source.OnUpdateData = [&log](datactl::TDataSource&) { log.push_back("UpdateData"); };
}

} // namespace datactltest
