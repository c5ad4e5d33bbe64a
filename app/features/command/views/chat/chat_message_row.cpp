/*
 * Lays out, paints and hit-tests one chat entry: a question bubble, a system line, or an answer
 * with its thinking box, source pills or chips and action icons. layout() comes first: it builds
 * the text documents on demand, turns a width into a height and leaves rectangles in row
 * coordinates. paint(), hitAt() and the text methods then work from those rectangles. An answer's
 * body is either rendered here from Markdown or adopted as several finished documents; both are
 * addressed by part number, 0 being body_ and n being parts_[n - 1].
 */
#include "app/features/command/views/chat/chat_message_row.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "app/common/assets.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/features/command/services/chat_text.h"
#include "platform/markdown/markdown_renderer.h"
#include "platform/markdown/markdown_stream_view.h"

namespace app {

using namespace chat_layout;

namespace {

const QColor kChipText = theme::color::black;
const QColor kFailedText = theme::color::red;
// System lines: small italic white text in a translucent blue box across the width.
const QColor kSystemBackground(0x21, 0x96, 0xf3, 0x40);
constexpr int kSystemPadding = 8;
// Answers of a dark panel.
const QColor kDarkAnswerCard(0x2d, 0x2d, 0x2d);
const QColor kDarkAnswerText(0xee, 0xee, 0xee);
constexpr int kDarkCardPadding = 10;
const QColor kThinkingBackground{0xFA, 0xFA, 0xFA};
const QColor kSelectionBackground{0xB3, 0xD4, 0xFC};

QFont pixelFont(int pixels, bool italic = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setItalic(italic);
    return font;
}

// With no document margin, size() is the size of the text alone, and layout() adds its paddings
// around it. Wrapping may fall inside a word, so a long unbroken string such as a URL stays within
// the text width.
std::unique_ptr<QTextDocument> plainDocument(const QString& text, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(text);
    return document;
}

// Draws `document` at `at`; only its lines that meet `exposed` (row coordinates; empty: all of it), so that a
// long answer partly in view costs what shows. The positions `selected` (empty: none) are highlighted.
void drawDocument(QPainter& painter, QTextDocument& document, const QPoint& at, const QColor& color,
                  const QRect& exposed, std::pair<int, int> selected = {}) {
    // Moving the exposed area by -at puts it into the document's own coordinates, which the layout
    // clips in. With `at` at y 40 and y 100 to 200 exposed, document lines between 60 and 160 are
    // drawn.
    QRectF clip(QPointF(0, 0), document.size());
    if (!exposed.isEmpty()) clip &= QRectF(exposed.translated(-at));
    if (clip.isEmpty()) return;
    painter.save();
    painter.translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.clip = clip;
    if (selected.first < selected.second) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document);
        selection.cursor.setPosition(selected.first);
        selection.cursor.setPosition(selected.second, QTextCursor::KeepAnchor);
        selection.format.setBackground(kSelectionBackground);
        context.selections.append(selection);
    }
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// The last position of the document (before its final paragraph end).
int documentEnd(const QTextDocument& document) {
    // characterCount() includes the final paragraph separator: "abc" counts 4, so its last cursor
    // position is 3.
    return std::max(0, document.characterCount() - 1);
}

// The text between two positions, its paragraphs on lines of their own and without the placeholders of
// embedded objects.
QString documentText(QTextDocument& document, int from, int to) {
    QTextCursor cursor(&document);
    // QTextCursor ignores a position outside the document and stays where it was, so both ends are
    // clamped first.
    cursor.setPosition(std::clamp(from, 0, documentEnd(document)));
    cursor.setPosition(std::clamp(to, 0, documentEnd(document)), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // selectedText() marks paragraph ends with U+2029 and line breaks inside a paragraph with
    // U+2028; plain text needs real newlines.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    // The marks of table cells.
    text.remove(QChar(0xFDD0));
    text.remove(QChar(0xFDD1));
    return text;
}

const QPixmap& logo() {
    // Loaded and scaled once, at twice the drawn size so that it stays sharp on high-density
    // screens. A failed load leaves a null pixmap, which paint() skips while layout() still keeps
    // the logo's space.
    static const QPixmap picture = [] {
        QPixmap loaded(assetPath(QStringLiteral("icon/Norvendale_logo.png")));
        return loaded.isNull() ? loaded
                               : loaded.scaled(kLogoSize * 2, kLogoSize * 2, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation);
    }();
    return picture;
}

// The row's icons, drawn once: every visible row paints them on every frame.
const QIcon& copyIcon() {
    static const QIcon icon = icons::drawn(theme::color::grey600, [](QPainter& p) {
        p.drawRoundedRect(QRectF(8, 8, 11, 13), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(5, 17), QPointF(5, 3), QPointF(15, 3)});
    });
    return icon;
}

const QIcon& mindmapIcon() {
    static const QIcon icon = icons::tree(theme::color::grey600);
    return icon;
}

const QIcon& chipArrowIcon() {
    static const QIcon icon = icons::arrowForward(kChipText);
    return icon;
}

// The label starts 30 px in, after a 10 px dot inset by 12. The chip widths in layout() count on
// this: 42 plus the text leaves 12 px on the right, and 64 plus the text leaves room for the
// arrow. Change them together.
void drawChip(QPainter& painter, const QRect& rect, const QColor& dot, const QString& label) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(rect.left() + 12, rect.center().y() - 5, 10, 10));
    painter.setPen(kChipText);
    painter.setFont(pixelFont(14));
    painter.drawText(rect.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    painter.restore();
}

