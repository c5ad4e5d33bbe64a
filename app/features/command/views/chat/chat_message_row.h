#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/features/command/models/chat_entry.h"

class QPainter;
class QTextDocument;

namespace norv::markdown {
class ImageLoader;
class MarkdownRenderer;
}  // namespace norv::markdown

namespace app {

// Sizes of a chat message, shared by the painted rows and the live answer view.
namespace chat_layout {
inline constexpr int kMaxMessageWidth = 800;
inline constexpr int kSideMargin = 20;
inline constexpr int kVerticalMargin = 16;
inline constexpr int kLogoSize = 40;
inline constexpr int kLogoGap = 12;
inline constexpr int kBubbleMinWidth = 50;
inline constexpr int kBubbleRadius = 20;
inline constexpr int kChipHeight = 36;
inline constexpr int kActionSize = 32;
inline constexpr int kActionIndent = 44;
inline constexpr int kThinkingPadding = 12;
inline constexpr int kThinkingHeader = 20;
inline constexpr int kThinkingGap = 12;
// The link pills of answers.
inline constexpr QColor kPillBackground{0xEE, 0xEE, 0xEE};
inline constexpr QColor kPillText{0x75, 0x75, 0x75};
}  // namespace chat_layout

// What a press on a message lands on.
struct ChatHit {
    enum class Kind { None, Link, CodeCopy, NoteChip, SourceChip, Copy, Mindmap, Pill, Picture };
    Kind kind = Kind::None;
    QString text;   // the link's target, the code to copy, or the picture's address
    int pill = -1;  // the id of the source pill pressed
};

// A place in the text of a row: which of its text parts (0: its body, or the first part of a body adopted in
// parts) and the position in that part's document.
struct ChatTextSpot {
    int part = 0;
    int pos = 0;

    auto operator<=>(const ChatTextSpot&) const = default;
};

// The selected stretch of one row's text, from `from` up to `to` (past its end: to the end of the row).
struct ChatRowSelection {
    ChatTextSpot from;
    ChatTextSpot to{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
};

// One round source pill under an answer: tinted with its colour, a glyph and a label.
struct SourcePill {
    int id = 0;
    QString label;
    QColor color;
    QIcon icon;
};

// How a chat view draws its answers. The default is the chat screen's: the logo beside a column as wide
// as the message, note and source chips. A view that gives `pills` shows a wrapping row of them instead.
struct ChatRowLook {
    bool logo = true;
    int maxMessageWidth = chat_layout::kMaxMessageWidth;
    int sideMargin = chat_layout::kSideMargin;
    // The answer column's widest; 0: as wide as the message.
    int answerMaxWidth = 0;
    // Text sizes of the answers; 0 keeps the renderer's.
    int paragraphPixels = 0;
    std::array<int, 3> headingPixels{0, 0, 0};
    int codeBlockPixels = 0;
    // Rewrites line-break tags inside tables (the chat screen does; others leave tables as they are).
    bool rewriteTables = true;
    std::function<QList<SourcePill>(const ChatEntry&)> pills;
    // Answers on a dark card in light text (a dark panel's look).
    bool darkAnswers = false;
    // The question's bubble: white with a grey edge and 16 px text unless set (a filled bubble has no edge).
    std::optional<QColor> questionFill;
    int questionPixels = 16;
};

// One entry of the history drawn as a message: a question as a bubble at the right, an answer with the
// logo, its reasoning box, its Markdown, its note and source chips and, once complete, its actions. The
// documents are made the first time the row is laid out, so a row that never comes near the viewport
// costs nothing; laying out again at another width only reflows them.
class ChatMessageRow {
public:
    // `images` fetches the pictures of an answer (none: they show as failed); `look` outlives the row
    // (none: the chat screen's).
    explicit ChatMessageRow(const ChatEntry& entry, norv::markdown::ImageLoader* images = nullptr,
                            const ChatRowLook* look = nullptr);
    // The look of a markdown view that shows an answer the same way.
    static void styleRenderer(norv::markdown::MarkdownRenderer& renderer, const ChatRowLook& look,
                              int windowWidth);
    // The Markdown an answer shows for `entry`: its text with the look's rewrites.
    static QString answerMarkdown(const ChatEntry& entry, const ChatRowLook& look);
    ~ChatMessageRow();
    ChatMessageRow(ChatMessageRow&&) noexcept;
    ChatMessageRow& operator=(ChatMessageRow&&) noexcept;

