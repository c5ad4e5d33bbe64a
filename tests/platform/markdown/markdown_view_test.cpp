#include "platform/markdown/markdown_view.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextImageFormat>
#include <memory>
#include <optional>
#include <vector>

#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_view_properties.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::markdown {
namespace {

// Where a character of the document is drawn in the view.
QPoint pointOf(MarkdownView& view, int position) {
    QTextCursor cursor(view.document());
    cursor.setPosition(position);
    const QRect before = view.cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect after = view.cursorRect(cursor);
    return QPoint((before.left() + after.left()) / 2, (before.top() + before.bottom()) / 2);
}

int positionOfImage(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) return it.fragment().position();
    return -1;
}

// A view on screen, to be clicked.
class ShownView : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    MarkdownView view;
};

TEST_F(ShownView, ClickingTheCopyIconHandsOverTheCode) {
    view.renderer().setMarkdown(u"Intro\n\n```sql\nselect 1;\n```\n"_qs);
    QSignalSpy copies(&view, &MarkdownView::codeCopyRequested);
    const int icon = positionOfImage(*view.document());
    ASSERT_GE(icon, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, icon));
    ASSERT_TRUE(test::waitUntil([&] { return copies.count() == 1; }));
    EXPECT_EQ(copies.at(0).at(0).toString(), u"select 1;");
}

// The target as the Markdown wrote it, also when a URL parser would rewrite or refuse it.
TEST_F(ShownView, ClickingALinkHandsOverItsTarget) {
    const QString targets[] = {u"https://there.example/a"_qs, u"https://there.example/%zz"_qs,
                               u"https://there.example/a%20b"_qs, u"http://[::1"_qs};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        view.renderer().setMarkdown(u"go [there](%1) now"_qs.arg(target));
        QSignalSpy links(&view, &MarkdownView::linkActivated);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, 5));
        ASSERT_TRUE(test::waitUntil([&] { return links.count() == 1; }));
        EXPECT_EQ(links.at(0).at(0).toString(), target);
    }
}

TEST(MarkdownView, GrowsWithItsContent) {
    MarkdownView view;
    view.resize(400, 10);
    view.renderer().setMarkdown(u"one line"_qs);
    const int small = view.heightForWidth(400);
    for (int i = 0; i < 10; ++i) view.renderer().append(u"\n\nanother paragraph"_qs);
    const int tall = view.heightForWidth(400);
    EXPECT_GT(tall, small * 5);
    EXPECT_EQ(view.sizeHint().height(), tall);
    EXPECT_GT(view.heightForWidth(100), tall);
}

// Quote bars stand left of quoted blocks, one per depth, also when only a part of a long view is painted.
TEST(MarkdownView, DrawsQuoteBarsBesideQuotedBlocks) {
    QString text;
    for (int i = 0; i < 40; ++i) text += u"Paragraph %1 before the quote.\n\n"_qs.arg(i);
    text += u"> Quoted once\n>\n> > quoted twice\n\nAfter the quote.\n\n> ```sh\n> echo hi\n> ```\n"_qs;
    MarkdownView view;
    view.renderer().setMarkdown(text);
    view.resize(400, view.heightForWidth(400));
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    QRectF once;
    QRectF twice;
    QRectF plain;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const int depth = block.blockFormat().intProperty(kQuoteDepthProperty);
        if (depth == 1) once = layout->blockBoundingRect(block);
        if (depth == 2) twice = layout->blockBoundingRect(block);
        if (block.text() == u"After the quote.") plain = layout->blockBoundingRect(block);
    }
    ASSERT_TRUE(once.isValid() && twice.isValid() && plain.isValid());
    const MarkdownStyle& style = view.renderer().style();
    const int firstBar = int(style.quoteBarWidth / 2);
    const int secondBar = firstBar + int(style.quoteBarWidth + 12);
    // Only the area around the quote is painted.
    const QRect area = once.united(twice).toAlignedRect().adjusted(0, -4, 0, 4);
    const QImage part = view.grab(area).toImage();
    const auto colorAt = [&](const QImage& image, QPoint point) { return QColor(image.pixel(point)); };
    EXPECT_EQ(colorAt(part, QPoint(firstBar, int(once.center().y()) - area.top())), style.quoteBarColor);
    EXPECT_EQ(colorAt(part, QPoint(firstBar, int(twice.center().y()) - area.top())), style.quoteBarColor);
    EXPECT_EQ(colorAt(part, QPoint(secondBar, int(twice.center().y()) - area.top())), style.quoteBarColor);
    EXPECT_NE(colorAt(part, QPoint(secondBar, int(once.center().y()) - area.top())), style.quoteBarColor);
    const QImage whole = view.grab().toImage();
    // A quoted code block: the bar runs beside its box, from its top to its bottom.
    const QList<QTextFrame*> frames = view.document()->rootFrame()->childFrames();
    ASSERT_EQ(frames.size(), 1);
    const QRectF box = layout->frameBoundingRect(frames[0]);
    for (const qreal y : {box.top() + 2, box.center().y(), box.bottom() - 2})
        EXPECT_EQ(colorAt(whole, QPoint(firstBar, int(y))), style.quoteBarColor) << "y " << y;
    EXPECT_NE(colorAt(whole, QPoint(firstBar, int(plain.center().y()))), style.quoteBarColor);
    EXPECT_EQ(colorAt(whole, QPoint(firstBar, int(once.center().y()))), style.quoteBarColor);
}

