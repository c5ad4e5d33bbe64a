#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace norv::markdown {

// Markdown read into the blocks that the renderer writes: one entry per paragraph-like block (list
// items, headings and rules included), per code block and per table. Comparing two readings block by
// block tells the renderer what a streamed piece changed.

enum SpanFlag : quint8 { Bold = 1, Italic = 2, Code = 4, Strike = 8 };

struct Span {
    QString text;  // for an image: its alternative text
    quint8 flags = 0;
    int link = -1;  // index into Block::links
    QString image;  // the image's URL, when this span is an image
    bool operator==(const Span&) const = default;
};

struct Link {
    QString href;
    QString title;
    bool operator==(const Link&) const = default;
};

struct Block {
    enum class Kind : quint8 { Text, Rule, Code, Table };
    Kind kind = Kind::Text;

    // Text
    int heading = 0;  // 1-6, 0 for none
    int quote = 0;    // block quote depth
    int indent = 0;   // list depth
    QString marker;   // bullet or number of a list item's first block
    bool tight = false;
    std::vector<Span> spans;
    std::vector<Link> links;

    // Code
    QString language;
    QString code;

    // Table: cells of spans (links index into `links`)
    std::vector<Qt::Alignment> alignments;
    std::vector<std::vector<std::vector<Span>>> rows;
    int headerRows = 0;

    bool operator==(const Block&) const = default;
};

// Parses UTF-8 Markdown in the GitHub dialect (tables, strikethrough, task lists, bare links); raw HTML
// is shown as text.
std::vector<Block> parseBlocks(QByteArrayView utf8);

}  // namespace norv::markdown