// Needs noteData to be set. layout() gives the note chip a rectangle only when there are notes,
// and paint() asks for the label only when that rectangle is not empty.
QString noteChipLabel(const ChatEntry& entry) {
    return QStringLiteral("참조된 노트 ") + QString::number(entry.noteData->notes.size()) +
           QStringLiteral("개");
}

const QString kSourceChipLabel = QStringLiteral("출처확인하기");

int textWidth(const QString& text, int pixels) {
    return QFontMetrics(pixelFont(pixels)).horizontalAdvance(text);
}

}  // namespace

namespace {

// Static, so the pointer kept by rows made without a look stays valid however long they live.
const ChatRowLook& defaultLook() {
    static const ChatRowLook look;
    return look;
}

constexpr int kPillHeight = 26;
constexpr int kPillGap = 8;

QFont pillFont() {
    QFont font = pixelFont(11);
    font.setWeight(QFont::Medium);
    return font;
}

// Left inset 10, icon 12, gap 6, label, right inset 12: a 60 px label makes a 100 px pill. paint()
// places the icon at 10 and the label at 28 by the same sums, and pillFont() must serve both.
int pillWidth(const SourcePill& pill) {
    return 10 + 12 + 6 + QFontMetrics(pillFont()).horizontalAdvance(pill.label) + 12;
}

}  // namespace

// The look is kept as a pointer and not owned, so one passed in must outlive the row. Pills are
// asked for once, here, and only for answers; layout(), paint() and hitAt() then share that list
// by index.
ChatMessageRow::ChatMessageRow(const ChatEntry& entry, norv::markdown::ImageLoader* images,
                               const ChatRowLook* look)
    : entry_(entry), images_(images), look_(look ? look : &defaultLook()) {
    if (look_->pills && !entry_.isHuman() && !entry_.isSystem()) pills_ = look_->pills(entry_);
}

