#pragma once

#include <QString>
#include <utility>

#include "platform/backend/query.h"

namespace norv::backend {

// The filter grammar of the REST query interface, both ways.
//
// Parsing: every failure throws BackendError with code PGRST100 (status 400).
//   parseFilterParam("title", "not.ilike.*x*")          a plain filter: the value is taken verbatim
//   parseFilterParam("lists.or", "(a.eq.1,b.eq.2)")    a logic tree, on an embedded resource
//   parseLogicTree("or", "a.eq.1,and(b.gt.2,c.lt.3)")  the outer parentheses are optional
//   parseConditionText("a.not.in.(1,\"x,y\")")          one element as it appears inside a tree
//
// Serialising quotes every value inside trees and in-lists, so no value can add a term.

FilterNode parseFilterParam(const QString& key, const QString& value);
// `op` is "or", "and", "not.or" or "not.and".
FilterNode parseLogicTree(const QString& op, const QString& text);
FilterNode parseConditionText(const QString& text);

// One query-string parameter (key, value) for a filter: ("title", "eq.x"), ("or", "(a.eq.\"1\")"),
// ("lists.or", ...) for a tree on an embedded resource.
std::pair<QString, QString> toFilterParam(const FilterNode& node);
// One element as written inside a logic tree: `title.eq."x"`, `not.or(a.eq."1",b.is.null)`.
QString toFilterText(const FilterNode& node);

// Double-quotes a value for a list context, escaping `"` and `\`.
QString quoteFilterValue(const QString& value);

}  // namespace norv::backend
