#pragma once

#include <QString>
#include <QTextBrowser>
#include <memory>
#include <optional>
#include <vector>

#include "platform/markdown/markdown_renderer.h"

namespace norv::markdown {

// Shows rendered Markdown, as tall as its content (the list around it scrolls), with selectable text.
// A click on a code block's copy icon emits codeCopyRequested with that block's code; a click on any other
// link emits linkActivated with its target as written. Block quotes get their bar on the left.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    MarkdownRenderer& renderer() { return renderer_; }
    const MarkdownRenderer& renderer() const { return renderer_; }

    // What the view has rendered: the document, flushed, which is what a render of the whole text makes,
    // and the code of its blocks by their copy index.
    struct Rendered {
        std::unique_ptr<QTextDocument> document;
        std::vector<QString> codes;
    };
    // Hands the rendered document over, so that whoever shows the text next need not render it again. The
    // view is left with an empty document and a renderer that must not be used again: it is to be deleted.
    // Nothing while a picture is still loading, whose arrival only this view's renderer would draw.
    std::optional<Rendered> takeRendered();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void linkActivated(const QString& href);
    void codeCopyRequested(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow(const QUrl& url);

    // The target under a click, as the Markdown wrote it: the QUrl that the browser makes of it rewrites
    // escapes and loses targets it cannot parse.
    QString clickedAnchor_;

    MarkdownRenderer renderer_;
};

}  // namespace norv::markdown