void ChatMessageRow::styleRenderer(norv::markdown::MarkdownRenderer& renderer, const ChatRowLook& look,
                                   int windowWidth) {
    // Sizes of 0 or less in the look leave the style's own defaults in place. Pictures get 70% of
    // the window width, 700 px in a window of 1000, whatever the width of the answer's column.
    norv::markdown::MarkdownStyle style;
    style.imageWidth = int(0.7 * windowWidth);
    if (look.paragraphPixels > 0) style.paragraphSize = look.paragraphPixels;
    for (int level = 0; level < 3; ++level)
        if (look.headingPixels[level] > 0) style.headingSizes[level] = look.headingPixels[level];
    if (look.codeBlockPixels > 0) style.codeBlockSize = look.codeBlockPixels;
    if (look.darkAnswers) {
        style.textColor = kDarkAnswerText;
        style.linkColor = theme::color::lightBlue;
        style.inlineCodeBackground = QColor(0x42, 0x42, 0x42);
        style.codeTextColor = QColor(0xd4, 0xd4, 0xd4);
        style.codeBlockBackground = QColor(0x1e, 0x1e, 0x1e);
        style.codeHeaderBackground = QColor(0x33, 0x33, 0x33);
        style.codeBlockBorder = QColor(0x55, 0x55, 0x55);
        style.tableBorder = style.quoteBarColor = QColor(0x61, 0x61, 0x61);
        // Code coloured for the dark block it stands on.
        style.syntaxPalette = norv::markdown::SyntaxPalette::dark();
    }
    renderer.setStyle(style);
}
// Defined here, where the renderer type is complete, because destroying or moving a unique_ptr
// member needs that.
ChatMessageRow::~ChatMessageRow() = default;
ChatMessageRow::ChatMessageRow(ChatMessageRow&&) noexcept = default;
ChatMessageRow& ChatMessageRow::operator=(ChatMessageRow&&) noexcept = default;

// A guess made from the text alone, without building a document: 8 px per character and 24 px per
// line. With 50 columns, 120 characters holding one newline count as 1 + 1 + 2 = 4 lines, or 96 px
// before margins. The floor of 20 columns keeps the division valid in very narrow views. Questions
// add the bubble's 12 px above and below.
int ChatMessageRow::estimatedHeight(int width) const {
    const int columns = std::max(20, (std::min(width, kMaxMessageWidth) - 2 * kSideMargin - 52) / 8);
    const qsizetype lines = entry_.text.count(u'\n') + 1 + entry_.text.size() / columns;
    return int(2 * kVerticalMargin + 24 * lines + (entry_.isHuman() ? 24 : 0));
}

// Called by layout() while there is no body. The order of the tests matters: a failed answer must
// be caught before the Markdown branch, so that its message is shown as written and not parsed.
void ChatMessageRow::render(int windowWidth) {
    if (entry_.isSystem()) {
        body_ = plainDocument(entry_.text, pixelFont(12, true));
    } else if (entry_.isHuman()) {
        body_ = plainDocument(entry_.text, pixelFont(look_->questionPixels));
    } else if (entry_.failed) {
        body_ = plainDocument(entry_.text, pixelFont(16));
    } else {
        body_ = std::make_unique<QTextDocument>();
        body_->setDocumentMargin(0);
        renderer_ = std::make_unique<norv::markdown::MarkdownRenderer>(body_.get());
        // Style, image loader and link builder are set before the text, so the first build of the
        // document already has them.
        styleRenderer(*renderer_, *look_, windowWidth);
        renderer_->setImageLoader(images_);
        renderer_->setLinkBuilder(MarkdownLinkPill::linkBuilder(kPillBackground, kPillText,
                                                                LinkPillTextStyle{kPillText, 14, false}));
        renderer_->setMarkdown(answerMarkdown(entry_, *look_));
    }
}

QString ChatMessageRow::answerMarkdown(const ChatEntry& entry, const ChatRowLook& look) {
    return look.rewriteTables ? chat_text::processSourceText(entry.text)
                              : chat_text::rewriteArticleLinks(entry.text);
}

