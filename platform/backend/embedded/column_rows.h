#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace norv::backend {

// The rows of a plain select as the values of their columns, for a reader that builds its own records from
// them: no JSON text is written for a row, and none is parsed. Cells hold what the JSON row would: null, a
// number or a text as SQLite writes it (UTF-8), or a boolean.
struct ColumnRows {
    enum class Kind : quint8 { Null, Integer, Real, Text, Bool };
    // Twelve bytes: a list of thousands of rows grows by copying its cells.
    struct Cell {
        quint32 begin = 0;  // a number's or a text's bytes in `bytes`
        quint32 size = 0;
        Kind kind = Kind::Null;
        bool flag = false;  // a boolean's value
    };

    QStringList columns;
    QByteArray bytes;
    QList<Cell> cells;  // row after row, one cell per column

    qsizetype size() const { return columns.isEmpty() ? 0 : cells.size() / columns.size(); }
    const Cell& cell(qsizetype row, qsizetype column) const {
        return cells.at(row * columns.size() + column);
    }
    QByteArrayView text(const Cell& cell) const { return {bytes.constData() + cell.begin, cell.size}; }
};

}  // namespace norv::backend