// A code block with a header is one box: a single border around the header and the code, with neither a
// line inside the header nor a gap between the header and the code.
TEST(MarkdownView, DrawsACodeBlockAsOneBoxUnderItsHeader) {
    MarkdownView view;
    view.renderer().setMarkdown(u"```python\nprint(1)\n```\n"_qs);
    view.resize(400, view.heightForWidth(400));
    const QImage image = view.grab().toImage();
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const QList<QTextFrame*> boxes = view.document()->rootFrame()->childFrames();
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_EQ(boxes[0]->childFrames().size(), 2);
    // Inside the margins: the border's rectangle.
    const QTextFrameFormat format = boxes[0]->frameFormat();
    const QRect box =
        layout->frameBoundingRect(boxes[0])
            .adjusted(format.leftMargin(), format.topMargin(), -format.rightMargin(), -format.bottomMargin())
            .toRect();
    const QRect header = layout->frameBoundingRect(boxes[0]->childFrames()[0]).toAlignedRect();
    const MarkdownStyle& style = view.renderer().style();
    const auto colorAt = [&image](int x, int y) { return QColor(image.pixel(x, y)); };
    // Down the middle, from the header to the code's end: the box's background colours only.
    const int middle = box.center().x();
    EXPECT_EQ(colorAt(middle, box.top()), style.codeBlockBorder);
    EXPECT_EQ(colorAt(middle, box.bottom()), style.codeBlockBorder);
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
        const QColor color = colorAt(middle, y);
        EXPECT_TRUE(color == style.codeHeaderBackground || color == style.codeBlockBackground)
            << "y " << y << " " << color.name().toStdString();
    }
    EXPECT_EQ(colorAt(middle, header.center().y()), style.codeHeaderBackground);
    EXPECT_EQ(colorAt(middle, header.bottom() + 4), style.codeBlockBackground);
    // Across the header between the label and the icon: no line.
    for (int x = header.left() + 120; x < header.right() - 40; ++x)
        EXPECT_EQ(colorAt(x, header.center().y()), style.codeHeaderBackground) << "x " << x;
    // The box's left border runs past the header and the code alike.
    const int left = box.left();
    EXPECT_EQ(colorAt(left, header.center().y()), style.codeBlockBorder);
    EXPECT_EQ(colorAt(left, box.bottom() - 4), style.codeBlockBorder);
}

class HeldImages : public ImageLoader {
public:
    ImageReply* load(const QUrl&) override {
        auto* reply = new ImageReply;
        replies.push_back(reply);
        return reply;
    }
    std::vector<QPointer<ImageReply>> replies;
};

