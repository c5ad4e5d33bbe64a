#pragma once

#include <QString>

#include "platform/html/node.h"

namespace norv::html {

// The readable text of an element: trimmed text nodes joined with nothing between them (so neighbouring
// inline elements run together), and a line feed before p, div, h1-h6, li and br and after p, div and
// h1-h6, never two in a row.
QString elementText(const Node& element);

// A table as lines of cells: every row (nested tables' rows too) with its non-empty cells, each trimmed
// and with whitespace folded to one space, joined by " | "; a first row holding header cells is written
// bold and followed by a "---" line. Empty rows are left out. A cell's text leaves out the tables inside it,
// whose rows have lines of their own.
QString flattenTable(const Node& table);

// Replaces every table that stands inside another table (under `scope`, or `scope` itself being a table)
// by a div of class "flattened-table" holding flattenTable's text, so that the outer table reads as plain
// rows. Returns how many tables were replaced.
int flattenNestedTables(Node& scope);

}  // namespace norv::html