// Takes over documents that are already rendered; an empty list leaves the present body alone. The
// renderer goes, so codeBlock() reads the adopted codes from now on. partTops_ must keep one
// element per part. The zero width makes the next layout() measure again instead of returning the
// old height, and until then textPartCount() reports no text.
void ChatMessageRow::adoptBody(std::vector<RenderedPart> parts) {
    if (parts.empty()) return;
    body_ = std::move(parts.front().document);
    adoptedCodes_ = std::move(parts.front().codes);
    parts.erase(parts.begin());
    parts_ = std::move(parts);
    partTops_.assign(parts_.size(), 0);
    renderer_.reset();
    laidOutWidth_ = 0;
}

// An index outside the part's code blocks gives an empty string, but `part` itself is not checked
// and must be below the number of parts.
QString ChatMessageRow::codeBlock(int part, int index) const {
    if (part == 0 && renderer_) return renderer_->codeBlock(index);
    const std::vector<QString>& codes = part == 0 ? adoptedCodes_ : parts_[size_t(part - 1)].codes;
    return index >= 0 && size_t(index) < codes.size() ? codes[size_t(index)] : QString();
}

// Builds missing documents, then stacks the items downwards: y follows the whole row, `column` the
// answer's column beside the logo. For an answer without its body, liveBodyHeight is reserved in
// its place and paint() leaves the area empty. System and human rows measure body_ whatever
// withBody says, so it must be true for them until the body exists.
int ChatMessageRow::layout(int width, int windowWidth, bool showActions, bool withBody, int liveBodyHeight) {
    if (!body_ && withBody) render(windowWidth);
    if (!thinking_ && !entry_.isHuman() && !entry_.thinking.isEmpty())
        thinking_ = plainDocument(entry_.thinking, pixelFont(13, true));
    // A repeat with the same inputs keeps the rectangles and the height. Without the body the row
    // is always measured again, since liveBodyHeight may have changed and is not among the values
    // compared.
    if (laidOutWidth_ == width && laidOutWindowWidth_ == windowWidth && showActions_ == showActions &&
        withBody_ == withBody && withBody)
        return height_;
    laidOutWidth_ = width;
    laidOutWindowWidth_ = windowWidth;
    showActions_ = showActions;
    withBody_ = withBody;

    // The message block is centred, then inset by the side margin: width 1000, maximum 800 and
    // margin 16 give left 116 and inner 768. The floor of 1 keeps narrow rows from getting a
    // negative width.
    const int messageWidth = std::min(look_->maxMessageWidth, width);
    const int left = (width - messageWidth) / 2 + look_->sideMargin;
    const int inner = std::max(1, messageWidth - 2 * look_->sideMargin);
    int y = kVerticalMargin;
    // An empty rectangle means "not shown" to paint() and hitAt(), so leftovers from an earlier
    // layout must not survive.
    noteChipRect_ = sourceChipRect_ = copyRect_ = mindmapRect_ = thinkingRect_ = logoRect_ = bubbleRect_ = {};
    pillRects_.clear();

    if (entry_.isSystem()) {
        body_->setTextWidth(std::max(1, inner - 2 * kSystemPadding));
        const int h = int(std::ceil(body_->size().height())) + 2 * kSystemPadding;
        bubbleRect_ = QRect(left, y, inner, h);
        bodyRect_ = bubbleRect_.adjusted(kSystemPadding, kSystemPadding, -kSystemPadding, -kSystemPadding);
        y += h;
    } else if (entry_.isHuman()) {
        // The text is first wrapped at the widest bubble allowed to learn its ideal width, then
        // wrapped again in the bubble shrunk to fit. With 700 px allowed, a text 200 px wide gets
        // a bubble of 232, if that is not below the minimum. The outer max also keeps the clamp's
        // bounds in order. 32 and 24 are the paddings of 16 and 12 on both sides.
        const int maxBubble = std::max(kBubbleMinWidth, std::min(inner, int(0.7 * windowWidth)));
        body_->setTextWidth(maxBubble - 32);
        const int text = int(std::ceil(body_->idealWidth()));
        const int bubble = std::clamp(text + 32, kBubbleMinWidth, maxBubble);
        body_->setTextWidth(bubble - 32);
        const int h = int(std::ceil(body_->size().height())) + 24;
        bubbleRect_ = QRect(left + inner - bubble, y, bubble, h);
        bodyRect_ = bubbleRect_.adjusted(16, 12, -16, -12);
        y += h;
    } else {
        const int logoSpace = look_->logo ? kLogoSize + kLogoGap : 0;
        if (look_->logo) logoRect_ = QRect(left, y, kLogoSize, kLogoSize);
        const int columnX = left + logoSpace;
        int columnWidth = std::max(1, inner - logoSpace);
        // 0 means no limit of its own: the answer fills the column.
        if (look_->answerMaxWidth > 0) columnWidth = std::min(columnWidth, look_->answerMaxWidth);
        int column = y;
        if (thinking_) {
            thinking_->setTextWidth(columnWidth - 2 * kThinkingPadding);
            const int h = 2 * kThinkingPadding + kThinkingHeader + int(std::ceil(thinking_->size().height()));
            thinkingRect_ = QRect(columnX, column, columnWidth, h);
            column += h + kThinkingGap;
        }
        int bodyHeight = liveBodyHeight;
        if (withBody) {
            // Setting the same width again would lay the whole document out anew.
            if (std::abs(body_->textWidth() - columnWidth) > 0.5) body_->setTextWidth(columnWidth);
            bodyHeight = int(std::ceil(body_->size().height()));
            const QTextDocument* above = body_.get();
            // Adopted parts are stacked under the first with the stream view's own spacing, and
            // their tops are kept relative to the body. A 100 px body, 12 px spacing and a 50 px
            // part give a top of 112 and a body height of 162.
            for (size_t i = 0; i < parts_.size(); ++i) {
                QTextDocument& part = *parts_[i].document;
                if (std::abs(part.textWidth() - columnWidth) > 0.5) part.setTextWidth(columnWidth);
                bodyHeight += norv::markdown::MarkdownStreamView::spacingBetween(*above, part);
                partTops_[i] = bodyHeight;
                bodyHeight += int(std::ceil(part.size().height()));
                above = &part;
            }
        }
        bodyRect_ = QRect(columnX, column, columnWidth, bodyHeight);
        column += bodyHeight;
        int chipX = columnX;
        if (look_->pills) {
            // A wrapping row, 12 px under the text.
            if (!pills_.isEmpty()) {
                int x = columnX;
                int top = column + 12;
                for (const SourcePill& pill : pills_) {
                    const int w = pillWidth(pill);
                    if (x > columnX && x + w > columnX + columnWidth) {
                        x = columnX;
                        top += kPillHeight + kPillGap;
                    }
                    pillRects_.append(QRect(x, top, w, kPillHeight));
                    x += w + kPillGap;
                }
                column = top + kPillHeight;
            }
        } else if (entry_.noteData && !entry_.noteData->notes.isEmpty()) {
            noteChipRect_ =
                QRect(chipX, column + 4, 42 + textWidth(noteChipLabel(entry_), 14), kChipHeight - 4);
            chipX = noteChipRect_.right() + 8;
        }
        if (!look_->pills && entry_.urlData &&
            (!entry_.urlData->referencedUrls.isEmpty() || !entry_.urlData->searchResultUrls.isEmpty()))
            sourceChipRect_ = QRect(chipX, column + 4, 64 + textWidth(kSourceChipLabel, 14), kChipHeight - 4);
        // The two chips stand side by side, so the height is added once.
        if (!noteChipRect_.isEmpty() || !sourceChipRect_.isEmpty()) column += kChipHeight;
        // The actions start below the logo even when the answer is shorter than it.
        // QRect::bottom() is the last row inside, hence the + 1.
        y = look_->logo ? std::max(column, logoRect_.bottom() + 1) : column;
        if (showActions) {
            if (look_->logo) {
                copyRect_ = QRect(left + kActionIndent, y, kActionSize, kActionSize);
                mindmapRect_ = copyRect_.translated(kActionSize + 4, 0);
            } else {
                y += 8;
                copyRect_ = QRect(columnX, y, kActionSize, kActionSize);
                mindmapRect_ = copyRect_.translated(kActionSize + 2, 0);
            }
            y += kActionSize;
        }
    }
    height_ = y + kVerticalMargin;
    return height_;
}

