#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <vector>

#include "app/common/services/chat_stream_types.h"
#include "app/common/widgets/source_button.h"
#include "app/features/command/views/chat/chat_message_row.h"
#include "platform/markdown/markdown_stream_view.h"

namespace app {

class ChatMessageModel;

// The messages of a chat view from the bottom up: the newest at the bottom, where the list starts, and
// the scroll position kept as the distance from the bottom, so that rows above measuring themselves never
// move what is seen. Only rows near the viewport are rendered and laid out; the others stand in with a
// height guessed from their text. The answer in progress is not painted: it streams into a view of its
// own (a loading SourceButton until its first piece), so a piece costs what that view's renderer does and
// never a pass over the list.
class ChatMessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kSidePadding = 14;
    static constexpr int kTopPadding = 20;
    // Below the last message, so that it clears the floating input area.
    static constexpr int kBottomPadding = 120;
    // Rows this far beyond the viewport are laid out too, so a scroll step finds them ready.
    static constexpr int kLayoutMargin = 400;
    // How far a selection dragged past the top or the bottom scrolls the list per move.
    static constexpr int kAutoScrollStep = 20;

    explicit ChatMessageList(ChatMessageModel* model, QWidget* parent = nullptr);
    ~ChatMessageList() override;

    // How the rows are drawn (the chat screen's look until set); the rows are made again.
    void setLook(ChatRowLook look);
    const ChatRowLook& look() const { return look_; }
    // Space kept under the last message for the floating input area.
    void setBottomPadding(int padding);
    void setSidePadding(int padding);

    // What the loading indicator of an answer without text says.
    void setLoadingState(bool isWebSearch, std::optional<ProgressInfo> progress);

    // The live view of the answer in progress once it has text; none otherwise.
    norv::markdown::MarkdownStreamView* liveView() const { return liveView_; }
    SourceButton* loadingButton() const { return loading_; }

    // What the tool tip over a painted action says ("복사하기", "마인드맵으로 보기"); empty elsewhere.
    static QString toolTipOf(const ChatHit& hit);

    // While a mind map is being made, every answer's mind-map action turns a progress circle and cannot be
    // pressed.
    void setMindmapBusy(bool busy);
    bool isMindmapBusy() const { return mindmapBusy_; }

    int renderedRowCount() const;
    // The rendered text of a row; none before it was first laid out.
    const QTextDocument* rowBody(int row) const {
        return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].body() : nullptr;
    }
    // Where a laid-out row is in the viewport; empty when it is not near it.
    QRect rowRect(int row) const;
    // Where the row's text (a question's or an answer's body) is in the viewport; empty when not near it.
    QRect rowTextRect(int row) const;
    int distanceFromBottom() const { return fromBottom_; }
    void scrollToBottom();
    ChatHit hitAt(const QPoint& viewportPoint, int* row = nullptr) const;
    // The tooltip of what lies under `viewportPoint`: the copy buttons and the mind-map button; empty
    // elsewhere.
    QString toolTipAt(const QPoint& viewportPoint) const { return toolTipOf(hitAt(viewportPoint)); }

    // --- One selection of text across the messages: dragged, a word double-clicked, Ctrl+A; Ctrl+C copies
    // it. It is painted over the rows as they are and never renders one again. ---
    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    // Puts the selected text on the clipboard; nothing without a selection.
    void copySelection();

signals:
    void linkActivated(const QString& href);
    void codeCopyRequested(const QString& code);
    void noteChipClicked(int row);
    void sourceChipClicked(int row);
    void copyRequested(int row);
    void mindmapRequested(int row);
    void pillClicked(int row, int pill);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the text of the list.
    struct TextPoint {
        int row = 0;
        ChatTextSpot spot;

        auto operator<=>(const TextPoint&) const = default;
    };
    // The place in the text nearest to a point of the viewport; none without rows in view.
    std::optional<TextPoint> textPointAt(const QPoint& point) const;
    // The selected stretch of `row`; none when the selection leaves it out.
    std::optional<ChatRowSelection> selectionOf(int row) const;
    // The selection ends before the rows from `row` on change under it.
    void dropSelectionFrom(int row);

    struct Placed {
        int row;
        QRect rect;
    };

    void rebuildRows();
    // The user asked for the picture at `url`: it is fetched from now on.
    void loadPicture(const QString& url);
    void imageArrived();
    void rowsInserted(int first, int last);
    void lastRowChanged();
    void syncLive();
    // Brings the live view to `text`, from where it differs from what it shows.
    void followText(const QString& text);
    // The live view's rendering of the finished answer `entry`, taken from it; none when it cannot be had.
    std::optional<std::vector<ChatMessageRow::RenderedPart>> takeLiveRendering(const ChatEntry& entry);
    bool isLive(int row) const;
    bool isLiveEntry(const ChatEntry& entry) const;
    int liveBodyHeight() const;
    void setRowHeight(int row, int height);
    void relayout();
    void syncScrollBar();
    int contentWidth() const;

    ChatMessageModel* model_;
    ChatRowLook look_;
    int bottomPadding_ = kBottomPadding;
    int sidePadding_ = kSidePadding;
    // The pictures of the answers, over http(s) only, size-capped, and each only once the user clicked its
    // placeholder, which names its host; a picture that arrives has the rows showing it measured again.
    class AnswerImages;
    std::unique_ptr<AnswerImages> images_;
    std::vector<ChatMessageRow> rows_;
    std::vector<int> heights_;
    std::vector<bool> measured_;
    qint64 total_ = 0;  // all rows with their spacing, estimates included
    int fromBottom_ = 0;
    int laidOutWidth_ = 0;
    std::vector<Placed> placed_;
    bool syncing_ = false;

    QPointer<norv::markdown::MarkdownStreamView> liveView_;
    QPointer<SourceButton> loading_;
    QString liveText_;
    QMetaObject::Connection liveSized_;
    bool loadingIsWeb_ = false;
    std::optional<ProgressInfo> loadingProgress_;

    bool mindmapBusy_ = false;
    QVariantAnimation spinner_;

    ChatHit pressed_;
    int pressedRow_ = -1;
    QPoint pressPoint_;
    // The selection from where it was started to where it reaches (either way round); a drag in progress.
    std::optional<TextPoint> anchor_;
    std::optional<TextPoint> reach_;
    bool dragging_ = false;
};

}  // namespace app
