#pragma once

#include <QMargins>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <functional>
#include <vector>

#include "platform/richtext/document.h"
#include "platform/richtext/view/embed_objects.h"
#include "platform/richtext/view/format_builder.h"

namespace norv::richtext {

// Keeps a QTextDocument equal to the model, position for position: every inner line break is a block
// boundary, the model's final line break is the mirror's end, and each embed is one object character.
class DocumentMirror {
public:
    DocumentMirror(QTextDocument* mirror, const FormatBuilder* formats, EmbedObjects* embeds);

    // Builds the whole mirror from the model.
    void rebuild(const Document& model);

    // The object format of an embed on top of `style`.
    using EmbedFormatter = std::function<QTextCharFormat(const Embed& embed, const Attributes& attributes,
                                                         QTextCharFormat style)>;
    // Sets up a document as a mirror (done by the constructor).
    static void prepare(QTextDocument* mirror);
    // Builds an empty, prepared mirror from the model: what rebuild() does, on any thread, for a document of
    // that thread (a long one is built on a worker, then handed to the editor).
    static void fill(QTextDocument* mirror, const Document& model, const FormatBuilder& formats,
                     const QMargins& padding, const EmbedFormatter& embedFormat);
    // Follows `change`, already applied to `model`. Gives false when the mirror went out of step
    // (the caller then rebuilds).
    bool apply(const Document& model, const Delta& change);
    void setPadding(const QMargins& padding);

    // The model position where the mirror ends (its length equals the model's).
    qsizetype length() const { return mirror_->characterCount(); }
    // The first line whose breaks or block format the last apply() changed, or -1 when it only
    // changed text and formats inside lines.
    qsizetype firstReshapedLine() const { return firstReshapedLine_; }

    // The first block of a laid-out mirror whose box reaches below `y` (document coordinates), or the
    // one before it when `y` falls in the gap above it. As a mirror's blocks stand one below the other,
    // it is found by steps that double from block number `near` (the one found last time, say), then
    // by halving: only blocks between `near` and twice as far as the one found are asked for their box.
    // Asking for a box lays the text out down to it, which for a block far below the viewport means
    // laying out (and shaping the embeds of) much text nobody looks at.
    static QTextBlock blockAt(const QTextDocument* mirror, qreal y, int near = 0);

private:
    struct Dirty {
        qsizetype from = 0;
        qsizetype to = 0;
        bool wholeLines = false;
    };
    bool containsBreak(qsizetype from, qsizetype to) const;
    void formatLeaves(const Document& model, qsizetype from, qsizetype to);
    void formatLine(const Document& model, qsizetype line);
    void reconcileLists(const Document& model, std::vector<qsizetype> lines);
    // Puts the block of `line` into the right list; true when its membership changed.
    bool fixList(const Document& model, qsizetype line);
    void setBlockFormat(const QTextBlock& block, QTextBlockFormat format, QTextList* list);
    // The format of a line's block, with the line's text direction in it (see lineDirection()).
    QTextBlockFormat blockFormat(const Line& line) const;
    // The same, the direction already read.
    QTextBlockFormat blockFormat(const Line& line, Qt::LayoutDirection direction) const;
    static QTextBlockFormat blockFormatOf(const FormatBuilder& formats, const Line& line,
                                          Qt::LayoutDirection direction);
    // Sets the text direction of the block of `line` again after an edit of its text.
    void refreshDirection(const Document& model, qsizetype line);
    void applyPadding();
    static void applyPadding(QTextDocument* mirror, const QMargins& padding);

    QTextDocument* mirror_;
    const FormatBuilder* formats_;
    EmbedObjects* embeds_;
    QMargins padding_;
    qsizetype firstReshapedLine_ = -1;
};

}  // namespace norv::richtext