// `exposed` is in the same coordinates as rowRect, while the rectangles from layout() are relative
// to the row, so the painter and the exposed area are both shifted. The row must have been laid
// out before.
void ChatMessageRow::paint(QPainter& painter, const QRect& rowRect, bool mindmapBusy, int spinnerAngle,
                           const QRect& exposed, const ChatRowSelection* selection) const {
    const auto selected = [&](int part) {
        return selection ? selectedRange(*selection, part) : std::pair<int, int>();
    };
    const QRect inRow = exposed.isEmpty() ? QRect() : exposed.translated(-rowRect.topLeft());
    painter.save();
    painter.translate(rowRect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    if (entry_.isHuman()) {
        // The half-pixel inset puts the 1 px outline on pixel centres, so it stays crisp and
        // inside the bubble.
        painter.setPen(look_->questionFill ? QPen(Qt::NoPen) : QPen(theme::color::grey300));
        painter.setBrush(look_->questionFill.value_or(theme::color::white));
        painter.drawRoundedRect(QRectF(bubbleRect_).adjusted(0.5, 0.5, -0.5, -0.5), kBubbleRadius,
                                kBubbleRadius);
        if (body_) drawDocument(painter, *body_, bodyRect_.topLeft(), theme::color::text, inRow, selected(0));
        painter.restore();
        return;
    }
    if (entry_.isSystem()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSystemBackground);
        painter.drawRoundedRect(QRectF(bubbleRect_), 6, 6);
        if (body_)
            drawDocument(painter, *body_, bodyRect_.topLeft(), theme::color::white, inRow, selected(0));
        painter.restore();
        return;
    }
    if (look_->logo && !logo().isNull()) painter.drawPixmap(logoRect_, logo());
    // Reaches 10 px beyond the body on every side, so it is painted before the thinking box and
    // the text, which must lie on top of it.
    if (look_->darkAnswers) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kDarkAnswerCard);
        painter.drawRoundedRect(QRectF(bodyRect_.adjusted(-kDarkCardPadding, -kDarkCardPadding,
                                                          kDarkCardPadding, kDarkCardPadding)),
                                10, 10);
    }
    if (thinking_) {
        painter.setPen(theme::color::grey300);
        painter.setBrush(kThinkingBackground);
        painter.drawRoundedRect(QRectF(thinkingRect_).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(theme::color::grey600);
        painter.setFont(pixelFont(12, true));
        const QRect header(thinkingRect_.left() + kThinkingPadding, thinkingRect_.top() + kThinkingPadding,
                           thinkingRect_.width() - 2 * kThinkingPadding, kThinkingHeader);
        painter.drawEllipse(QRectF(header.left(), header.center().y() - 7, 14, 14));
        painter.drawText(header.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Thinking..."));
        // The + 1 steps from the header's last row to the first one below it, matching the height
        // that layout() reserved. No selection is passed: thinking text cannot be selected.
        drawDocument(painter, *thinking_, header.bottomLeft() + QPoint(0, 1), theme::color::grey700, inRow);
    }
    if (withBody_ && body_) {
        // Failure wins over the dark look, so an error is red on either background.
        const QColor color = entry_.failed        ? kFailedText
                             : look_->darkAnswers ? kDarkAnswerText
                                                  : theme::color::text;
        drawDocument(painter, *body_, bodyRect_.topLeft(), color, inRow, selected(0));
        for (size_t i = 0; i < parts_.size(); ++i)
            drawDocument(painter, *parts_[i].document, bodyRect_.topLeft() + QPoint(0, partTops_[i]), color,
                         inRow, selected(int(i) + 1));
    }
    if (!noteChipRect_.isEmpty()) drawChip(painter, noteChipRect_, theme::color::blue, noteChipLabel(entry_));
    if (!sourceChipRect_.isEmpty()) {
        drawChip(painter, sourceChipRect_, theme::color::lightBlue, kSourceChipLabel);
        chipArrowIcon().paint(&painter,
                              QRect(sourceChipRect_.right() - 24, sourceChipRect_.center().y() - 7, 14, 14));
    }
    for (int i = 0; i < pillRects_.size(); ++i) {
        const SourcePill& pill = pills_[i];
        const QRectF rect = QRectF(pillRects_[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        // One colour serves three roles by its opacity: 10% for the fill, 30% for the edge and 80%
        // for the label.
        QColor fill = pill.color, edge = pill.color, ink = pill.color;
        fill.setAlphaF(0.1);
        edge.setAlphaF(0.3);
        ink.setAlphaF(0.8);
        painter.setPen(edge);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, kPillHeight / 2.0, kPillHeight / 2.0);
        const QRect box = pillRects_[i];
        pill.icon.paint(&painter, QRect(box.left() + 10, box.center().y() - 6, 12, 12));
        painter.setPen(ink);
        painter.setFont(pillFont());
        painter.drawText(box.adjusted(28, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, pill.label);
    }
    // layout() sets the two action rectangles together, so testing one covers both.
    if (!copyRect_.isEmpty()) {
        copyIcon().paint(&painter, copyRect_.adjusted(7, 7, -7, -7));
        if (mindmapBusy) {
            // An 18 px progress circle in place of the icon.
            painter.setPen(QPen(theme::color::grey600, 2, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            const QRectF circle = QRectF(mindmapRect_.center() - QPointF(8, 8), QSizeF(16, 16));
            // Qt counts angles in sixteenths of a degree, anticlockwise. The negative start makes
            // the arc turn clockwise as spinnerAngle grows, and 270 * 16 leaves a quarter of the
            // circle open.
            painter.drawArc(circle, -spinnerAngle * 16, 270 * 16);
        } else {
            mindmapIcon().paint(&painter, mindmapRect_.adjusted(7, 7, -7, -7));
        }
    }
    painter.restore();
}

// `point` is relative to the row's top left. Items not shown have empty rectangles, which contain
// no point, so no further checks are needed for them.
ChatHit ChatMessageRow::hitAt(const QPoint& point) const {
    for (int i = 0; i < pillRects_.size(); ++i)
        if (pillRects_[i].contains(point)) return {ChatHit::Kind::Pill, {}, pills_[i].id};
    if (noteChipRect_.contains(point)) return {ChatHit::Kind::NoteChip, {}};
    if (sourceChipRect_.contains(point)) return {ChatHit::Kind::SourceChip, {}};
    if (copyRect_.contains(point)) return {ChatHit::Kind::Copy, {}};
    if (mindmapRect_.contains(point)) return {ChatHit::Kind::Mindmap, {}};
    if (withBody_ && body_ && bodyRect_.contains(point)) {
        const int part = partAt(point.y());
        const QAbstractTextDocumentLayout* layout = textPart(part)->documentLayout();
        const QPointF at(point - textPartOrigin(part));
        // The anchor is looked up before the picture, so a picture inside a link acts as the link.
        // Copy buttons of code blocks are anchors too and have to be told apart by copyIndex()
        // before the rest is reported as a link.
        const QString anchor = layout->anchorAt(at);
        if (anchor.isEmpty()) {
            const QString picture = norv::markdown::MarkdownRenderer::imageUrl(layout->imageAt(at));
            if (!picture.isEmpty()) return {ChatHit::Kind::Picture, picture};
            return {};
        }
        const int copy = norv::markdown::MarkdownRenderer::copyIndex(anchor);
        if (copy >= 0) return {ChatHit::Kind::CodeCopy, codeBlock(part, copy)};
        return {ChatHit::Kind::Link, anchor};
    }
    return {};
}

// 0 until a body is laid out in this row. textEnd(), textSpotAt(), isOverText() and selectedText()
// test it before they touch a document.
int ChatMessageRow::textPartCount() const {
    return withBody_ && body_ && laidOutWidth_ > 0 ? 1 + int(parts_.size()) : 0;
}

QTextDocument* ChatMessageRow::textPart(int part) const {
    return part == 0 ? body_.get() : parts_[size_t(part - 1)].document.get();
}

QPoint ChatMessageRow::textPartOrigin(int part) const {
    return bodyRect_.topLeft() + QPoint(0, part == 0 ? 0 : partTops_[size_t(part - 1)]);
}

int ChatMessageRow::partAt(int y) const {
    // The last part that starts above the point.
    int part = 0;
    while (size_t(part) < parts_.size() && partTops_[size_t(part)] <= y - bodyRect_.top()) ++part;
    return part;
}

ChatTextSpot ChatMessageRow::textEnd() const {
    const int parts = textPartCount();
    if (parts == 0) return {};
    return {parts - 1, documentEnd(*textPart(parts - 1))};
}

// A point above the body gives the start of the text and one below it the end, so a drag that
// leaves the row still selects up to that side. Within the body, the fuzzy hit takes the nearest
// position; -1, no hit, becomes 0.
ChatTextSpot ChatMessageRow::textSpotAt(const QPoint& point) const {
    if (textPartCount() == 0 || point.y() < bodyRect_.top()) return {};
    if (point.y() > bodyRect_.bottom()) return textEnd();
    const int part = partAt(point.y());
    const int pos =
        textPart(part)->documentLayout()->hitTest(QPointF(point - textPartOrigin(part)), Qt::FuzzyHit);
    return {part, std::max(0, pos)};
}

bool ChatMessageRow::isOverText(const QPoint& point) const {
    return textPartCount() > 0 && bodyRect_.contains(point);
}

// Off the text, both ends are the same spot, so nothing is selected.
ChatRowSelection ChatMessageRow::wordAt(const QPoint& point) const {
    if (!isOverText(point)) return {{}, {}};
    const ChatTextSpot spot = textSpotAt(point);
    QTextCursor cursor(textPart(spot.part));
    cursor.setPosition(spot.pos);
    cursor.select(QTextCursor::WordUnderCursor);
    return {{spot.part, cursor.selectionStart()}, {spot.part, cursor.selectionEnd()}};
}

// Expects `from` to come before `to`. A selection from part 0, position 5, to part 2, position 3,
// covers 5 to the end in part 0, all of part 1 and 0 to 3 in part 2. Positions beyond a part's end
// are cut to it, and an empty or reversed range comes back as (0, 0).
std::pair<int, int> ChatMessageRow::selectedRange(const ChatRowSelection& selection, int part) const {
    if (part < selection.from.part || part > selection.to.part) return {};
    const int end = documentEnd(*textPart(part));
    const int from = part == selection.from.part ? std::min(selection.from.pos, end) : 0;
    const int to = part == selection.to.part ? std::min(selection.to.pos, end) : end;
    return from < to ? std::pair(from, to) : std::pair<int, int>();
}

QString ChatMessageRow::selectedText(const ChatRowSelection& selection) const {
    const int parts = textPartCount();
    // Without laid-out text, positions cannot be mapped to characters. A selection of the whole
    // row, which is what a default `to` stands for here, still gives the entry's raw text,
    // Markdown included; any narrower one gives nothing.
    if (parts == 0)
        return selection.from == ChatTextSpot() && selection.to == ChatRowSelection().to ? entry_.text
                                                                                         : QString();
    QStringList pieces;
    for (int part = 0; part < parts; ++part) {
        const auto [from, to] = selectedRange(selection, part);
        if (from < to) pieces.append(documentText(*textPart(part), from, to));
    }
    return pieces.join(u'\n');
}

}  // namespace app