    // A height guessed from the text alone, before the row is laid out.
    int estimatedHeight(int width) const;
    // Lays the row out for the list's `width` (and the window's, which bounds the bubble) and returns its
    // height. `withBody`: false while the answer streams in a view of its own, which then stands where
    // the body goes (bodyRect) with `liveBodyHeight`.
    int layout(int width, int windowWidth, bool showActions, bool withBody = true, int liveBodyHeight = 0);
    bool isLaidOut() const { return laidOutWidth_ > 0; }
    // The next layout measures the row again (its content changed size).
    void invalidate() { laidOutWidth_ = 0; }
    bool isRendered() const { return body_ != nullptr; }
    // A document already rendered from part of answerMarkdown, with the code of its blocks by copy index.
    struct RenderedPart {
        std::unique_ptr<QTextDocument> document;
        std::vector<QString> codes;
    };
    // Shows `parts`, one below the other, instead of rendering the answer again: the documents of a live
    // view, whose answer has ended, which rendered it in parts (norv::markdown::MarkdownStreamView).
    void adoptBody(std::vector<RenderedPart> parts);
    // The rendered answer; none before the first layout and for questions and system lines. An adopted body
    // in parts: its first.
    const QTextDocument* body() const { return body_.get(); }
    int height() const { return height_; }
    // Where the answer's Markdown goes, relative to the row.
    QRect bodyRect() const { return bodyRect_; }

    // `mindmapBusy`: a mind map is being made, so the mind-map action shows a progress arc turned by
    // `spinnerAngle` degrees instead of its icon. `exposed` (the painter's coordinates; empty: everything)
    // bounds the text lines drawn. `selection` is highlighted over the text as it is laid out.
    void paint(QPainter& painter, const QRect& rowRect, bool mindmapBusy = false, int spinnerAngle = 0,
               const QRect& exposed = {}, const ChatRowSelection* selection = nullptr) const;
    ChatHit hitAt(const QPoint& pointInRow) const;

    // --- The text a user selects (the body of a question or an answer, in its parts) ---
    // How many parts of text the row shows; none before it was laid out, nor while its answer streams.
    int textPartCount() const;
    // The start and the end of the row's text.
    ChatTextSpot textEnd() const;
    // The place in the text nearest to the point: before the text above it, after it below.
    ChatTextSpot textSpotAt(const QPoint& pointInRow) const;
    // Whether the point is over the text.
    bool isOverText(const QPoint& pointInRow) const;
    // The word at the point, as a selection of the row.
    ChatRowSelection wordAt(const QPoint& pointInRow) const;
    // The plain text of `selection`, its paragraphs on lines of their own; the parts are joined by a line
    // break. A row never laid out (or streaming) gives its entry's text when selected whole, else nothing.
    QString selectedText(const ChatRowSelection& selection) const;

    const ChatEntry& entry() const { return entry_; }

private:
    void render(int windowWidth);
    // The code of block `index` of the body's part `part` (0: body_).
    QString codeBlock(int part, int index) const;
    QTextDocument* textPart(int part) const;
    // The part at height `y` of the row: the last that starts above it.
    int partAt(int y) const;
    // Where the part's document stands in the row.
    QPoint textPartOrigin(int part) const;
    // The stretch of the part that `selection` covers, as positions in its document; empty when none.
    std::pair<int, int> selectedRange(const ChatRowSelection& selection, int part) const;

    ChatEntry entry_;
    norv::markdown::ImageLoader* images_ = nullptr;
    const ChatRowLook* look_;
    QList<SourcePill> pills_;
    QList<QRect> pillRects_;
    std::unique_ptr<QTextDocument> body_;
    std::unique_ptr<norv::markdown::MarkdownRenderer> renderer_;
    // The code blocks of an adopted body, which has no renderer of its own.
    std::vector<QString> adoptedCodes_;
    // The parts of an adopted body after body_, and where each stands below the top of the body.
    std::vector<RenderedPart> parts_;
    std::vector<int> partTops_;
    std::unique_ptr<QTextDocument> thinking_;
    int laidOutWidth_ = 0;
    int laidOutWindowWidth_ = 0;
    bool showActions_ = false;
    bool withBody_ = true;
    int height_ = 0;
    QRect bubbleRect_;
    QRect logoRect_;
    QRect thinkingRect_;
    QRect bodyRect_;
    QRect noteChipRect_;
    QRect sourceChipRect_;
    QRect copyRect_;
    QRect mindmapRect_;
};

}  // namespace app
