#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_blocks.h"
#include "platform/markdown/markdown_renderer.h"
#include "tests/platform/markdown/sample_answers.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::markdown {
namespace {

QString wholeRender(const QString& text, const LinkBuilder& builder = {}) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    if (builder) renderer.setLinkBuilder(builder);
    renderer.setMarkdown(text);
    return documentDump(document);
}

std::vector<QString> randomPieces(const QString& text, unsigned seed, int longest) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, longest);
    std::vector<QString> pieces;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype size = std::min<qsizetype>(length(random), text.size() - at);
        pieces.push_back(text.mid(at, size));
        at += size;
    }
    return pieces;
}

class StreamedAnswer : public ::testing::TestWithParam<test::SampleAnswer> {};

// After every piece the document is what rendering the text so far at once gives.
TEST_P(StreamedAnswer, MatchesTheWholeRenderAfterEveryPiece) {
    const QString text = QString::fromUtf16(GetParam().text);
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    QString sofar;
    for (const QString& piece : randomPieces(text, 1, 9)) {
        renderer.append(piece);
        sofar += piece;
        // Half of a surrogate pair waits for the other half.
        const QString complete = sofar.back().isHighSurrogate() ? sofar.chopped(1) : sofar;
        ASSERT_EQ(documentDump(document), wholeRender(complete)) << "after " << sofar.size() << " characters";
    }
    EXPECT_EQ(renderer.markdown(), text);
}

TEST_P(StreamedAnswer, MatchesTheWholeRenderForRandomSplits) {
    const QString text = QString::fromUtf16(GetParam().text);
    const QString whole = wholeRender(text);
    for (unsigned seed = 2; seed < 12; ++seed) {
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        for (const QString& piece : randomPieces(text, seed, seed % 3 == 0 ? 1 : 40)) renderer.append(piece);
        EXPECT_EQ(documentDump(document), whole) << "seed " << seed;
    }
}

// Two pieces split at every place: whatever the first piece ends in (a block, a line, a fence, a cell, half
// a word or of a surrogate pair), what it settled stays right once the rest comes.
TEST_P(StreamedAnswer, MatchesTheWholeRenderWhenSplitAnywhere) {
    const QString text = QString::fromUtf16(GetParam().text);
    const QString whole = wholeRender(text);
    for (qsizetype split = 1; split < text.size(); ++split) {
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        renderer.append(text.left(split));
        renderer.append(text.mid(split));
        ASSERT_EQ(documentDump(document), whole) << "split at " << split;
    }
}

// Pieces that arrive within one frame are rendered together at its end; the document after the last frame
// is the one-shot render.
TEST_P(StreamedAnswer, MatchesTheWholeRenderWhenCoalescedIntoFrames) {
    using namespace std::chrono_literals;
    const QString text = QString::fromUtf16(GetParam().text);
    const QString whole = wholeRender(text);
    for (unsigned seed = 1; seed < 6; ++seed) {
        FakeClock clock;
        ScopedClock scoped(clock);
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        QSignalSpy renders(&renderer, &MarkdownRenderer::changed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> gap(0, 9);
        qint64 elapsedMs = 0;
        QString sofar;
        for (const QString& piece : randomPieces(text, seed, 6)) {
            renderer.stream(piece);
            sofar += piece;
            ASSERT_EQ(renderer.markdown(), sofar);
            const int ms = gap(random);
            clock.advance(std::chrono::milliseconds(ms));
            elapsedMs += ms;
        }
        renderer.flush();
        EXPECT_FALSE(renderer.hasPendingPieces());
        EXPECT_EQ(documentDump(document), whole) << "seed " << seed;
        EXPECT_LE(renders.size(), elapsedMs / MarkdownRenderer::kFrame.count() + 2) << "seed " << seed;
    }
}

TEST_P(StreamedAnswer, MatchesTheWholeRenderWithLinksDrawnByABuilder) {
    const LinkBuilder builder = [](const QString& href, const QString& text) {
        LinkPiece piece;
        if (href.contains(u"example.com")) {
            piece.kind = LinkPiece::Kind::Picture;
            piece.picture = QImage(QSize(int(text.size()) * 7 + 20, 24), QImage::Format_ARGB32);
            piece.picture.fill(Qt::gray);
        } else if (href.startsWith(u'/')) {
            piece.kind = LinkPiece::Kind::Text;
            piece.text = text.toUpper();
        }
        return piece;
    };
    const QString text = QString::fromUtf16(GetParam().text);
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.setLinkBuilder(builder);
    for (const QString& piece : randomPieces(text, 7, 5)) renderer.append(piece);
    EXPECT_EQ(documentDump(document), wholeRender(text, builder));
}

INSTANTIATE_TEST_SUITE_P(Answers, StreamedAnswer, ::testing::ValuesIn(test::kSampleAnswers),
                         norv::test::CaseName());

// Blocks that are finished are left alone: a piece changes the document only after them.
TEST(StreamedAnswer, LeavesFinishedBlocksAlone) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    document.documentLayout();  // changes are reported to a layout only
    renderer.append(u"# Title\n\nFirst paragraph.\n\n```cpp\nint x;\n```\n\nSecond"_qs);
    const QTextBlock second = document.lastBlock();
    ASSERT_EQ(second.text(), u"Second");
    const int settledEnd = second.position();
    int lowest = document.characterCount();
    QObject::connect(&document, &QTextDocument::contentsChange,
                     [&lowest](int position, int, int) { lowest = std::min(lowest, position); });
    for (const char16_t* piece :
         {u" para", u"graph *with", u" emphasis*", u"\n\n- item", u" one\n- item two"})
        renderer.append(QString::fromUtf16(piece));
    EXPECT_GE(lowest, settledEnd);
    EXPECT_EQ(document.findBlock(settledEnd).text(), u"Second paragraph with emphasis");
    EXPECT_EQ(renderer.codeBlock(0), u"int x;");
}

