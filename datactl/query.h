// A query: the answer of one SQL SELECT, read-only and read forward as the engine streams it.
#pragma once

#include "datactl/dataset.h"
#include "datactl/enginerecord.h"
#include "datactl/session.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace datactl {

class TQuery : public TDataSet {
public:
    TQuery() = default;
    ~TQuery() override;

    const QString& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString& name) { databaseName_ = name; }
    const QStringList& SQL() const { return sql_; }
    // Only while closed.
    void SetSQL(const QStringList& lines);
    void SetSQL(const QString& text) { SetSQL(QStringList{text}); }

    bool CanModify() const override { return false; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void CursorToBegin() override;
    void CursorToEnd() override;
    bool CursorToBookmark(const QByteArray& bookmark) override;
    bool CursorRead(ReadWhere where, Row& row) override;
    void InternalEdit(Row& current) override;
    void InternalCancel() override {}
    void InternalPost(bool inserting, const Row& row) override;
    void InternalDelete(const Row& row) override;
    void InternalRefresh() override;

private:
    void Execute();

    QString databaseName_;
    QStringList sql_;
    std::shared_ptr<Session> session_;
    hDBICur cursor_ = nullptr;
    std::vector<EngineColumn> columns_;
    RecordReader reader_;
    std::uint16_t recordSize_ = 0;
    std::int64_t rowsRead_ = 0;
    QByteArray last_; // the last row read, answered again for a re-read of the current one
};

} // namespace datactl
