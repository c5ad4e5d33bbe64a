#pragma once

#include <QString>
#include <QTextDocument>

namespace norv::markdown {

// The structure of a document as text: frames and tables with their cells, blocks with their formats, and
// runs of text with their formats (neighbouring fragments of one format joined). Two documents that show
// the same give the same text, however their text was inserted.
QString documentDump(const QTextDocument& document);

}  // namespace norv::markdown
