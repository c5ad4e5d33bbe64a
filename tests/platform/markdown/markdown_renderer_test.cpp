/*
 * Renders Markdown into a QTextDocument and inspects the blocks, frames, tables, images and
 * character formats that result. The fixture supplies a fresh document and renderer; a test
 * installs its link builder, image loader or style first, calls setMarkdown, then walks the
 * document. Image loading is driven by hand: the test emits progress and finished on replies it
 * kept and reads the picture back from the document's resources under the image's name. The last
 * test feeds text a character at a time and compares it with a render made in one go.
 */
#include "platform/markdown/markdown_renderer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <vector>

#include "tests/support/qt_printers.h"

namespace norv::markdown {
namespace {

// Every image of the document, in order.
std::vector<QTextImageFormat> images(const QTextDocument& document) {
    // Walking by block also passes through blocks nested in frames and table cells, which is how
    // the copy icon inside a code block's header is found.
    std::vector<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found.push_back(it.fragment().charFormat().toImageFormat());
    return found;
}

std::vector<QTextTable*> tables(const QTextDocument& document) {
    // Looks at direct children of the root frame alone, so the header table inside a code block's
    // box is not counted.
    std::vector<QTextTable*> found;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) found.push_back(table);
    return found;
}

// A document and its renderer.
class MarkdownRendering : public ::testing::Test {
protected:
    // The document must be declared before the renderer: the renderer takes its address on
    // construction and, as members are destroyed in reverse order, goes away first.
    QTextDocument document;
    MarkdownRenderer renderer{&document};
};

TEST_F(MarkdownRendering, WritesHeadingsListsAndEmphasis) {
    renderer.setMarkdown(
        u"# 제목\n\n문단 **굵게** *기울임* ~~취소~~ `코드`\n\n- 하나\n  - 둘\n\n3. 셋\n4. 넷\n"_qs);
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) lines << block.text();
    // List markers are part of the block's text, with a different bullet for the nested level, and
    // an ordered list keeps its starting number 3.
    EXPECT_EQ(lines.join(u'|'), u"제목|문단 굵게 기울임 취소 코드|• 하나|◦ 둘|3. 셋|4. 넷");
    const QTextBlock heading = document.begin();
    EXPECT_EQ(heading.charFormat().property(QTextFormat::FontPixelSize).toReal(), 24);
    EXPECT_EQ(heading.charFormat().fontWeight(), QFont::Bold);
    const QTextBlock paragraph = heading.next();
    // A cursor's charFormat() describes the character before it, hence the + 1: a word at index 6
    // is read from position 7 of the paragraph. The paragraph's own position is added because
    // cursor positions count from the start of the document.
    auto formatAt = [&](const QString& word) {
        QTextCursor cursor(&document);
        cursor.setPosition(paragraph.position() + int(paragraph.text().indexOf(word)) + 1);
        return cursor.charFormat();
    };
    EXPECT_EQ(formatAt(u"굵게"_qs).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(u"기울임"_qs).fontItalic());
    EXPECT_TRUE(formatAt(u"취소"_qs).fontStrikeOut());
    EXPECT_EQ(formatAt(u"코드"_qs).fontFamilies().toStringList(), QStringList{u"monospace"_qs});
    // The two blocks after the paragraph are the outer and the nested item; nesting shows as a
    // larger left margin.
    EXPECT_GT(paragraph.next().next().blockFormat().leftMargin(),
              paragraph.next().blockFormat().leftMargin());
}

// md4c opens an emphasis that the star in the image title ends and never reports its end.
TEST_F(MarkdownRendering, KeepsEmphasisInsideItsParagraph) {
    renderer.setMarkdown(u"*M![pi](lp \"t*g\")\n\nplain"_qs);
    const QTextBlock last = document.lastBlock();
    // Stops the test on a mismatch, because the next check reads the block's first fragment and an
    // empty block has none.
    ASSERT_EQ(last.text(), u"plain");
    EXPECT_FALSE(last.begin().fragment().charFormat().fontItalic());
}

