#pragma once

#include <QString>
#include <optional>

#include "app/common/backend_time.h"
#include "app/common/row_reader.h"
#include "platform/backend/embedded/column_rows.h"

namespace app {

// Reads the columns of one row of ColumnRows as RowReader reads the same row's JSON object: the same
// values, defaults and failures ("table.key: expected ..."), so that a model reads either alike.
class ColumnRowReader {
public:
    ColumnRowReader(const norv::backend::ColumnRows& rows, qsizetype row, const char* table,
                    RowReader::Failure fail);

    QString text(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    bool flag(const char* key) const;
    std::optional<BackendTime> optionalTime(const char* key) const;

private:
    using Cell = norv::backend::ColumnRows::Cell;
    using Kind = norv::backend::ColumnRows::Kind;
    // The cell of `key` in the row, none when the rows have no such column.
    const Cell* find(const char* key) const;
    QString textOf(const Cell& cell) const;
    [[noreturn]] void malformed(const char* key, const char* expected) const;

    const norv::backend::ColumnRows& rows_;
    qsizetype row_;
    const char* table_;
    RowReader::Failure fail_;
};

}  // namespace app
