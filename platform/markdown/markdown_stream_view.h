#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "platform/async/timer.h"
#include "platform/markdown/markdown_view.h"

namespace norv::markdown {

// Shows a streamed answer in MarkdownViews stacked one below the other, as one view would show it.
//
// Every render of a stream costs, besides the text it shows, a part that grows with its whole document: Qt
// looks all of a document's pieces over whenever a code block or a table comes, and finds each new frame's
// place among all the others. Once the finished blocks of the last view pass kSegmentLength, the text after
// them goes on in a new view, so that a render of a long answer costs what it would in a short one. Where
// one view ends the next begins at a block boundary, which reading the text before and after it apart
// leaves as reading it whole does, and the views stand as the blocks would in one (spacingBetween). A link
// reference definition may change links anywhere before it: once one comes, the whole text shows in one
// view from then on.
class MarkdownStreamView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kSegmentLength = 16 * 1024;

    // `segmentLength`: how long, in UTF-16 units, the finished blocks of the last view grow before the text
    // after them goes on in a new view.
    explicit MarkdownStreamView(QWidget* parent = nullptr, qsizetype segmentLength = kSegmentLength);
    ~MarkdownStreamView() override;

    // Called with every view made, the first one too: its look, its loaders and its links.
    void setPrepare(std::function<void(MarkdownView&)> prepare);

    // As MarkdownRenderer's, for the whole text across the views.
    void stream(const QString& piece);
    void setMarkdown(const QString& markdown);
    void flush();
    // Takes the text back to its first `length` units (MarkdownRenderer::cutBack); -1, and nothing changes,
    // when the cut would reach into finished blocks, which all views but the last hold.
    qsizetype cutBack(qsizetype length);
    bool hasPendingPieces() const;
    QString markdown() const;

    const std::vector<MarkdownView*>& views() const { return views_; }
    // The rendered documents of all views, top to bottom (MarkdownView::takeRendered); nothing while a
    // picture is still loading in one of them.
    std::optional<std::vector<MarkdownView::Rendered>> takeRendered();

    // The room between two documents of consecutive views, so that their blocks stand as in one document:
    // there the margins of two text blocks that meet overlap (the larger one stands), while a document
    // leaves out the top margin of its first block and the bottom margin of its last.
    static int spacingBetween(const QTextDocument& above, const QTextDocument& below);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // A view rendered.
    void changed();
    // The height of the views together changed.
    void heightChanged();
    void linkActivated(const QString& href);
    void codeCopyRequested(const QString& code);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MarkdownView* addView();
    // Disconnects what `view` tells this widget.
    void forget(MarkdownView* view);
    // Moves the text after the last view's finished blocks into a new view once they are long enough.
    void splitIfLong();
    // Shows the whole text in the first view alone.
    void joinAll();
    // Hands the text that moved to the last view over to it.
    void feedMoved();
    void placeViews();

    qsizetype segmentLength_;
    std::function<void(MarkdownView&)> prepare_;
    std::vector<MarkdownView*> views_;
    // The check that follows a render of the last view.
    norv::Timer check_;
    // The text that moved to the last view when it was made, with what came since, until its first render.
    QString moved_;
    norv::Timer feed_;
    // While text moves to a new view: the renders that makes show nothing new.
    bool splitting_ = false;
};

}  // namespace norv::markdown