// The first piece of a frame shows at once, the rest of the frame's pieces at its end, and a quiet frame
// lets the next piece show at once again.
TEST(StreamedAnswer, RendersAtMostOnceAFrame) {
    using namespace std::chrono_literals;
    FakeClock clock;
    ScopedClock scoped(clock);
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    QSignalSpy renders(&renderer, &MarkdownRenderer::changed);
    const auto shown = [&document] { return document.toPlainText(); };

    renderer.stream(u"# Title\n\nFirst"_qs);
    EXPECT_EQ(shown(), u"Title\nFirst");
    renderer.stream(u" words"_qs);
    renderer.stream(u" and more"_qs);
    EXPECT_EQ(renders.size(), 1);
    EXPECT_EQ(shown(), u"Title\nFirst");
    EXPECT_EQ(renderer.markdown(), u"# Title\n\nFirst words and more");
    EXPECT_TRUE(renderer.hasPendingPieces());
    clock.advance(MarkdownRenderer::kFrame - 1ms);
    EXPECT_EQ(renders.size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(renders.size(), 2);
    EXPECT_EQ(shown(), u"Title\nFirst words and more");

    // A frame with nothing to show ends the coalescing.
    clock.advance(MarkdownRenderer::kFrame);
    EXPECT_EQ(renders.size(), 2);
    clock.advance(MarkdownRenderer::kFrame);
    renderer.stream(u"."_qs);
    EXPECT_EQ(renders.size(), 3);
    EXPECT_EQ(shown(), u"Title\nFirst words and more.");

    // The end of the answer shows what waits without waiting for the frame.
    renderer.stream(u"\n\n- item"_qs);
    EXPECT_EQ(renders.size(), 3);
    renderer.flush();
    EXPECT_EQ(renders.size(), 4);
    EXPECT_TRUE(shown().startsWith(u"Title\nFirst words and more.\n")) << shown().toStdString();
    EXPECT_TRUE(shown().endsWith(u" item")) << shown().toStdString();
    clock.advance(MarkdownRenderer::kFrame * 3);
    EXPECT_EQ(renders.size(), 4);

    // Replacing the text drops what waited for the frame.
    renderer.stream(u" two"_qs);
    renderer.stream(u" three"_qs);
    renderer.setMarkdown(u"new"_qs);
    clock.advance(MarkdownRenderer::kFrame);
    EXPECT_EQ(shown(), u"new");
    EXPECT_FALSE(renderer.hasPendingPieces());
}

// A backlog larger than a frame takes shows over the frames that follow, each adding at most kFrameBytes
// and ending between two characters, until all of it is shown.
TEST(StreamedAnswer, ShowsABacklogOverFewFrames) {
    FakeClock clock;
    ScopedClock scoped(clock);
    QString text;
    for (int n = 1; text.toUtf8().size() < 3 * MarkdownRenderer::kFrameBytes; ++n)
        text += u"## 제목 %1\n\n한글 문단 **굵게** 이어지는 문장입니다 😀.\n\n"_qs.arg(n);
    const QByteArray utf8 = text.toUtf8();
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.stream(text);
    qsizetype shown = 0;
    int frames = 0;
    while (shown < utf8.size()) {
        ++frames;
        qsizetype end = std::min(utf8.size(), shown + MarkdownRenderer::kFrameBytes);
        while (end < utf8.size() && (quint8(utf8[end]) & 0xc0) == 0x80) --end;
        ASSERT_GT(end, shown);
        shown = end;
        ASSERT_EQ(documentDump(document), wholeRender(QString::fromUtf8(utf8.first(end))))
            << "frame " << frames;
        EXPECT_EQ(renderer.hasPendingPieces(), end < utf8.size());
        clock.advance(MarkdownRenderer::kFrame);
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(documentDump(document), wholeRender(text));
}

// While a code block stays open its renders space out as it grows, and once it is closed and settled the
// frames come at their usual pace again.
TEST(StreamedAnswer, SpacesRendersOutAsAnOpenBlockGrows) {
    FakeClock clock;
    ScopedClock scoped(clock);
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    QSignalSpy renders(&renderer, &MarkdownRenderer::changed);
    const QString line = u"    total += compute(index, \"값\"); // 누적\n"_qs;
    renderer.stream(u"Intro\n\n```cpp\n"_qs);
    EXPECT_EQ(renderer.frameInterval(), MarkdownRenderer::kFrame);
    // Lines arrive a little slower than a frame's share: all of them are shown as they come.
    std::vector<qint64> renderedAt;
    qint64 now = 0;
    QObject::connect(&renderer, &MarkdownRenderer::changed, [&] { renderedAt.push_back(now); });
    while (renderer.markdown().toUtf8().size() < 10 * MarkdownRenderer::kOpenTailBytesPerFrame) {
        for (int i = 0; i < MarkdownRenderer::kFrameBytes / line.toUtf8().size(); ++i) renderer.stream(line);
        clock.advance(MarkdownRenderer::kFrame);
        now += MarkdownRenderer::kFrame.count();
    }
    ASSERT_GE(renderedAt.size(), 4u);
    const qint64 firstGap = renderedAt[1] - renderedAt[0];
    const qint64 lastGap = renderedAt.back() - renderedAt[renderedAt.size() - 2];
    EXPECT_EQ(firstGap, MarkdownRenderer::kFrame.count());
    EXPECT_GE(lastGap, 8 * MarkdownRenderer::kFrame.count());
    // Spaced renders show more at a time: the display lags at most the frames since the last render.
    const int linesPerFrame = int(MarkdownRenderer::kFrameBytes / line.toUtf8().size());
    const qsizetype arrived = renderer.markdown().count(u'\n') - 3;
    const qsizetype shown = renderer.codeBlock(0).count(u'\n');
    EXPECT_LE(arrived - shown, (lastGap / MarkdownRenderer::kFrame.count() + 1) * linesPerFrame);

    renderer.stream(u"```\n\nAfter.\n\nDone"_qs);
    while (renderer.hasPendingPieces()) clock.advance(MarkdownRenderer::kFrame);
    EXPECT_EQ(renderer.frameInterval(), MarkdownRenderer::kFrame);
    EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
    EXPECT_EQ(renderer.codeBlockCount(), 1);
}

// The program's time as a FakeClock keeps it, and besides the time renders took: a render that costs
// processor time moves the clock and the thread's processor time as it would on a real one; one whose thread
// waited for a busy processor moves the clock alone.
class RenderCostClock final : public Clock {
public:
    explicit RenderCostClock(FakeClock& time) : time_(time) {}
    QDateTime now() const override { return time_.now().addMSecs(spentMs_ + waitedMs_); }
    std::chrono::nanoseconds threadTime() const override {
        return time_.threadTime() + std::chrono::milliseconds(spentMs_);
    }
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        return time_.schedule(delay, std::move(callback));
    }
    void cancel(TimerId id) override { time_.cancel(id); }
    void spend(std::chrono::milliseconds ms) { spentMs_ += ms.count(); }
    void wait(std::chrono::milliseconds ms) { waitedMs_ += ms.count(); }

private:
    FakeClock& time_;
    qint64 spentMs_ = 0;
    qint64 waitedMs_ = 0;
};

// Makes every render of `renderer` cost 1 ms of processor time, and 1 ms more for every 1,000 characters it
// adds to `document`, and the thread wait `waited` besides; keeps each render's cost and time.
class CostsByCharacters {
public:
    CostsByCharacters(MarkdownRenderer& renderer, const QTextDocument& document, const FakeClock& time,
                      RenderCostClock& clock, std::chrono::milliseconds waited = {}) {
        int characters = document.characterCount();
        QObject::connect(&renderer, &MarkdownRenderer::changed,
                         [this, &document, &time, &clock, waited, characters]() mutable {
                             const int added = document.characterCount() - characters;
                             characters = document.characterCount();
                             costs.push_back(1 + added / 1000);
                             renderedAt.push_back(time.now().toMSecsSinceEpoch());
                             clock.spend(std::chrono::milliseconds(costs.back()));
                             clock.wait(waited);
                         });
    }
    CostsByCharacters(const CostsByCharacters&) = delete;
    CostsByCharacters& operator=(const CostsByCharacters&) = delete;

    std::vector<qint64> costs;
    std::vector<qint64> renderedAt;
};

// Renders that cost more are spaced further apart, in whole frames, so that they take at most a
// 1/kDrawSpacing share of the time; once they are cheap again they come every frame. Time the thread waited
// for the processor during a render is no cost of it. Renders that cost more than their budget however
// little they show fall behind the text: while more than kFrameBytes, and a render's worth, waits they come
// kBacklogSpacing times their cost apart, and spaced again once they caught up.
TEST(StreamedAnswer, SpacesRendersByWhatTheyCost) {
    using namespace std::chrono_literals;
    FakeClock time;
    RenderCostClock clock(time);
    ScopedClock scoped(clock);
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    std::chrono::milliseconds cost = 5ms;
    std::chrono::milliseconds waited = 0ms;
    std::vector<qint64> renderedAt;
    QObject::connect(&renderer, &MarkdownRenderer::changed, [&] {
        renderedAt.push_back(time.now().toMSecsSinceEpoch());
        clock.spend(cost);
        clock.wait(waited);
    });
    const auto streamFor = [&](std::chrono::milliseconds span) {
        for (auto ms = 0ms; ms < span; ms += 1ms) {
            renderer.stream(u"단어 하나.\n\n"_qs);
            time.advance(1ms);
        }
    };
    const auto gaps = [&renderedAt](size_t from) {
        std::vector<qint64> out;
        for (size_t i = from + 1; i < renderedAt.size(); ++i)
            out.push_back(renderedAt[i] - renderedAt[i - 1]);
        return out;
    };
    const qint64 frame = MarkdownRenderer::kFrame.count();
    struct Case {
        std::chrono::milliseconds cost;
        std::chrono::milliseconds waited;
        qint64 frames;
        qint64 backlogFrames;  // 0: no backlog forms
    };
    // kDrawSpacing times the cost, rounded up to whole frames; kBacklogSpacing times it while a backlog
    // waits.
    for (const Case& spacing : {Case{1ms, 0ms, 2, 0}, Case{3ms, 0ms, 6, 0}, Case{1ms, 9ms, 2, 0},
                                Case{2ms, 30ms, 4, 0}, Case{5ms, 0ms, 10, 2}}) {
        cost = spacing.cost;
        waited = spacing.waited;
        const size_t from = renderedAt.size();
        streamFor(1500ms);
        // Once the last renders all cost the new cost.
        const std::vector<qint64> spaced = gaps(from + MarkdownRenderer::kCostWindow);
        ASSERT_GE(spaced.size(), 5u);
        int caughtUp = 0;
        for (const qint64 gap : spaced) {
            if (spacing.backlogFrames > 0 && gap == spacing.backlogFrames * frame) {
                EXPECT_GE(gap, MarkdownRenderer::kBacklogSpacing * cost.count());
                continue;
            }
            ++caughtUp;
            EXPECT_EQ(gap, spacing.frames * frame) << "cost " << cost.count() << " waited " << waited.count();
            EXPECT_GE(gap, MarkdownRenderer::kDrawSpacing * cost.count());
        }
        EXPECT_GT(caughtUp, 0) << "cost " << cost.count();
        if (spacing.backlogFrames > 0) {
            EXPECT_LT(caughtUp, int(spaced.size())) << "no backlog formed";
        }
    }
    renderer.flush();
    EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
}

// A backlog shows in renders sized to what the last ones cost: each costs about kRenderBudget, neither
// more, which would stall the window, nor much less, which would take more renders in all. Renders whose
// thread waited for a busy processor are sized and counted as on an idle one.
TEST(StreamedAnswer, ShowsABacklogInRendersSizedToTheirBudget) {
    using namespace std::chrono_literals;
    QString text;
    for (int n = 1; text.size() < 64 * MarkdownRenderer::kFrameBytes; ++n)
        text += u"Paragraph %1 of a long answer that arrived at once.\n\n"_qs.arg(n);
    std::vector<qint64> idleCosts;
    for (const std::chrono::milliseconds waited : {0ms, 3ms, 25ms}) {
        FakeClock time;
        RenderCostClock clock(time);
        ScopedClock scoped(clock);
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        const CostsByCharacters renders(renderer, document, time, clock, waited);
        const std::vector<qint64>& costs = renders.costs;
        const std::vector<qint64>& renderedAt = renders.renderedAt;
        renderer.stream(text);
        while (renderer.hasPendingPieces()) time.advance(1ms);
        EXPECT_EQ(documentDump(document), wholeRender(text));
        // While more than kFrameBytes waits, renders follow each other kBacklogSpacing times their cost
        // apart, not kDrawSpacing times: about a render of the budget a frame. A render of the budget shows
        // more than kFrameBytes: only the last one may come after what is left is less.
        const qint64 frame = MarkdownRenderer::kFrame.count();
        const qint64 backlogGap =
            (MarkdownRenderer::kBacklogSpacing * (MarkdownRenderer::kRenderBudget.count() + 1) + frame - 1) /
            frame * frame;
        for (size_t i = 1; i + 1 < renderedAt.size(); ++i)
            EXPECT_LE(renderedAt[i] - renderedAt[i - 1], backlogGap) << "render " << i;
        // The first render is not sized yet; once the window holds sized renders, each uses its budget but
        // the last.
        ASSERT_GE(costs.size(), size_t(MarkdownRenderer::kCostWindow) + 3);
        for (size_t i = 1; i < costs.size(); ++i)
            EXPECT_LE(costs[i], MarkdownRenderer::kRenderBudget.count() + 1) << "render " << i;
        for (size_t i = MarkdownRenderer::kCostWindow + 1; i + 1 < costs.size(); ++i)
            EXPECT_GE(costs[i], MarkdownRenderer::kRenderBudget.count() - 1) << "render " << i;
        if (waited == 0ms)
            idleCosts = costs;
        else
            EXPECT_EQ(costs, idleCosts) << "waited " << waited.count() << " ms a render";
    }
}

// Text that comes faster than renders spaced kDrawSpacing times their cost apart can show is not left
// behind: the renders catch up in budgeted steps, and the answer shows whole a few frames after its last
// piece, however long it streamed. While it streams, every render shows what its budget allows: less than
// that left over waits for the next spaced render instead of taking a smaller render of its own.
TEST(StreamedAnswer, KeepsUpWithTextThatComesFasterThanSpacedRenders) {
    using namespace std::chrono_literals;
    QString text;
    for (int n = 1; text.size() < 180'000; ++n)
        text += u"Sentence %1 of an answer that streams fast.\n\n"_qs.arg(n);
    // Characters a millisecond. At 60, spaced kDrawSpacing times a render of the budget apart, renders would
    // show about 3,000 of the 7,700 that come meanwhile; at 40, a render of the budget leaves a little more
    // than kFrameBytes of the 5,100, which one render more soon after would show in part.
    for (const qsizetype rate : {60, 40}) {
        FakeClock time;
        RenderCostClock clock(time);
        ScopedClock scoped(clock);
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        const CostsByCharacters renders(renderer, document, time, clock);
        for (qsizetype at = 0; at < text.size(); at += rate) {
            renderer.stream(text.mid(at, rate));
            time.advance(1ms);
        }
        const qint64 lastPiece = time.now().toMSecsSinceEpoch();
        int frames = 0;
        while (renderer.hasPendingPieces() && frames < 1000) {
            time.advance(MarkdownRenderer::kFrame);
            ++frames;
        }
        // What is left, less than a render shows, shows with the next spaced render, and what came meanwhile
        // in the budgeted renders that follow it.
        const int spaced = MarkdownRenderer::kDrawSpacing * (MarkdownRenderer::kRenderBudget.count() + 1) /
                               MarkdownRenderer::kFrame.count() +
                           1;
        EXPECT_LE(frames, 2 * spaced) << "rate " << rate;
        // Once the renders have grown to their budget, each shows a budget's worth until the last piece came.
        const auto full = std::find(renders.costs.begin(), renders.costs.end(),
                                    qint64(MarkdownRenderer::kRenderBudget.count()));
        int streaming = 0;
        for (auto cost = full; cost != renders.costs.end(); ++cost) {
            if (renders.renderedAt[size_t(cost - renders.costs.begin())] >= lastPiece) break;
            ++streaming;
            EXPECT_EQ(*cost, MarkdownRenderer::kRenderBudget.count())
                << "rate " << rate << ", render " << cost - renders.costs.begin();
        }
        EXPECT_GT(streaming, 20) << "rate " << rate;
        EXPECT_LE(*std::max_element(renders.costs.begin(), renders.costs.end()),
                  MarkdownRenderer::kRenderBudget.count() + 1);
        EXPECT_EQ(documentDump(document), wholeRender(text));
    }
}

// Long answers of every shape: however long the open tail grows, once flushed the streamed document is
// the one-shot render.
struct LongAnswer {
    const char* name;
    QString (*text)();
};

QString repeated(const QString& unit, qsizetype size) {
    QString text;
    for (int n = 1; text.size() < size; ++n) text += QString(unit).replace(u"%n"_qs, QString::number(n));
    return text;
}

constexpr qsizetype kLong = 6 * MarkdownRenderer::kPlainTailFrom;

const LongAnswer kLongAnswers[] = {
    {"one nested list",
     [] {
         return repeated(
             u"- 항목 %n **굵게**\n  - 안쪽 %n\n    1. 더 안쪽 [링크](https://example.com/%n)\n"_qs, kLong);
     }},
    {"one code block never closed",
     [] { return u"Intro\n\n```cpp\n"_qs + repeated(u"int x%n = %n; // 값\n"_qs, kLong); }},
    {"one code block closed",
     [] { return u"```\n"_qs + repeated(u"line %n\n"_qs, kLong) + u"```\n\nAfter the code.\n"_qs; }},
    {"one paragraph", [] { return repeated(u"문장 %n 은 *기울여* 이어지고 😀\n"_qs, kLong); }},
    {"many small blocks", [] { return repeated(u"## 제목 %n\n\n짧은 문단 **하나**.\n\n"_qs, kLong); }},
    {"tight list turned loose at its end",
     [] { return repeated(u"- item %n\n"_qs, kLong) + u"\n- last item\n\nAfter.\n"_qs; }},
    {"long paragraph then a definition",
     [] {
         return repeated(u"see [ref] and [ref] again %n\n"_qs, kLong) +
                u"\n[ref]: https://example.com/ref\n"_qs;
     }},
    {"quote with a long table",
     [] {
         return u"> | a | b |\n> |---|--:|\n"_qs + repeated(u"> | %n | *%n* |\n"_qs, kLong) + u"\nDone.\n"_qs;
     }},
};

class LongStreamedAnswer : public ::testing::TestWithParam<LongAnswer> {};

TEST_P(LongStreamedAnswer, MatchesTheWholeRenderOnceFlushed) {
    const QString text = GetParam().text();
    const QString whole = wholeRender(text);
    for (const int longest : {7, 300, 1024}) {
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        for (const QString& piece : randomPieces(text, unsigned(longest), longest)) renderer.append(piece);
        renderer.flush();
        EXPECT_FALSE(renderer.hasPendingPieces());
        EXPECT_EQ(documentDump(document), whole) << "pieces up to " << longest;
    }
}

// Streamed through frames after appended pieces left text shown as plain: the frames render it.
TEST_P(LongStreamedAnswer, MatchesTheWholeRenderWhenAppendedThenStreamed) {
    FakeClock clock;
    ScopedClock scoped(clock);
    const QString text = GetParam().text();
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    const std::vector<QString> pieces = randomPieces(text, 3, 200);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i < pieces.size() / 2)
            renderer.append(pieces[i]);
        else
            renderer.stream(pieces[i]);
    }
    while (renderer.hasPendingPieces()) clock.advance(MarkdownRenderer::kFrame);
    EXPECT_EQ(documentDump(document), wholeRender(text));
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongStreamedAnswer, ::testing::ValuesIn(kLongAnswers),
                         norv::test::CaseName());

