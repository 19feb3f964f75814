#include "datactl/datasource.h"

#include "datactl/datalink.h"

#include <algorithm>
#include <array>
#include <span>

namespace datactl {

TDataSource::~TDataSource() {
    OnDataChange = nullptr;
    OnStateChange = nullptr;
    OnUpdateData = nullptr;
    while (!links_.empty()) {
        links_.back()->SetDataSource(nullptr);
    }
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) {
        return;
    }
    if (dataSet_ != nullptr) {
        dataSet_->DetachSource(this);
    }
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) {
        dataSet_->AttachSource(this);
    }
    UpdateState();
}

void TDataSource::SetEnabled(bool on) {
    enabled_ = on;
    UpdateState();
}

void TDataSource::Edit() {
    if (autoEdit_ && state_ == TDataSetState::dsBrowse && dataSet_ != nullptr) {
        dataSet_->Edit();
    }
}

void TDataSource::UpdateState() {
    const TDataSetState state =
        (enabled_ && dataSet_ != nullptr) ? dataSet_->State() : TDataSetState::dsInactive;
    if (state == state_) {
        return;
    }
    const bool wasInactive = state_ == TDataSetState::dsInactive;
    state_ = state;
    NotifyLinks(TDataEvent::deUpdateState, nullptr, 0);
    if (OnStateChange) {
        OnStateChange(*this);
    }
    if (wasInactive && OnDataChange) {
        OnDataChange(*this, nullptr);
    }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == TDataSetState::dsInactive) {
        return;
    }
    NotifyLinks(event, field, info);
    switch (event) {
    case TDataEvent::deFieldChange:
        if (OnDataChange) {
            OnDataChange(*this, field);
        }
        break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (OnDataChange) {
            OnDataChange(*this, nullptr);
        }
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData) {
            OnUpdateData(*this);
        }
        break;
    default:
        break;
    }
}

// Two rounds: the single-record links (controls, master links) first, then the grids, each in
// the order in which they were attached.
void TDataSource::NotifyLinks(TDataEvent event, TField* field, int info) {
    if (links_.size() == 1) {
        // The usual case, one control or grid: it is called in its own round. Only when its
        // handler changed the links, or made it a grid, does the second round have more to do.
        const std::uint64_t serial = linksSerial_;
        TDataLink* link = links_.front();
        const bool wide = link->BufferCount() > 1;
        Deliver(link, event, field, info);
        if (wide || (linksSerial_ == serial && link->BufferCount() <= 1)) {
            return;
        }
        NotifyRound(true, event, field, info);
        return;
    }
    NotifyRound(false, event, field, info);
    NotifyRound(true, event, field, info);
}

void TDataSource::NotifyRound(bool wide, TDataEvent event, TField* field, int info) {
    // A snapshot, so that a link attached or detached by a handler does not upset the walk; once
    // the list changed, each link is checked to still be attached before it is looked at. (On the
    // stack for the usual few links: an event goes out on every step.)
    constexpr std::size_t kInline = 8;
    std::array<TDataLink*, kInline> inlineLinks; // only the first links_.size() are read
    std::vector<TDataLink*> manyLinks;
    std::span<TDataLink* const> snapshot;
    if (links_.size() <= kInline) {
        std::copy(links_.begin(), links_.end(), inlineLinks.begin());
        snapshot = std::span<TDataLink* const>(inlineLinks.data(), links_.size());
    } else {
        manyLinks = links_;
        snapshot = manyLinks;
    }
    const std::uint64_t serial = linksSerial_;
    for (TDataLink* link : snapshot) {
        if (linksSerial_ != serial &&
            std::find(links_.begin(), links_.end(), link) == links_.end()) {
            continue;
        }
        if ((link->BufferCount() > 1) == wide) {
            Deliver(link, event, field, info);
        }
    }
}

void TDataSource::Deliver(TDataLink* link, TDataEvent event, TField* field, int info) {
    if (event == TDataEvent::deUpdateState) {
        link->UpdateState();
    } else {
        link->DataEvent(event, field, info);
    }
}

void TDataSource::AddLink(TDataLink* link) {
    links_.push_back(link);
    ++linksSerial_;
    if (dataSet_ != nullptr) {
        dataSet_->UpdateBufferCount();
    }
}

void TDataSource::RemoveLink(TDataLink* link) {
    std::erase(links_, link);
    ++linksSerial_;
    if (dataSet_ != nullptr) {
        dataSet_->UpdateBufferCount();
    }
}

} // namespace datactl
