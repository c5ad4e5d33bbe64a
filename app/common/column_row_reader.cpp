/*
 * Turns the cells of one row into text, flags and times by column name, checking each cell's kind
 * on the way. A read starts in find(), then gives its empty answer, takes the value or ends in
 * malformed(), which does not return. The reader holds a reference to the rows and the bare table
 * pointer, so both must outlive it.
 */
#include "app/common/column_row_reader.h"

#include <QLatin1StringView>
#include <stdexcept>

namespace app {

ColumnRowReader::ColumnRowReader(const norv::backend::ColumnRows& rows, qsizetype row, const char* table,
                                 RowReader::Failure fail)
    : rows_(rows), row_(row), table_(table), fail_(fail) {}

void ColumnRowReader::malformed(const char* key, const char* expected) const {
    const QString message = QStringLiteral("%1.%2: expected %3")
                                .arg(QLatin1String(table_), QLatin1String(key), QLatin1String(expected));
    fail_(message);
    // A failure that returns still ends the read.
    throw std::runtime_error(message.toStdString());
}

const ColumnRowReader::Cell* ColumnRowReader::find(const char* key) const {
    // The name is searched on each read; indexOf gives -1 for an absent column, which becomes a
    // null pointer.
    const qsizetype column = rows_.columns.indexOf(QLatin1StringView(key));
    return column < 0 ? nullptr : &rows_.cell(row_, column);
}

QString ColumnRowReader::textOf(const Cell& cell) const {
    const QByteArrayView bytes = rows_.text(cell);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

QString ColumnRowReader::text(const char* key) const {
    const Cell* cell = find(key);
    // A missing column and a null cell both fail here, where optionalText() gives nothing for
    // them.
    if (!cell || cell->kind != Kind::Text) malformed(key, "text");
    return textOf(*cell);
}

std::optional<QString> ColumnRowReader::optionalText(const char* key) const {
    const Cell* cell = find(key);
    if (!cell || cell->kind == Kind::Null) return std::nullopt;
    if (cell->kind != Kind::Text) malformed(key, "text or null");
    return textOf(*cell);
}

bool ColumnRowReader::flag(const char* key) const {
    const Cell* cell = find(key);
    // Missing and null both read as false, so a caller cannot tell them from a stored false.
    if (!cell || cell->kind == Kind::Null) return false;
    if (cell->kind != Kind::Bool) malformed(key, "a boolean");
    return cell->flag;
}

std::optional<BackendTime> ColumnRowReader::optionalTime(const char* key) const {
    const Cell* cell = find(key);
    if (!cell || cell->kind == Kind::Null) return std::nullopt;
    if (cell->kind != Kind::Text) malformed(key, "text or null");
    // Read from the cell's bytes: the text itself is not kept.
    const BackendTime time = BackendTime::read(rows_.text(*cell));
    // Text that is present but does not parse fails instead of passing for an absent time.
    if (!time.isValid()) malformed(key, "an ISO-8601 time");
    return time;
}

}  // namespace app
