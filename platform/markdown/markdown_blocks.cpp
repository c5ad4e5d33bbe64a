/*
 * Turns UTF-8 Markdown into a flat list of blocks by running md4c and gathering its callbacks. The
 * parser reports blocks and spans as nested enter and leave events with text in between; a builder
 * keeps the open nesting as counters and stacks and stamps it on the blocks it adds. Text flows
 * through entity decoding and sanitizing into the code, the image description or the span list
 * that is open at that moment. New content goes to the last block, so a block must be complete
 * before the next one is added.
 */
#include "platform/markdown/markdown_blocks.h"

#include <md4c.h>

#include <QHash>
#include <algorithm>
#include <utility>

namespace norv::markdown {

namespace {

// Takes a whole entity with its "&" and ";". Numeric ones are computed, named ones looked up in a
// small table, and a name that is not in the table comes back as written, so "&alpha;" shows as
// those seven characters.
QString decodeEntity(QStringView entity) {
    if (entity.startsWith(u"&#")) {
        const bool hex = entity.size() > 2 && (entity[2] == u'x' || entity[2] == u'X');
        bool ok = false;
        // Cuts the prefix and the semicolon: "&#x41;" leaves "41", read in base 16 as 65, and
        // "&#65;" leaves "65", read in base 10, so both give "A".
        uint code = entity.sliced(hex ? 3 : 2).chopped(1).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates, values past the last code point and numbers that do not fit a uint all
        // become the replacement character, so the conversion below gets a valid code point.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    }
    static const QHash<QString, QString> kNamed{
        {"&amp;", "&"},         {"&lt;", "<"},          {"&gt;", ">"},         {"&quot;", "\""},
        {"&apos;", "'"},        {"&nbsp;", "\u00a0"},   {"&copy;", "\u00a9"},  {"&reg;", "\u00ae"},
        {"&trade;", "\u2122"},  {"&hellip;", "\u2026"}, {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"},
        {"&middot;", "\u00b7"}, {"&bull;", "\u2022"},   {"&laquo;", "\u00ab"}, {"&raquo;", "\u00bb"},
        {"&times;", "\u00d7"},  {"&rarr;", "\u2192"},   {"&larr;", "\u2190"}};
    return kNamed.value(entity.toString(), entity.toString());
}

// Joins the pieces md4c splits an attribute into, such as a link target, decoding the entities
// among them. An absent or empty attribute gives an empty string.
QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString text;
    if (!attribute.text || attribute.size == 0) return text;
    // The offsets hold one entry more than the types, and the last equals the size, which ends the
    // loop and makes reading i + 1 valid. For "a&amp;b" they are 0, 1, 6, 7: the pieces "a",
    // "&amp;" and "b" give "a&b".
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET start = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + start, qsizetype(end - start));
        switch (attribute.substr_types[i]) {
            case MD_TEXT_ENTITY:
                text += decodeEntity(piece);
                break;
            case MD_TEXT_NULLCHAR:
                text += QChar(0xFFFD);
                break;
            default:
                text += piece;
        }
    }
    return text;
}

// The document writer inserts text as it is: characters that QTextCursor turns into block or frame breaks, or
// that stand for images, must not reach it. In code, line breaks stay line feeds.
bool needsSanitizing(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

// With `code` set, line feeds stay and carriage returns go, so "a\r\nb" becomes "a\nb"; otherwise
// each becomes a space, two in this case. U+2028 is left alone on purpose: text() uses it for hard
// line breaks.
QString sanitized(QString text, bool code) {
    // Nearly every piece is clean: look before touching it.
    const QStringView view(text);
    if (std::none_of(view.begin(), view.end(), [](QChar c) { return needsSanitizing(c.unicode()); }))
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            if (code) {
                // Steps back because the next character has moved into this place; the loop's
                // increment then lands on it.
                text.remove(i--, 1);
                continue;
            }
            text[i] = u' ';
        } else if (c == u'\n' || c == 0x2029) {
            text[i] = code ? u'\n' : u' ';
        } else if (c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC) {
            text[i] = QChar(0xFFFD);
        }
    }
    return text;
}

