#pragma once

#include <QByteArray>
#include <QHash>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/richtext/attribute.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"

namespace norv::richtext {

// Writes documents as the compact JSON text of their operation lists, byte for byte as QJsonDocument
// writes toDelta().toJson(). The text of each line written is kept with the line: writing a document that
// shares most lines with the one written before (a later copy of the same document) encodes only the lines
// changed since and joins the texts of the others, instead of encoding the whole document again.
// Calls from several threads take turns.
class DocumentJsonText {
public:
    // What a line's operations become before they are written. It must treat operations one at a time, by
    // their attributes, so that the lines it changed, joined, are the whole operation list it changed.
    using LineFilter = std::function<Delta(const Delta&)>;

    explicit DocumentJsonText(LineFilter filter = {});

    QByteArray write(const Document& document);

private:
    // One operation of a line as written. A text operation is written as `head`, `body` and `"}`, and
    // joins a neighbour with equal attributes, as the operation list joins their texts: the joined one is
    // the first one's head and both bodies.
    struct Piece {
        bool text = false;
        Attributes attributes;  // of a text operation
        QByteArray head;        // up to the quote that opens the text; all of an embed
        QByteArray body;        // the text as JSON escapes it
    };
    struct Entry {
        std::shared_ptr<const Line> line;  // held, so that it is never changed in place
        std::shared_ptr<const std::vector<Piece>> pieces;
    };

    std::vector<Piece> piecesOf(const Line& line) const;

    const LineFilter filter_;
    std::mutex mutex_;
    // The lines of the document written last.
    QHash<const Line*, Entry> entries_;
    qsizetype lastSize_ = 0;
};

}  // namespace norv::richtext
