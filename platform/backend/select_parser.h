#pragma once

#include <QList>
#include <QString>

#include "platform/backend/json_path.h"

namespace norv::backend {

// One entry of a select list.
//   Star       `*`
//   Column     `alias:col->a->>b::cast`   (name = column, path = the column with its JSON path)
//   Resource   `alias:rel!hint!left(children)` or `...rel(children)` (spread)
//   Aggregate  `count()`, `col.sum()`, and the legacy `rel(count)` child `count`
struct SelectItem {
    enum class Kind { Star, Column, Resource, Aggregate };

    Kind kind = Kind::Column;
    QString name;   // column, resource (table or embed) name, or the aggregated column (empty for count())
    QString alias;  // empty when none was given
    JsonPath path;  // Column: the column and its JSON steps
    QString cast;   // `::type`
    QString hint;   // Resource: foreign key or column after '!'
    bool leftJoin = false;
    bool innerJoin = false;
    bool spread = false;  // `...rel(cols)`
    QString aggregate;    // Aggregate: count, sum, avg, min, max
    QList<SelectItem> children;

    // The key this item appears under in a result row.
    QString outputName() const;

    bool operator==(const SelectItem& other) const;
};

// Parses a select list. Whitespace outside double quotes is ignored, as the client libraries strip it.
// A malformed list throws BackendError with code PGRST100 (status 400).
QList<SelectItem> parseSelect(const QString& text);

// Writes a parsed select list back in the compact form the REST interface takes.
QString selectToString(const QList<SelectItem>& items);

}  // namespace norv::backend
