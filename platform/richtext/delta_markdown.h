#pragma once

#include <QString>

#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"

namespace norv::richtext {

// Writes a document as Markdown: headings, bullet, numbered and check lists (with their indent),
// quotes, code blocks, bold, italic, strike-through, inline links and horizontal rules. Embeds stay as
// text: an image as an image reference, a note or canvas link as its title, a PDF link as its file
// name. Other formatting (colours, underline, alignment, unknown marks) is dropped, keeping the text.
class DeltaToMarkdown {
public:
    QString convert(const Document& document) const;
    // Throws DeltaError when the list is no document.
    QString convert(const Delta& delta) const;
};

}  // namespace norv::richtext