// An open code block longer than kPlainTailFrom is read again only once what came since is half of it:
// a few readings in all, and what waits shows as plain text.
TEST(StreamedAnswer, ReadsALongOpenBlockAgainOnADoublingSchedule) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.append(u"```\n"_qs);
    int readings = 0;
    qsizetype readCode = 0;
    const QString line = u"line **not bold**\n"_qs;
    const int lines = int(32 * MarkdownRenderer::kPlainTailFrom / line.size());
    for (int i = 0; i < lines; ++i) {
        renderer.append(line);
        const qsizetype code = renderer.codeBlock(0).size();
        if (code != readCode) {
            ++readings;
            // A reading reads everything that came.
            EXPECT_FALSE(renderer.hasPendingPieces());
            readCode = code;
        } else {
            EXPECT_TRUE(renderer.hasPendingPieces());
            EXPECT_TRUE(document.toPlainText().endsWith(line.chopped(1) + u'\n'));
        }
    }
    // Every line while the block is short, then once each time it doubles (32 = 2^5).
    const int shortLines = int(MarkdownRenderer::kPlainTailFrom / line.size());
    EXPECT_LE(readings, shortLines + 6);
    EXPECT_GE(readings, shortLines);
    renderer.flush();
    EXPECT_EQ(renderer.codeBlock(0).count(u'\n'), lines - 1);
    EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
}

