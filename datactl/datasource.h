// The data source: passes a dataset's events on to the links attached to it (the controls and
// the master links of detail tables) and then calls its own handlers.
#pragma once

#include "datactl/dataset.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace datactl {

class TDataLink;

class TDataSource {
public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool on) { autoEdit_ = on; }
    // The dataset's state while enabled and attached, otherwise inactive.
    TDataSetState State() const { return state_; }

    // The edit request of a control that starts changing a value: edits the dataset when
    // AutoEdit is on and the source is in browse state.
    void Edit();

    const std::vector<TDataLink*>& Links() const { return links_; }

    std::function<void(TDataSource&, TField*)> OnDataChange;
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&)> OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent event, TField* field, int info);
    void NotifyLinks(TDataEvent event, TField* field, int info);
    // The links of one round (grids or the others) in the order they were attached.
    void NotifyRound(bool wide, TDataEvent event, TField* field, int info);
    static void Deliver(TDataLink* link, TDataEvent event, TField* field, int info);
    void UpdateState();
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    QString name_;
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    bool autoEdit_ = true;
    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TDataLink*> links_;
    std::uint64_t linksSerial_ = 0; // counts the changes of links_
};

} // namespace datactl
