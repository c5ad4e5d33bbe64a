#pragma once

#include <QJsonArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/richtext/attribute.h"
#include "platform/richtext/delta.h"

namespace norv::richtext {

// One run of equally formatted text within a line, or one embed. Never holds a line break.
struct Leaf {
    bool isEmbed = false;
    QString text;  // the run's text; empty for an embed
    Embed embed;   // valid when isEmbed
    Attributes attributes;

    qsizetype length() const { return isEmbed ? 1 : text.size(); }
    bool operator==(const Leaf&) const = default;
};

// One line: its leaves and the attributes of the line break that ends it (block attributes, plus
// whatever else a change put on that break).
struct Line {
    std::vector<Leaf> leaves;
    Attributes attributes;

    // Including the line break.
    qsizetype length() const;
    // The line's text without its break; one U+FFFC per embed.
    QString plainText() const;
    // Appends the line's operations, its break included, to `delta`.
    void appendOps(Delta& delta) const;
    bool isEmpty() const { return leaves.empty(); }
    bool operator==(const Line&) const = default;
};

// A rich-text document: lines of leaves, always ending with a line break. Changes are applied
// where they fall, so the work of an edit grows with the edit, not with the document; the plain
// text and the operation list are kept up to date the same way or rebuilt on demand.
class Document {
public:
    // The empty document: one empty line.
    Document();
    // Throws DeltaError for an empty list, or one holding anything but inserts. A list that does not
    // end with a line break gets one.
    explicit Document(const Delta& delta);
    static Document fromJson(const QJsonArray& ops);

    // Including the final line break.
    qsizetype length() const { return length_; }
    // True for the document that holds only its final line break.
    bool isEmpty() const;

    // One character per position: text, "\n" for line breaks, U+FFFC per embed.
    const QString& toPlainText() const;
    Delta toDelta() const;
    QJsonArray toJson() const { return toDelta().toJson(); }

    qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }
    const Line& line(qsizetype index) const { return *lines_[static_cast<size_t>(index)]; }
    // The line at `index` as this document holds it: copies hold the same one for a line neither of them
    // changed since, and no document changes a line in place while it is held from here.
    std::shared_ptr<const Line> sharedLine(qsizetype index) const {
        return lines_[static_cast<size_t>(index)];
    }
    qsizetype lineStart(qsizetype index) const;

    struct LinePosition {
        qsizetype line = 0;    // index of the line
        qsizetype offset = 0;  // position inside it; its length - 1 is the line break
        qsizetype start = 0;   // document position of its first character
    };
    // The line holding the character at `position`, clamped to 0..length - 1.
    LinePosition lineAt(qsizetype position) const;

    struct LeafPosition {
        qsizetype line = 0;
        qsizetype leaf = 0;    // index in the line's leaves
        qsizetype offset = 0;  // position inside the leaf
        const Leaf* node = nullptr;
    };
    // The leaf holding the character at `position`; nothing when that character is a line break.
    std::optional<LeafPosition> leafAt(qsizetype position) const;

    // The style over [index, index + length): inline attributes that every character in the range
    // carries with the same value (for an empty range, those of the character before `index` on its
    // line, else of the one at `index`), merged with the block attributes of the lines it touches
    // (later lines win).
    Attributes collectStyle(qsizetype index, qsizetype length) const;

    // The document's operations covering [index, index + length).
    Delta slice(qsizetype index, qsizetype length) const;

    // Applies a change; throws DeltaError when it reaches past the end. Returns the change that
    // undoes it.
    Delta compose(const Delta& change);

    bool operator==(const Document& other) const;

private:
    void insertText(qsizetype position, const QString& text, const Attributes& attributes);
    void insertEmbed(qsizetype position, const Embed& embed, const Attributes& attributes);
    void removeRange(qsizetype position, qsizetype length);
    void formatRange(qsizetype position, qsizetype length, const Attributes& attributes);
    void invalidateFrom(qsizetype line);
    // The line at `index` to change, copied first when another document shares it.
    Line& mutableLine(size_t index);

    // Copies of a document share their lines until one of them changes a line, which it then copies: a
    // copy (a snapshot handed to a worker, say) costs a pointer per line, not the lines. Only a line no
    // other document holds is changed in place; a copy on another thread only ever lets go of lines.
    std::vector<std::shared_ptr<Line>> lines_;
    qsizetype length_ = 1;
    // Start of each line; valid for indexes below validStarts_.
    mutable std::vector<qsizetype> starts_;
    mutable qsizetype validStarts_ = 0;
    mutable QString plainText_;
    mutable bool plainTextValid_ = false;
};

}  // namespace norv::richtext