// A finished block is settled at once even while the open tail before it showed as plain text.
TEST(StreamedAnswer, ReadsAgainWhenALongBlockFinishes) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.append(repeated(u"word %n\n"_qs, 2 * MarkdownRenderer::kPlainTailFrom));
    renderer.append(u"more words\n"_qs);
    EXPECT_TRUE(renderer.hasPendingPieces());
    renderer.append(u"\n# Heading\n"_qs);
    EXPECT_FALSE(renderer.hasPendingPieces());
    EXPECT_TRUE(document.lastBlock().text() == u"Heading") << document.lastBlock().text().toStdString();
    EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
}

// Text shown as plain after a frame takes room: it does not inherit the empty block after the frame, which
// takes none.
TEST(StreamedAnswer, ShowsPlainTextAfterAFrameWithItsOwnHeight) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.append(u"```\n"_qs + repeated(u"line %n\n"_qs, 2 * MarkdownRenderer::kPlainTailFrom));
    renderer.append(u"more\n"_qs);
    ASSERT_TRUE(renderer.hasPendingPieces());
    EXPECT_TRUE(document.lastBlock().previous().text() == u"more");
    EXPECT_NE(document.lastBlock().previous().blockFormat().lineHeightType(),
              int(QTextBlockFormat::FixedHeight));
    renderer.flush();
    EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
}