// The text of a frame's blocks, a line each.
// The text of a frame's blocks, a line each; lines within a block end at its line separators.
QString frameText(const QTextFrame& frame) {
    // A frame iterator yields either a block or a child frame; at a child frame currentBlock() is
    // invalid, so the text of nested frames is left out.
    QStringList lines;
    for (auto it = frame.begin(); !it.atEnd(); ++it)
        if (it.currentBlock().isValid()) lines << it.currentBlock().text();
    return lines.join(u'\n').replace(QChar::LineSeparator, u'\n');
}

// A code block is a box (a frame) of its own; in one that names its language a header table with the
// language and the copy icon stands above a frame holding the code.
TEST_F(MarkdownRendering, WritesCodeBlocksWithACopyHeaderWhenTheyNameALanguage) {
    renderer.setMarkdown(u"```python\nprint(1)\nprint(2)\n```\n\n```\nplain\n```\n"_qs);
    const QList<QTextFrame*> boxes = document.rootFrame()->childFrames();
    ASSERT_EQ(boxes.size(), 2);
    for (QTextFrame* box : boxes) {
        // QTextTable derives from QTextFrame, so the cast is what tells a plain box from a table.
        EXPECT_EQ(qobject_cast<QTextTable*>(box), nullptr);
        EXPECT_EQ(box->frameFormat().background().color(), MarkdownStyle().codeBlockBackground);
        EXPECT_EQ(box->frameFormat().border(), 1);
    }
    const QList<QTextFrame*> parts = boxes[0]->childFrames();
    ASSERT_EQ(parts.size(), 2);
    const auto* header = qobject_cast<QTextTable*>(parts[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->rows(), 1);
    // Header and code frame have no border of their own; the box around them draws the single one.
    EXPECT_EQ(header->format().border(), 0);
    EXPECT_EQ(header->cellAt(0, 0).firstCursorPosition().block().text(), u"python");
    // An inline image occupies one object replacement character in the block's text.
    EXPECT_TRUE(header->cellAt(0, 1).firstCursorPosition().block().text().startsWith(
        QChar::ObjectReplacementCharacter));
    EXPECT_EQ(qobject_cast<QTextTable*>(parts[1]), nullptr);
    EXPECT_EQ(parts[1]->frameFormat().border(), 0);
    EXPECT_EQ(frameText(*parts[1]), u"print(1)\nprint(2)");
    // Without a language there is no header: the code stands directly in the box and no icon is
    // made, though the block still gets its index.
    EXPECT_TRUE(boxes[1]->childFrames().isEmpty());
    EXPECT_EQ(frameText(*boxes[1]), u"plain");
    ASSERT_EQ(renderer.codeBlockCount(), 2);
    EXPECT_EQ(renderer.codeBlock(0), u"print(1)\nprint(2)");
    EXPECT_EQ(renderer.codeBlock(1), u"plain");
    // An index past the last block gives an empty string.
    EXPECT_EQ(renderer.codeBlock(2), u"");
    const auto icons = images(document);
    ASSERT_EQ(icons.size(), 1u);
    // The icon's link carries the index of its code block, which copyIndex reads back; a link of
    // another kind gives -1.
    EXPECT_EQ(icons[0].anchorHref(), u"norv-copy:0");
    EXPECT_EQ(icons[0].toolTip(), u"복사하기");
    EXPECT_EQ(MarkdownRenderer::copyIndex(icons[0].anchorHref()), 0);
    EXPECT_EQ(MarkdownRenderer::copyIndex(u"https://x"_qs), -1);
}

// Qt keeps a block before and after every frame: empty ones must not show as blank lines around the code.
TEST_F(MarkdownRendering, LeavesNoBlankLineAroundCodeBlocks) {
    // The first text has a single code block, the second two with a blank line between them, so
    // the space before, between and after frames is covered.
    for (const char16_t* text : {u"```\ncode\n```", u"```\ncode\n```\n\n```\nmore\n```"}) {
        const QString markdown = QString::fromUtf16(text);
        renderer.setMarkdown(markdown);
        document.setTextWidth(500);
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
        ASSERT_FALSE(frames.empty());
        const qreal margin = document.documentMargin();
        const qreal spacing = MarkdownStyle().blockSpacing;
        // An empty block of normal line height above the frame would push its top beyond the
        // margin plus one block spacing.
        EXPECT_LE(layout->frameBoundingRect(frames.front()).top(), margin + spacing)
            << markdown.toStdString();
        for (qsizetype i = 1; i < frames.size(); ++i)
            EXPECT_LE(layout->frameBoundingRect(frames[i]).top(),
                      layout->frameBoundingRect(frames[i - 1]).bottom() + spacing)
                << markdown.toStdString();
        // The same holds below the last frame: the block Qt keeps there may add no height. The 0.5
        // leaves room for rounding.
        EXPECT_LE(document.size().height(), layout->frameBoundingRect(frames.back()).bottom() + margin + 0.5)
            << markdown.toStdString();
    }
}

TEST_F(MarkdownRendering, WritesTablesWithHeaderAndAlignment) {
    // One header row and two body rows make 3. The last row has one cell for two columns, so its
    // second cell must exist and be empty; "--:" aligns the second column right.
    renderer.setMarkdown(u"| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 |\n"_qs);
    const auto found = tables(document);
    ASSERT_EQ(found.size(), 1u);
    QTextTable* table = found[0];
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->format().headerRowCount(), 1);
    EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), u"2");
    EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment(), Qt::AlignRight);
    EXPECT_EQ(table->cellAt(2, 1).firstCursorPosition().block().text(), u"");
}