// Chosen by list depth and repeated after three levels: a list at depth 4 has index 3 % 3 = 0 and
// shows the first bullet again.
const QString kBullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u25e6"), QStringLiteral("\u25aa")};

// One open list. `next` is the number its next item shows, starting from the number given in the
// source.
struct ListState {
    bool ordered = false;
    unsigned next = 1;
    QChar delimiter;
    bool tight = false;
};

// Receives the parser's events through parseBlocks(). An event handler returns 0 to let the parser
// go on; any other value would stop it. `marker_` holds the bullet of an item just entered until
// the first text block takes it, and `textOpen_` tells whether the last block may still take
// spans.
class Builder {
public:
    std::vector<Block> blocks;

    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        resetSpans();
        switch (type) {
            case MD_BLOCK_QUOTE:
                closeText();
                ++quote_;
                break;
            case MD_BLOCK_UL: {
                // Must come before the push: for "- - a" the outer bullet gets an empty block at
                // indent 1, and the inner item then sets its own marker at indent 2. An outer item
                // that already has text has given its marker away, and nothing is added.
                flushMarker();
                const auto* ul = static_cast<MD_BLOCK_UL_DETAIL*>(detail);
                lists_.push_back({false, 1, QChar(), ul->is_tight != 0});
                break;
            }
            case MD_BLOCK_OL: {
                flushMarker();
                const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
                lists_.push_back({true, ol->start, QChar::fromLatin1(ol->mark_delimiter), ol->is_tight != 0});
                break;
            }
            case MD_BLOCK_LI: {
                closeText();
                const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                if (lists_.empty()) break;
                ListState& list = lists_.back();
                if (li->is_task)
                    marker_ = li->task_mark == ' ' ? QStringLiteral("\u2610") : QStringLiteral("\u2611");
                else if (list.ordered)
                    marker_ = QString::number(list.next) + list.delimiter;
                else
                    marker_ = kBullets[(lists_.size() - 1) % 3];
                // Task items count too: in an ordered list starting at 1, a checkbox item followed
                // by a plain one shows the box and then "2.".
                ++list.next;
                break;
            }
            case MD_BLOCK_HR:
                closeText();
                flushMarker();
                blocks.push_back(contextBlock(Block::Kind::Rule));
                break;
            case MD_BLOCK_H:
                openText(int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
                break;
            case MD_BLOCK_P:
            case MD_BLOCK_HTML:
                openText(0);
                break;
            case MD_BLOCK_CODE: {
                closeText();
                // Flushing may add a block of its own, so it comes before the code block is
                // pushed: text() and leaveBlock() expect the code block to be the last one.
                flushMarker();
                const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
                Block block = contextBlock(Block::Kind::Code);
                block.language = sanitized(attributeText(code->lang), false);
                blocks.push_back(std::move(block));
                inCode_ = true;
                break;
            }
            case MD_BLOCK_TABLE:
                closeText();
                flushMarker();
                blocks.push_back(contextBlock(Block::Kind::Table));
                blocks.back().headerRows = int(static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->head_row_count);
                inTable_ = true;
                break;
            case MD_BLOCK_TR:
                if (inTable_) blocks.back().rows.emplace_back();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                if (inTable_ && !blocks.back().rows.empty()) {
                    Block& table = blocks.back();
                    table.rows.back().emplace_back();
                    // The first row alone sets the column alignments; later rows would add the
                    // same columns again. Cells without an alignment of their own count as left.
                    if (table.rows.size() == 1) {
                        const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
                        table.alignments.push_back(align == MD_ALIGN_CENTER  ? Qt::AlignHCenter
                                                   : align == MD_ALIGN_RIGHT ? Qt::AlignRight
                                                                             : Qt::AlignLeft);
                    }
                }
                break;
            default:
                break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type) {
        resetSpans();
        switch (type) {
            case MD_BLOCK_QUOTE:
                closeText();
                --quote_;
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                closeText();
                if (!lists_.empty()) lists_.pop_back();
                break;
            case MD_BLOCK_LI:
                closeText();
                // An item with no content still has its marker waiting here, and gets an empty
                // block that shows it.
                flushMarker();
                break;
            case MD_BLOCK_H:
            case MD_BLOCK_P:
            case MD_BLOCK_HTML:
                closeText();
                break;
            case MD_BLOCK_CODE:
                // The parser ends every code line with a line feed. Only the last one goes, so
                // "a\n" becomes "a", while a blank line at the end of the code survives: "a\n\n"
                // becomes "a\n".
                if (inCode_ && blocks.back().code.endsWith(u'\n')) blocks.back().code.chop(1);
                inCode_ = false;
                break;
            case MD_BLOCK_TABLE: {
                inTable_ = false;
                // The writer lays out tables of at least one cell only.
                Block& table = blocks.back();
                size_t columns = table.alignments.size();
                for (const auto& row : table.rows) columns = std::max(columns, row.size());
                if (table.rows.empty() || columns == 0) {
                    // A table without cells turns into an empty text block instead of being
                    // removed.
                    table.kind = Block::Kind::Text;
                    table.rows.clear();
                    table.alignments.clear();
                }
                break;
            }
            default:
                break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        switch (type) {
            case MD_SPAN_EM:
                ++italic_;
                break;
            case MD_SPAN_STRONG:
                ++bold_;
                break;
            case MD_SPAN_CODE:
                ++code_;
                break;
            case MD_SPAN_DEL:
                ++strike_;
                break;
            case MD_SPAN_A: {
                const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
                // May open a text block: in a tight list no paragraph event comes first, so a link
                // can be the first thing in an item.
                std::vector<Link>& links = textOwner().links;
                links.push_back({attributeText(a->href), attributeText(a->title)});
                linkStack_.push_back(int(links.size()) - 1);
                break;
            }
            case MD_SPAN_IMG:
                // Only the outermost image counts. One nested in its description adds its own
                // description to the outer text, and its source is dropped.
                if (image_++ == 0) {
                    imageSource_ = attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
                    imageAlt_.clear();
                }
                break;
            default:
                break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type) {
        switch (type) {
            case MD_SPAN_EM:
                // resetSpans() may have cleared the counter before this event arrives. Without the
                // check it would go negative, which addText() would take for italic. The other
                // counters are guarded for the same reason.
                if (italic_ > 0) --italic_;
                break;
            case MD_SPAN_STRONG:
                if (bold_ > 0) --bold_;
                break;
            case MD_SPAN_CODE:
                if (code_ > 0) --code_;
                break;
            case MD_SPAN_DEL:
                if (strike_ > 0) --strike_;
                break;
            case MD_SPAN_A:
                if (!linkStack_.empty()) linkStack_.pop_back();
                break;
            case MD_SPAN_IMG:
                // The image becomes one span once its description is complete. "[![a](b)](c)"
                // gives text "a", image "b" and the index of the link to "c".
                if (image_ > 0 && --image_ == 0) {
                    Span span;
                    span.text = imageAlt_;
                    span.image = imageSource_;
                    span.link = linkStack_.empty() ? -1 : linkStack_.back();
                    spans().push_back(std::move(span));
                }
                break;
            default:
                break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
        QString piece;
        switch (type) {
            case MD_TEXT_NULLCHAR:
                piece = QChar(0xFFFD);
                break;
            case MD_TEXT_BR:
                // Keeps a hard break inside the same text block, where a line feed would be turned
                // into a space by sanitized().
                piece = QChar(QChar::LineSeparator);
                break;
            case MD_TEXT_SOFTBR:
                piece = u' ';
                break;
            case MD_TEXT_ENTITY:
                piece = decodeEntity(QString::fromUtf8(data, qsizetype(size)));
                break;
            default:
                piece = QString::fromUtf8(data, qsizetype(size));
        }
        if (inCode_) {
            blocks.back().code += sanitized(piece, true);
            return 0;
        }
        piece = sanitized(piece, false);
        if (image_ > 0) {
            imageAlt_ += piece;
            return 0;
        }
        addText(piece);
        return 0;
    }

private:
    // A block with the nesting of this moment. `tight` comes from the innermost list only.
    Block contextBlock(Block::Kind kind) const {
        Block block;
        block.kind = kind;
        block.quote = quote_;
        block.indent = int(lists_.size());
        block.tight = !lists_.empty() && lists_.back().tight;
        return block;
    }

    void openText(int heading) {
        closeText();
        Block block = contextBlock(Block::Kind::Text);
        block.heading = heading;
        // Taking the marker empties it, so only the first block of an item carries it; later
        // paragraphs of the item are indented alike but have none.
        block.marker = std::exchange(marker_, QString());
        blocks.push_back(std::move(block));
        textOpen_ = true;
    }

    void closeText() { textOpen_ = false; }

    // No span crosses a block; md4c has been seen to leave an emphasis open at the end of a paragraph, which
    // must not reach the next one.
    void resetSpans() {
        bold_ = italic_ = code_ = strike_ = image_ = 0;
        linkStack_.clear();
    }

    // A list item that starts with something other than text still shows its bullet, on a line of its own.
    void flushMarker() {
        if (marker_.isEmpty()) return;
        openText(0);
        closeText();
    }

    // The block that takes links and spans now: the table while one is open, else the open text
    // block, which is started if there is none. The reference lasts only until another block is
    // added.
    Block& textOwner() {
        if (inTable_) return blocks.back();
        if (!textOpen_) openText(0);
        return blocks.back();
    }

    // The span list to write to: the last cell of the last row in a table, else the block's own. A
    // missing row or cell is created, so back() is never called on an empty list.
    std::vector<Span>& spans() {
        Block& owner = textOwner();
        if (inTable_) {
            if (owner.rows.empty()) owner.rows.emplace_back();
            if (owner.rows.back().empty()) owner.rows.back().emplace_back();
            return owner.rows.back().back();
        }
        return owner.spans;
    }

    void addText(const QString& piece) {
        std::vector<Span>& list = spans();
        const quint8 flags =
            quint8((bold_ ? Bold : 0) | (italic_ ? Italic : 0) | (code_ ? Code : 0) | (strike_ ? Strike : 0));
        const int link = linkStack_.empty() ? -1 : linkStack_.back();
        // The parser hands over text in pieces, with entities apart. Joining pieces of equal
        // format makes "a &amp; b" one span, "a & b". An image span is never extended, since its
        // text is the description.
        if (!list.empty() && list.back().flags == flags && list.back().link == link &&
            list.back().image.isEmpty()) {
            list.back().text += piece;
            return;
        }
        list.push_back({piece, flags, link, {}});
    }

    std::vector<ListState> lists_;
    std::vector<int> linkStack_;
    QString marker_;
    QString imageSource_;
    QString imageAlt_;
    int quote_ = 0;
    int bold_ = 0;
    int italic_ = 0;
    int code_ = 0;
    int strike_ = 0;
    int image_ = 0;
    bool textOpen_ = false;
    bool inCode_ = false;
    bool inTable_ = false;
};

}  // namespace

std::vector<Block> parseBlocks(QByteArrayView utf8) {
    Builder builder;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* user) {
        return static_cast<Builder*>(user)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* user) {
        return static_cast<Builder*>(user)->leaveBlock(type);
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* user) {
        return static_cast<Builder*>(user)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* user) {
        return static_cast<Builder*>(user)->leaveSpan(type);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
        return static_cast<Builder*>(user)->text(type, text, size);
    };
    // The parser may look one byte past the end it is given (a link destination running to the end does),
    // so it reads a copy that ends in a NUL rather than the view, which may stand in a longer text: the
    // byte after the view would be read as part of the link, and the text past it taken with a length
    // counted from the wrong end.
    QByteArray terminated = utf8.toByteArray();
    // U+0000 stands as U+FFFD, as Markdown asks: the parser would otherwise read a part of a text holding one
    // otherwise than the whole.
    if (terminated.contains('\0')) terminated.replace('\0', QByteArrayView("\xEF\xBF\xBD"));
    // The size leaves out the closing NUL. The parser works through its callbacks before
    // returning, so `terminated` and `builder` can live on the stack.
    md_parse(terminated.constData(), MD_SIZE(terminated.size()), &parser, &builder);
    // A member of a local is not moved on return by itself; without std::move the whole list would
    // be copied.
    return std::move(builder.blocks);
}

}  // namespace norv::markdown