// A piece that only adds text to the last paragraph inserts that text and removes nothing.
TEST(StreamedAnswer, AppendsPlainTextWithoutRewriting) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    document.documentLayout();
    renderer.append(u"Some words"_qs);
    int removed = 0;
    int added = 0;
    QObject::connect(&document, &QTextDocument::contentsChange, [&](int, int charsRemoved, int charsAdded) {
        removed += charsRemoved;
        added += charsAdded;
    });
    renderer.append(u" and more words"_qs);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(added, 15);
}

// A streamed end that is withdrawn: the text is cut back to what comes before it and goes on from there. The
// document is what a render of the text as it ends up makes, whether the withdrawn end had been rendered,
// shown as plain text or was still waiting.
struct CutCase {
    const char* name;
    const char16_t* kept;
    const char16_t* withdrawn;
    const char16_t* next;
    // The length the renderer keeps beyond `kept`: the white space before its finished blocks.
    qsizetype keptSpace;
};

class WithdrawnEnd : public ::testing::TestWithParam<CutCase> {};

TEST_P(WithdrawnEnd, LeavesTheDocumentOfTheTextThatStays) {
    const CutCase& c = GetParam();
    const QString kept = QString::fromUtf16(c.kept);
    const QString withdrawn = QString::fromUtf16(c.withdrawn);
    const QString next = QString::fromUtf16(c.next);
    for (const int mode : {0, 1, 2}) {  // rendered at once, through frames, by a later frame
        SCOPED_TRACE(mode);
        FakeClock clock;
        ScopedClock scoped(clock);
        QTextDocument document;
        MarkdownRenderer renderer(&document);
        for (const QString& piece : randomPieces(kept + withdrawn, 3, 7)) {
            if (mode == 0) {
                renderer.append(piece);
            } else {
                renderer.stream(piece);
                if (mode == 1) clock.advance(MarkdownRenderer::kFrame);
            }
        }
        // The white space is kept once the blocks before it are finished; what only waited goes.
        const qsizetype length = renderer.cutBack(kept.size());
        if (mode == 0) {
            EXPECT_EQ(length, kept.size() + c.keptSpace);
        }
        ASSERT_TRUE(length == kept.size() || length == kept.size() + c.keptSpace) << length;
        EXPECT_EQ(renderer.markdown(), (kept + withdrawn).left(length));
        renderer.stream(next);
        renderer.flush();
        EXPECT_EQ(documentDump(document), wholeRender(renderer.markdown()));
        EXPECT_EQ(documentDump(document), wholeRender(kept + next));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithdrawnEnd,
    ::testing::Values(
        CutCase{"an open code block after a paragraph", u"# Title\n\nSome words.\n\n",
                u"```json\n{\"action\": \"create_cell\"", u"More words.", 0},
        CutCase{"an open block cut with the blank line before it", u"# Title\n\nSome words.",
                u"\n\n```json\n{\"action\": 1", u"\n\nMore words.", 2},
        CutCase{"the end of an open paragraph", u"- one\n- two\n\nSome", u" words that go", u" more", 0},
        CutCase{"inside a table", u"| a | b |\n|---|---|\n| 1 |", u" 2 |\n| 3 | 4 |", u" 9 |", 0},
        // A block without text in the place Qt keeps after a frame: its format goes with it.
        CutCase{"a rule after a code block", u"```\ncode\n```\n\n", u"---", u"", 0},
        CutCase{"an empty heading after a table", u"| a |\n|---|\n| 1 |\n\n", u"###", u"", 0}),
    norv::test::CaseName());

TEST(WithdrawnEnd, ThatReachesIntoFinishedBlocksChangesNothing) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    const QString text = u"First paragraph.\n\nSecond paragraph.\n\nThird"_qs;
    renderer.append(text);
    const QString before = documentDump(document);
    EXPECT_EQ(renderer.cutBack(5), -1);
    EXPECT_EQ(renderer.markdown(), text);
    EXPECT_EQ(documentDump(document), before);
    EXPECT_EQ(renderer.cutBack(text.size() + 3), text.size());
}

