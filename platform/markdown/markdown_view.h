#pragma once

#include <QString>
#include <QTextBrowser>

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
