#include "platform/markdown/markdown_stream_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QTextDocument>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "platform/async/fake_clock.h"
#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_blocks.h"
#include "platform/markdown/markdown_renderer.h"
#include "tests/platform/markdown/sample_answers.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::markdown {
namespace {

using namespace std::chrono_literals;

constexpr int kViewsWidth = 600;

QString renderedAtOnce(const QString& text) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.setMarkdown(text);
    return documentDump(document);
}

int heightAtOnce(const QString& text) {
    QTextDocument document;
    document.setDocumentMargin(0);
    MarkdownRenderer renderer(&document);
    renderer.setMarkdown(text);
    document.setTextWidth(kViewsWidth);
    return int(std::ceil(document.size().height()));
}

// A long answer of every kind of block, one after the other.
QString answerOfEveryBlock() {
    QString text;
    for (int n = 1; text.size() < 3000; ++n) {
        text +=
            u"## %1. 주제\n\n문단 **굵게** 와 [링크](https://example.com/%1) 그리고 `코드`.\n\n"_qs.arg(n);
        text += u"1. 첫째\n2. 둘째\n   - 안쪽\n\n"_qs;
        if (n % 2 == 0) text += u"```python\nx = %1\nprint(x)\n```\n\n"_qs.arg(n);
        if (n % 3 == 0) text += u"| a | b |\n|---|--:|\n| %1 | *%1* |\n\n"_qs.arg(n);
        text += u"> 인용 %1\n\n---\n\n"_qs.arg(n);
    }
    return text;
}

// Streams `text` in pieces of up to `longest` units, a few milliseconds apart, and flushes.
void streamIntoViews(MarkdownStreamView& view, FakeClock& clock, const QString& text, unsigned seed,
                     int longest) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, longest);
    std::uniform_int_distribution<int> gap(0, 9);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype size = std::min<qsizetype>(length(random), text.size() - at);
        view.stream(text.mid(at, size));
        at += size;
        clock.advance(std::chrono::milliseconds(gap(random)));
    }
    // What waits shows with the frames that follow, and the views split after them.
    for (int frame = 0; frame < 1000 && view.hasPendingPieces(); ++frame) clock.advance(16ms);
    view.flush();
    clock.flush();
}