TEST_F(MarkdownRendering, DrawsLinksThroughTheBuilder) {
    // Records the calls, so the joined string checks their order and number as well as the
    // arguments: the link text arrives without its emphasis marks.
    QStringList seen;
    renderer.setLinkBuilder([&seen](const QString& href, const QString& text) {
        seen << href + u' ' + text;
        // A piece returned with its defaults leaves the link as text with its address as anchor,
        // as the "/x" link shows.
        LinkPiece piece;
        if (href.startsWith(u"https")) {
            piece.kind = LinkPiece::Kind::Picture;
            piece.picture = QImage(QSize(80, 24), QImage::Format_ARGB32);
            piece.toolTip = u"pill"_qs;
        }
        return piece;
    });
    renderer.setMarkdown(u"see [the **site**](https://site.example) and [local](/x)"_qs);
    EXPECT_EQ(seen.join(u'|'), u"https://site.example the site|/x local");
    const auto pictures = images(document);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].anchorHref(), u"https://site.example");
    EXPECT_EQ(pictures[0].width(), 80);
    // The picture replaces the link text with one U+FFFC, followed by one space more than the
    // source has.
    EXPECT_EQ(document.begin().text(), u"see \uFFFC  and local");
    QTextCursor cursor(&document);
    cursor.setPosition(int(document.begin().text().indexOf(u"local")) + 1);
    EXPECT_EQ(cursor.charFormat().anchorHref(), u"/x");
}

// A reply the test completes by hand.
class ManualLoader : public ImageLoader {
public:
    ImageReply* load(const QUrl& url) override {
        urls << url.toString();
        // The reply is created without a parent, and the list below holds QPointers, which turn
        // null when a reply is deleted: the loader does not own what it hands out.
        auto* reply = new ImageReply;
        replies.push_back(reply);
        return reply;
    }
    QStringList urls;
    std::vector<QPointer<ImageReply>> replies;
};