// The view hands over the document it streamed, flushed: what a render of the whole text makes, with the
// code of its blocks; it keeps it while a picture is on its way, which only its renderer would draw.
TEST(MarkdownViewHandOver, GivesTheStreamedDocumentAsAWholeRenderMakesIt) {
    const QString text = QStringLiteral(
        "# Title\n\nA paragraph with `code` and a "
        "[link](https://example.com).\n\n```python\nprint(1)\n```\n\n"
        "![picture](https://img.example/p.png)\n\n- one\n  - two\n\nThe end of a paragraph that is still op");
    HeldImages images;
    auto view = std::make_unique<MarkdownView>();
    view->renderer().setImageLoader(&images);
    view->resize(500, 400);
    // Up to the picture rendered, the rest waiting for the next frames.
    const qsizetype split = text.indexOf(QStringLiteral("- one"));
    for (qsizetype at = 0; at < split; at += 9)
        view->renderer().stream(text.mid(at, std::min<qsizetype>(9, split - at)));
    view->renderer().flush();
    for (qsizetype at = split; at < text.size(); at += 9) view->renderer().stream(text.mid(at, 9));
    ASSERT_TRUE(view->renderer().hasPendingPieces());
    ASSERT_EQ(images.replies.size(), 1u);
    EXPECT_FALSE(view->takeRendered().has_value());

    QImage picture(QSize(40, 20), QImage::Format_ARGB32);
    picture.fill(Qt::green);
    emit images.replies[0]->finished(picture);
    QTextDocument* streamed = view->document();
    std::optional<MarkdownView::Rendered> rendered = view->takeRendered();
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->document.get(), streamed);
    EXPECT_NE(view->document(), streamed);
    EXPECT_TRUE(view->document()->isEmpty());
    EXPECT_EQ(rendered->codes, std::vector<QString>{QStringLiteral("print(1)")});

    QTextDocument whole;
    whole.setDocumentMargin(0);
    MarkdownRenderer renderer(&whole);
    HeldImages wholeImages;
    renderer.setImageLoader(&wholeImages);
    renderer.setMarkdown(text);
    ASSERT_EQ(wholeImages.replies.size(), 1u);
    emit wholeImages.replies[0]->finished(picture);
    EXPECT_EQ(documentDump(*rendered->document), documentDump(whole));

    // The document outlives the view and lays out on its own.
    view.reset();
    rendered->document->setTextWidth(300);
    whole.setTextWidth(300);
    EXPECT_EQ(rendered->document->size(), whole.size());
}

// The areas of the viewport painted since the last clear().
class PaintedAreas : public QObject {
public:
    explicit PaintedAreas(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;
};

// Painted, with the window active (its activation repaints it whole), and what was asked to repaint
// meanwhile painted: what comes to paint afterwards comes from the test's own step.
void settle(QWidget& window, PaintedAreas& areas) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(test::waitUntil([&] { return !areas.painted.isEmpty(); }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    areas.painted = QRegion();
}

QPoint centerOf(MarkdownView& view, const QTextBlock& block) {
    return view.document()->documentLayout()->blockBoundingRect(block).center().toPoint();
}

// Text added at the end repaints the block it went into, not the blocks above it; a picture whose loading
// goes on is painted again where it stands.
TEST_F(ShownView, ARenderRepaintsWhatItChangedAndAPictureWhereItStands) {
    HeldImages images;
    view.renderer().setImageLoader(&images);
    PaintedAreas areas(view.viewport());
    view.renderer().setMarkdown(u"First paragraph.\n\n![p](https://img.example/p.png)\n\nLast paragraph."_qs);
    ASSERT_NO_FATAL_FAILURE(settle(view, areas));
    view.renderer().append(u" More words."_qs);
    ASSERT_TRUE(test::waitUntil([&] { return !areas.painted.isEmpty(); }));
    EXPECT_TRUE(areas.painted.contains(centerOf(view, view.document()->lastBlock())));
    EXPECT_FALSE(areas.painted.contains(centerOf(view, view.document()->begin())));

    ASSERT_NO_FATAL_FAILURE(settle(view, areas));
    ASSERT_EQ(images.replies.size(), 1u);
    emit images.replies[0]->progress(50, 100);
    ASSERT_TRUE(test::waitUntil([&] { return !areas.painted.isEmpty(); }));
    const int image = positionOfImage(*view.document());
    ASSERT_GE(image, 0);
    EXPECT_TRUE(areas.painted.contains(pointOf(view, image)));
}

}  // namespace
}  // namespace norv::markdown