// A streamed answer is read up to where it has arrived, as a view of the longer text: what stands past the
// view's end (here the rest of a link) is not read with it, whatever it holds.
TEST(StreamedAnswer, ReadsAViewOfALongerTextAsThatTextAlone) {
    const QByteArray shown =
        QStringLiteral("참고 자료와 예시를 정리했습니다. [출처](https://example.com/78").toUtf8();
    for (const QByteArray& rest :
         {QByteArray(")"), QByteArray(") 그리고 다음 문장."), QByteArray("9)\n\n끝.")}) {
        SCOPED_TRACE(rest.toStdString());
        const QByteArray whole = shown + rest;
        const std::vector<Block> alone = parseBlocks(shown);
        const std::vector<Block> asView = parseBlocks(QByteArrayView(whole).first(shown.size()));
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), asView.begin(), asView.end()));
    }
}

// A long code block is written some lines a text block, so that a line streamed into it leaves the blocks
// above alone: the same blocks whether it came whole or a line at a time, and what they show is the code.
TEST(StreamedAnswer, WritesALongCodeBlockSomeLinesATextBlock) {
    QString code;
    for (int line = 1; line <= 40; ++line) code += u"total += step(%1)\n"_qs.arg(line);
    const QString text = u"```python\n"_qs + code + u"```\n"_qs;
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        renderer.append(line + u'\n');
        ASSERT_EQ(documentDump(document), wholeRender(renderer.markdown())) << renderer.markdown().size();
    }
    ASSERT_EQ(renderer.codeBlockCount(), 1);
    EXPECT_EQ(renderer.codeBlock(0) + u'\n', code);
    QTextFrame* box = document.rootFrame()->childFrames().value(0);
    ASSERT_TRUE(box);
    QTextFrame* held = box->childFrames().value(1);
    ASSERT_TRUE(held && !qobject_cast<QTextTable*>(held));
    QStringList blocks;
    for (auto it = held->begin(); !it.atEnd(); ++it) blocks << it.currentBlock().text();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks.join(u'\n').replace(QChar::LineSeparator, u'\n') + u'\n', code);
    EXPECT_EQ(blocks[0].count(QChar::LineSeparator), 15);
    EXPECT_EQ(blocks[2].count(QChar::LineSeparator), 7);
}

}  // namespace
}  // namespace norv::markdown