TEST_F(MarkdownRendering, LoadsImagesOnceAndShowsProgressThenThePicture) {
    ManualLoader loader;
    renderer.setImageLoader(&loader);
    MarkdownStyle style;
    style.imageWidth = 300;
    renderer.setStyle(style);
    renderer.setMarkdown(
        u"![a](https://img.example/a.png)\n\n![a again](https://img.example/a.png)\n\n![b](b.png)"_qs);
    // Three images cause two loads, since the first two share an address; a relative address
    // reaches the loader as written.
    EXPECT_EQ(loader.urls.join(u'|'), u"https://img.example/a.png|b.png");
    auto shown = images(document);
    ASSERT_EQ(shown.size(), 3u);
    // Until its picture arrives an image takes the style's width by a height of 200.
    EXPECT_EQ(QSizeF(shown[0].width(), shown[0].height()), QSizeF(300, 200));
    // The format refers to its picture by name, so progress can redraw the resource under that
    // name while the image stays in place.
    const QUrl name(shown[0].name());
    const QImage before = document.resource(QTextDocument::ImageResource, name).value<QImage>();
    emit loader.replies[0]->progress(50, 100);
    const QImage during = document.resource(QTextDocument::ImageResource, name).value<QImage>();
    EXPECT_EQ(during.size(), QSize(300, 200));
    EXPECT_NE(during, before);

    // 600 by 200 fitted to the width of 300 gives a height of 100, for both images that share the
    // address. The null image sent for the other address is a failure and leaves its box at 300 by
    // 200.
    QImage picture(QSize(600, 200), QImage::Format_ARGB32);
    picture.fill(Qt::red);
    emit loader.replies[0]->finished(picture);
    emit loader.replies[1]->finished(QImage());
    // The formats collected earlier are copies, so they have to be read from the document again to
    // see the new sizes.
    shown = images(document);
    EXPECT_EQ(QSizeF(shown[0].width(), shown[0].height()), QSizeF(300, 100));
    EXPECT_EQ(QSizeF(shown[1].width(), shown[1].height()), QSizeF(300, 100));
    EXPECT_EQ(QSizeF(shown[2].width(), shown[2].height()), QSizeF(300, 200));
    // Only the displayed size is scaled; the resource keeps the picture at its full 600 by 200.
    EXPECT_EQ(document.resource(QTextDocument::ImageResource, name).value<QImage>(), picture);

    // A tall picture is held to the maximum height.
    renderer.setMarkdown(u"![tall](tall.png)"_qs);
    // A height of 1000 is halved to the limit of 500, and the width follows from 100 to 50. The
    // loader still holds the earlier replies, so the new one is at the back.
    QImage tall(QSize(100, 1000), QImage::Format_ARGB32);
    tall.fill(Qt::blue);
    emit loader.replies.back()->finished(tall);
    shown = images(document);
    EXPECT_EQ(QSizeF(shown[0].width(), shown[0].height()), QSizeF(50, 500));
}

TEST_F(MarkdownRendering, WithoutALoaderImagesShowTheFailureBox) {
    renderer.setMarkdown(u"![x](x.png)"_qs);
    const auto shown = images(document);
    ASSERT_EQ(shown.size(), 1u);
    // With no loader nothing will report back later, so a picture must be there right after
    // setMarkdown; 560 is the width of the default style.
    EXPECT_EQ(QSizeF(shown[0].width(), shown[0].height()), QSizeF(560, 200));
    EXPECT_FALSE(
        document.resource(QTextDocument::ImageResource, QUrl(shown[0].name())).value<QImage>().isNull());
}

TEST_F(MarkdownRendering, HostileTextRendersWithoutBreakingTheDocument) {
    // U+2029 would start a new block in a QTextDocument, U+FDD0 is a noncharacter, and U+FFFC
    // stands for embedded objects, so none may get in as it is. The literal's length is known, so
    // the NUL does not end the string.
    QString text = u"a\u2029b\uFDD0c\uFFFC\r\nd\0e"_qs;
    // Long runs of opening marks that are not closed strain link, quote and emphasis parsing.
    text += QString(2000, u'[') + QString(2000, u'>') + u"\n"_qs + QString(500, u'*') + u"x"_qs;
    // Appending single characters makes the renderer pass through each prefix of the text,
    // including a carriage return without its line feed.
    for (const QChar c : text) renderer.append(QString(c));
    // The long tail may still show as plain text: it is rendered too.
    renderer.flush();
    QTextDocument whole;
    MarkdownRenderer reference{&whole};
    reference.setMarkdown(text);
    EXPECT_EQ(document.toPlainText(), whole.toPlainText());
    // The paragraph separator and the line end become spaces, the other two characters U+FFFD, so
    // the beginning stays a single block.
    EXPECT_TRUE(document.begin().text().startsWith(u"a b\uFFFDc\uFFFD d"));
}

}  // namespace
}  // namespace norv::markdown