// What the views show, against the whole text rendered at once: the views' texts make the whole text, each
// view shows what rendering its own text gives, their blocks are the whole text's blocks, and they stand as
// tall as one document of the whole text (a unit of rounding per view aside).
void expectShowsAsOneView(const MarkdownStreamView& view, const QString& text) {
    const std::vector<MarkdownView*>& views = view.views();
    QString joined;
    std::vector<Block> blocks;
    for (const MarkdownView* one : views) {
        const QString part = one->renderer().markdown();
        joined += part;
        EXPECT_EQ(documentDump(*one->document()), renderedAtOnce(part)) << "view " << joined.size();
        for (Block& block : parseBlocks(part.toUtf8())) blocks.push_back(std::move(block));
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(view.markdown(), text);
    EXPECT_TRUE(blocks == parseBlocks(text.toUtf8()));
    EXPECT_NEAR(view.heightForWidth(kViewsWidth), heightAtOnce(text), double(views.size()));
}

class StreamedIntoViews : public ::testing::TestWithParam<test::SampleAnswer> {};

TEST_P(StreamedIntoViews, ShowWhatOneViewShows) {
    const QString text = QString::fromUtf16(GetParam().text);
    for (unsigned seed = 1; seed < 4; ++seed) {
        FakeClock clock;
        ScopedClock scoped(clock);
        // A view for every stretch of finished blocks: every boundary of the answer may start one.
        MarkdownStreamView view(nullptr, 1);
        streamIntoViews(view, clock, text, seed, 7);
        expectShowsAsOneView(view, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StreamedIntoViews, ::testing::ValuesIn(test::kSampleAnswers),
                         norv::test::CaseName());

// An answer of every kind of block, streamed into views of about 500 units each.
class LongAnswerIntoViews : public ::testing::Test {
protected:
    const QString text = answerOfEveryBlock();
    FakeClock clock;
    ScopedClock scoped{clock};
    MarkdownStreamView view{nullptr, 500};
};

TEST_F(LongAnswerIntoViews, GoOnInANewViewOnceTheFinishedBlocksAreLong) {
    streamIntoViews(view, clock, text, 5, 40);
    const std::vector<MarkdownView*>& views = view.views();
    ASSERT_GE(views.size(), 4u);
    for (size_t i = 0; i + 1 < views.size(); ++i) {
        const qsizetype length = views[i]->renderer().markdown().size();
        EXPECT_GE(length, 500) << "view " << i;
        // The view ends where its finished blocks reached the length: a block or so past it.
        EXPECT_LT(length, 700) << "view " << i;
    }
    expectShowsAsOneView(view, text);
    // Stacked in order, each below the one before.
    view.resize(kViewsWidth, view.heightForWidth(kViewsWidth));
    for (size_t i = 1; i < views.size(); ++i)
        EXPECT_GE(views[i]->geometry().top(), views[i - 1]->geometry().bottom()) << "view " << i;
    EXPECT_EQ(views.back()->geometry().bottom() + 1, view.heightForWidth(kViewsWidth));
}

// The text that moves to a new view shows there with its first render, an event of its own; what streams in
// before that goes behind it.
TEST_F(LongAnswerIntoViews, KeepTheTextInOrderWhilePiecesComeAsANewViewIsMade) {
    qsizetype at = 0;
    size_t views = 1;
    int comeBehind = 0;
    // Pieces that come the moment a view is added, as the list that shows the views lays them out.
    QObject::connect(&view, &MarkdownStreamView::heightChanged, [&] {
        if (view.views().size() == views) return;
        views = view.views().size();
        EXPECT_TRUE(view.hasPendingPieces());
        for (int piece = 0; piece < 3 && at < text.size(); ++piece, at += 5) {
            view.stream(text.mid(at, 5));
            ++comeBehind;
        }
        EXPECT_EQ(view.markdown(), text.left(std::min(at, text.size())));
    });
    while (at < text.size()) {
        const qsizetype size = std::min<qsizetype>(30, text.size() - at);
        view.stream(text.mid(at, size));
        at += size;
        clock.advance(16ms);
    }
    for (int frame = 0; frame < 1000 && view.hasPendingPieces(); ++frame) clock.advance(16ms);
    view.flush();
    clock.flush();
    ASSERT_GT(view.views().size(), 2u);
    EXPECT_GT(comeBehind, 3);
    expectShowsAsOneView(view, text);
}

TEST_F(LongAnswerIntoViews, ShowTheWholeTextInOneViewOnceADefinitionComes) {
    const QString withDefinition = text + u"See [the ref][r].\n\n[r]: https://example.com/ref\n"_qs;
    streamIntoViews(view, clock, text, 3, 40);
    ASSERT_GT(view.views().size(), 1u);
    QSignalSpy height(&view, &MarkdownStreamView::heightChanged);
    streamIntoViews(view, clock, withDefinition.mid(text.size()), 3, 40);
    ASSERT_EQ(view.views().size(), 1u);
    EXPECT_EQ(documentDump(*view.views().front()->document()), renderedAtOnce(withDefinition));
    EXPECT_GT(height.size(), 0);
}

TEST_F(LongAnswerIntoViews, CutBackOnlyWithinTheLastView) {
    streamIntoViews(view, clock, text, 9, 40);
    const size_t views = view.views().size();
    ASSERT_GT(views, 1u);
    const qsizetype lastStart = text.size() - view.views().back()->renderer().markdown().size();
    // Into a finished view: refused, and nothing changes.
    EXPECT_EQ(view.cutBack(lastStart - 10), -1);
    EXPECT_EQ(view.markdown(), text);
    EXPECT_EQ(view.views().size(), views);
    // Within the last view's open tail: the text is kept up to the cut.
    const qsizetype cut = text.size() - 3;
    EXPECT_EQ(view.cutBack(cut), cut);
    EXPECT_EQ(view.markdown(), text.left(cut));
    expectShowsAsOneView(view, text.left(cut));
}

TEST_F(LongAnswerIntoViews, HandOverEveryViewsDocumentWithItsCode) {
    streamIntoViews(view, clock, text, 2, 40);
    std::vector<QString> texts;
    std::vector<std::vector<QString>> codes;
    for (const MarkdownView* one : view.views()) {
        texts.push_back(one->renderer().markdown());
        codes.push_back(one->renderer().codeBlocks());
    }
    ASSERT_GT(texts.size(), 1u);
    std::optional<std::vector<MarkdownView::Rendered>> rendered = view.takeRendered();
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->size(), texts.size());
    int codeCount = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(documentDump(*(*rendered)[i].document), renderedAtOnce(texts[i])) << "view " << i;
        EXPECT_EQ((*rendered)[i].codes, codes[i]) << "view " << i;
        codeCount += int(codes[i].size());
    }
    // Every code block of the answer is in one of them, numbered within its view.
    EXPECT_EQ(codeCount, int(text.count(u"```"_qs) / 2));
    EXPECT_FALSE(codes.back().empty() && codes[codes.size() - 2].empty());
}

TEST_F(LongAnswerIntoViews, SetMarkdownShowsOneView) {
    streamIntoViews(view, clock, text, 4, 40);
    ASSERT_GT(view.views().size(), 1u);
    view.setMarkdown(u"# 새 답변\n\n짧은 문단.\n"_qs);
    clock.flush();
    ASSERT_EQ(view.views().size(), 1u);
    EXPECT_EQ(documentDump(*view.views().front()->document()),
              renderedAtOnce(u"# 새 답변\n\n짧은 문단.\n"_qs));
}

}  // namespace
}  // namespace norv::markdown
