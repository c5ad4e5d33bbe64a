// Times answer rendering and page extraction. A 100 KB Markdown answer, and one 100 KB code block, are
// rendered once whole, then streamed into the views a chat shows it in, in 5,000 pieces, arriving at once and
// over 3 s: the GUI thread's busy time and its longest event, beside their targets (busy at most twice the
// whole render, no event over 8 ms), with what the busy time went to (renders and their average cost, the
// other events), the longest event's wall time beside its thread time, and when the whole answer showed. Each
// run is held on the processor it started on and judged against the whole renders just before and after it
// there; beside that, against the best whole render of all runs. Each event is timed less what reading the
// clock adds to it, measured beforehand. For comparison, the same pieces rendered each as it comes, without
// waiting for a frame. Then a 2 MB page is parsed, cleaned of the 39 unwanted selectors, searched for its
// main content, flattened and written as Markdown, on a worker thread, while the GUI thread's longest stall
// is measured.
//
// Answers of 4 MB in one long block each (a nested list, a code block, a paragraph) and in many small
// blocks, appended in 1 KB pieces: streamed against whole, target at most twice.
//
// A page of 1, 4 and 16 MB whose text sits in many pieces below the parser's depth cut is parsed: time and
// peak memory.
//
// First, how fast each processor it may run on renders the whole answer.
//
//   html_markdown_bench [--pieces N] [--runs N] [--only processors|extract|stream|append|long|deep]
//                       [--deep-max-mb N]

#include <sched.h>
#include <time.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "bench/peak_memory.h"
#include "platform/async/background.h"
#include "platform/html/document.h"
#include "platform/html/html_to_markdown.h"
#include "platform/html/selector.h"
#include "platform/html/text_extraction.h"
#include "platform/markdown/markdown_renderer.h"
#include "platform/markdown/markdown_stream_view.h"
#include "platform/markdown/markdown_view.h"

namespace {

using namespace norv;

// CPU time of the calling thread in milliseconds: unlike the wall clock, it leaves out the time other
// programs of a busy machine take the processor away.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wallMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Holds the calling thread on the processor it runs on, for as long as it lives. The processors of a
// virtual machine need not be equally fast: here some ran cache-bound work 1.3-1.5x slower than others for
// as long as they were watched, while plain arithmetic ran equally fast on all (the host's caches are shared
// with others). A streamed answer and the whole render it is held to are each timed on the same one.
class HeldOnProcessor {
public:
    HeldOnProcessor() {
        held_ = sched_getaffinity(0, sizeof(before_), &before_) == 0;
        cpu_ = sched_getcpu();
        if (!held_ || cpu_ < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        held_ = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~HeldOnProcessor() {
        if (held_) sched_setaffinity(0, sizeof(before_), &before_);
    }
    HeldOnProcessor(const HeldOnProcessor&) = delete;
    HeldOnProcessor& operator=(const HeldOnProcessor&) = delete;

    // The processor held, -1 when the thread could not be held.
    int cpu() const { return held_ ? cpu_ : -1; }

private:
    cpu_set_t before_;
    int cpu_ = -1;
    bool held_ = false;
};

// Times the events the GUI thread handles while `measuring`, in thread time: their sum and the longest one.
// Events in which the renderer drew (`draws` grew) are counted apart, and the longest event's wall time is
// kept beside its thread time: the difference is time the thread was off the processor.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const int drawsBefore = draws;
        const double wallStart = wallMs();
        const double start = threadMs();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = std::max(0.0, threadMs() - start - clockReadMs);
        const double wall = wallMs() - wallStart;
        --depth_;
        busyMs += ms;
        if (ms > longestMs) {
            longestMs = ms;
            longestWallMs = wall;
            longestDrew = draws != drawsBefore;
        }
        if (draws != drawsBefore) {
            ++drawEvents;
            drawBusyMs += ms;
        }
        ++events;
        if (ms > 8) ++over8;
        return handled;
    }

    // Reading the thread's clock is a system call on some machines, and part of it falls inside what each
    // event is timed: what two readings in a row measure is taken off every event, so that thousands of
    // small events are not counted the cost of timing them.
    void calibrate() {
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            double sum = 0;
            for (int i = 0; i < 2000; ++i) {
                const double start = threadMs();
                sum += threadMs() - start;
            }
            best = std::min(best, sum / 2000);
        }
        clockReadMs = best;
    }

    void reset() {
        busyMs = longestMs = longestWallMs = drawBusyMs = 0;
        over8 = events = draws = drawEvents = 0;
        longestDrew = false;
    }

    bool measuring = false;
    double clockReadMs = 0;
    double busyMs = 0;
    double longestMs = 0;
    double longestWallMs = 0;
    bool longestDrew = false;
    int draws = 0;  // renders of the stream so far
    int drawEvents = 0;
    double drawBusyMs = 0;
    int over8 = 0;
    int events = 0;

private:
    int depth_ = 0;
};

QString makePage(qsizetype bytes) {
    std::mt19937 random(7);
    QString page =
        u"<!doctype html><html><head><title>긴 페이지</title><meta property=\"og:title\" content=\"긴 페이지 "
        u"제목\">"
        u"<style>body{margin:0}</style><script>var x = 1;</script></head><body>"
        u"<header class=\"header\"><nav class=\"nav\"><ul><li><a "
        u"href=\"/a\">메뉴</a></li></ul></nav></header>"
        u"<main><article class=\"post-content\">"_qs;
    int section = 0;
    // Hangul takes three bytes in UTF-8, the markup one: a third of the characters is a safe step to
    // re-measure.
    qsizetype measured = 0;
    while (measured < bytes) {
        page += u"<h2>섹션 %1</h2>"_qs.arg(++section);
        for (int p = 0; p < 6; ++p) {
            page += u"<p>"_qs;
            for (int w = 0; w < 40; ++w)
                page += (random() % 7 == 0 ? u"<b>중요한</b> "_qs : u"문장의 단어 "_qs);
            page += u"<a href=\"https://example.com/%1\">링크</a>.</p>"_qs.arg(random());
        }
        page +=
            u"<ul><li>항목 하나</li><li>항목 <i>둘</i></li></ul>"
            u"<table><tr><th>이름</th><th>값</th></tr><tr><td>a</td><td><table><tr><td>안쪽</td></tr></"
            u"table></td></tr></table>"
            u"<pre><code class=\"language-js\">let x = 1;\nconsole.log(x);</code></pre>"
            u"<div class=\"advertisement\">광고</div><div class=\"share\">공유</div><script>track()</script>"_qs;
        if (section % 50 == 0) measured = page.toUtf8().size();
    }
    page += u"</article></main><footer class=\"footer\">바닥글</footer></body></html>"_qs;
    return page;
}

// A page whose text sits below the parser's depth cut in many small pieces, each in an element of its own.
QByteArray makeDeepPage(qsizetype bytes) {
    QByteArray page = "<!doctype html><html><body>";
    for (int i = 0; i < 400; ++i) page += "<div>";
    while (page.size() < bytes) page += "word <b>bold</b> ";
    return page + "</body></html>";
}

struct Extracted {
    QString title;
    QString text;
    QString markdown;
    bool offGuiThread = false;
    double parseMs = 0, removeMs = 0, textMs = 0, markdownMs = 0;
};

// The steps page extraction takes, with the library's pieces.
Extracted extract(const QByteArray& body, QThread* guiThread) {
    Extracted out;
    out.offGuiThread = QThread::currentThread() != guiThread;
    QElapsedTimer timer;
    timer.start();
    html::Document document = html::Document::parseUtf8(body);
    out.parseMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const QStringList unwanted{
        "script",  "style",       "noscript",    "iframe",      "embed",          "object",    ".nav",
        "header",  "footer",      "aside",       "form",        "button",         ".nav",      ".header",
        ".footer", ".sidebar",    ".menu",       ".navigation", ".advertisement", ".ads",      ".ad",
        ".banner", ".popup",      ".modal",      ".social",     ".share",         ".comment",  ".comments",
        ".rating", ".breadcrumb", ".pagination", ".tag",        ".tags",          ".category", ".author",
        ".date",   ".meta",       ".metadata",   ".widget"};
    for (const QString& selector : unwanted)
        html::removeMatching(*document.root(), html::Selector::parse(selector));
    out.removeMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    if (const html::Node* h1 = html::Selector::parse(u"h1, title").selectFirst(*document.root()))
        out.title = h1->textContent().trimmed();
    const html::Selector content = html::Selector::parse(
        u"article, main, .content, .main-content, .post-content, .entry-content, .article-content, "
        u".blog-content, "
        u".page-content, #content, #main-content, #post-content, .post-body, .article-body");
    const html::Node* best = nullptr;
    for (const html::Node* node : content.selectAll(*document.root())) {
        const QString text = html::elementText(*node);
        if (text.size() > out.text.size()) {
            out.text = text;
            best = node;
        }
    }
    out.textMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    if (best) {
        auto copy = best->clone();
        html::flattenNestedTables(*copy);
        out.markdown = html::HtmlToMarkdown().convert(*copy);
    }
    out.markdownMs = double(timer.nsecsElapsed()) / 1e6;
    return out;
}

QString makeAnswer(qsizetype size) {
    std::mt19937 random(11);
    QString text;
    int n = 0;
    while (text.size() < size) {
        ++n;
        text += u"## %1. 주제 %1\n\n"_qs.arg(n);
        text +=
            u"이 문단은 **중요한** 설명과 *강조*, `인라인 코드`, 그리고 [출처](https://example.com/%1) 를 "
            u"담고 "
            u"있습니다. 답변은 여러 문장으로 이어지며 한국어와 English words 가 섞여 있습니다.\n\n"_qs.arg(n);
        text +=
            u"1. 첫째 항목 설명\n2. 둘째 항목 **굵게**\n3. 셋째 항목\n   - 안쪽 항목\n   - 또 하나\n\n"_qs;
        if (n % 3 == 0)
            text +=
                u"```python\ndef step_%1(x):\n    total = 0\n    for i in range(x):\n        total += i\n"
                u"    return total\n```\n\n"_qs.arg(n);
        if (n % 4 == 0)
            text += u"| 항목 | 값 | 설명 |\n|---|---:|---|\n| a | %1 | 첫 행 |\n| b | %2 | 둘째 행 |\n\n"_qs
                        .arg(n)
                        .arg(random() % 100);
        text += u"> 인용: 참고할 만한 내용입니다.\n\n"_qs;
    }
    return text;
}

struct StreamResult {
    double wholeMs = 0;
    double wholeThreadMs = 0;
    double streamedMs = 0;
    double longestPieceMs = 0;
    double piecesOver8 = 0;
    double events = 0;
    double longestWallMs = 0;
    bool longestDrew = false;
    double draws = 0;
    double drawBusyMs = 0;
    // Wall time from the first piece until the whole answer showed.
    double shownAfterMs = 0;
};

// The answer rendered at once in a view of a chat's width and laid out: the measure streaming is held to.
StreamResult renderWhole(const QString& answer) {
    StreamResult result;
    markdown::MarkdownView view;
    view.resize(760, 600);
    QElapsedTimer timer;
    timer.start();
    const double threadStart = threadMs();
    view.renderer().setMarkdown(answer);
    (void)view.heightForWidth(760);
    result.wholeMs = double(timer.nsecsElapsed()) / 1e6;
    result.wholeThreadMs = threadMs() - threadStart;
    return result;
}

// In a view of a chat's width, laid out as it would be shown.
// `layoutEachPiece`: lay the view out after every piece, as a view painted once per piece would (the worst
// case: a view paints at most once a frame); otherwise once at the end.
StreamResult renderAnswer(const QString& answer, int pieces, bool layoutEachPiece) {
    StreamResult result = renderWhole(answer);
    markdown::MarkdownView view;
    view.resize(760, 600);
    const qsizetype step = std::max<qsizetype>(1, answer.size() / pieces);
    QElapsedTimer total;
    total.start();
    for (qsizetype at = 0; at < answer.size(); at += step) {
        QElapsedTimer piece;
        piece.start();
        view.renderer().append(answer.mid(at, step));
        if (layoutEachPiece) (void)view.heightForWidth(760);
        const double ms = double(piece.nsecsElapsed()) / 1e6;
        result.longestPieceMs = std::max(result.longestPieceMs, ms);
        if (ms > 8) ++result.piecesOver8;
    }
    view.renderer().flush();
    (void)view.heightForWidth(760);
    result.streamedMs = double(total.nsecsElapsed()) / 1e6;
    return result;
}

// Answers of about `size` characters, one block of each shape that can stay open, and many small blocks.
std::vector<std::pair<const char*, QString>> longAnswers(qsizetype size) {
    QString list;
    for (int n = 1; list.size() < size; ++n)
        list +=
            u"- 항목 %1: **굵은** 설명과 `코드`\n  - 안쪽 항목 %1\n    1. 더 안쪽 [링크](https://example.com/%1)\n"_qs
                .arg(n);
    QString code = u"```cpp\n"_qs;
    while (code.size() < size) code += u"    total += compute(index, \"값\"); // 누적\n"_qs;
    QString paragraph;
    for (int n = 1; paragraph.size() < size; ++n) paragraph += u"문장 %1 은 **굵게** 이어지고\n"_qs.arg(n);
    QString blocks;
    for (int n = 1; blocks.size() < size; ++n)
        blocks += u"## 제목 %1\n\n짧은 문단 *강조* 하나.\n\n"_qs.arg(n);
    return {{"one nested list", list},
            {"one code block", code},
            {"one paragraph", paragraph},
            {"many small blocks", blocks}};
}

// The views a chat shows a streamed answer in (MarkdownStreamView): the pieces come through the event loop,
// all as fast as it takes them (`spreadMs` 0) or evenly over `spreadMs`; the renderer draws at most once a
// frame, and the views are laid out after every drawing, as their list lays them out to paint them. Busy time
// is the time the GUI thread spent handling events from the first piece until the whole answer is shown.
StreamResult streamThroughFrames(TimedApplication& app, const QString& answer, int pieces, int spreadMs) {
    StreamResult result = renderWhole(answer);
    markdown::MarkdownStreamView view;
    view.resize(760, 600);
    QObject::connect(&view, &markdown::MarkdownStreamView::changed, &view, [&view, &app] {
        ++app.draws;
        (void)view.heightForWidth(760);
    });
    const qsizetype step = std::max<qsizetype>(1, answer.size() / pieces);
    const qsizetype count = (answer.size() + step - 1) / step;
    QEventLoop loop;
    QElapsedTimer since;
    qsizetype next = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // Every piece due by now, or one piece a turn when they all arrive at once.
        const qsizetype due =
            spreadMs == 0 ? next + 1 : std::min(count, qsizetype(since.elapsed() * count / spreadMs) + 1);
        for (; next < due && next < count; ++next) view.stream(answer.mid(next * step, step));
        if (next < count) return;
        feed.stop();
        // The last pieces show with the frames that follow.
        if (!view.hasPendingPieces()) loop.quit();
    });
    QObject::connect(&view, &markdown::MarkdownStreamView::changed, &loop, [&] {
        if (next == count && !view.hasPendingPieces()) loop.quit();
    });
    app.reset();
    app.measuring = true;
    since.start();
    feed.start(spreadMs == 0 ? 0 : 1);
    loop.exec();
    app.measuring = false;
    if (view.markdown() != answer || view.hasPendingPieces()) {
        std::fprintf(stderr, "the streamed views do not hold the whole answer\n");
        std::exit(1);
    }
    result.shownAfterMs = double(since.nsecsElapsed()) / 1e6;
    result.streamedMs = app.busyMs;
    result.longestPieceMs = app.longestMs;
    result.piecesOver8 = app.over8;
    result.events = app.events;
    result.longestWallMs = app.longestWallMs;
    result.longestDrew = app.longestDrew;
    result.draws = app.drawEvents;
    result.drawBusyMs = app.drawBusyMs;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"pieces", "Pieces of the streamed answer.", "N", "5000"});
    parser.addOption({"runs", "Runs of each measure.", "N", "5"});
    parser.addOption(
        {"only", "Only this measure: processors, extract, append, stream, long or deep.", "NAME"});
    parser.addOption({"deep-max-mb", "Largest deep page, in MB (1, 4 or 16).", "N", "16"});
    parser.process(app);
    const QString only = parser.value("only");
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    const int pieces = parser.value("pieces").toInt();
    const int runs = std::max(1, parser.value("runs").toInt());

    const QString answer = makeAnswer(100 * 1024);
    // The worst case for the open tail: one code block of 100 KB, re-read whole for every piece.
    QString code = u"```cpp\n"_qs;
    while (code.size() < 100 * 1024) code += u"    total += compute(index, \"값\"); // 누적\n"_qs;
    const std::pair<const char*, QString> texts[] = {{"answer", answer}, {"one code block", code}};
    // How fast each processor this may run on renders the whole answer: on a virtual machine they can differ.
    if (wanted("processors")) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof(allowed), &allowed);
        std::printf("one render of the whole answer, best of 3, thread time, on each processor:");
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (sched_setaffinity(0, sizeof(one), &one) != 0) continue;
            double best = 1e12;
            for (int round = 0; round < 3; ++round) best = std::min(best, renderWhole(answer).wholeThreadMs);
            std::printf(" %d: %.1f ms;", cpu, best);
            std::fflush(stdout);
        }
        sched_setaffinity(0, sizeof(allowed), &allowed);
        std::printf("\n");
    }
    // The measure the targets hold: the view as a chat streams into it. Each run is held on one processor
    // with the whole renders just before and after it, and its busy time is judged against the faster of
    // them: the best, the median and the worst run. The longest event is the longest of all runs. Beside
    // it, the runs against the best whole render of all runs, wherever each ran.
    if (wanted("stream")) {
        app.calibrate();
        std::printf("events timed in thread time, less %.2f us each: what reading the clock adds\n",
                    app.clockReadMs * 1e3);
    }
    if (wanted("stream"))
        for (const auto& [name, text] : texts) {
            for (const int spreadMs : {0, 3000}) {
                std::vector<double> busy;
                std::vector<double> wholes;
                std::vector<double> paired;
                std::vector<double> shownAfter;
                QStringList processors;
                double longest = 0;
                double longestWall = 0;
                bool longestDrew = false;
                double over8 = 0;
                double events = 0;
                double draws = 0;
                double drawBusy = 0;
                for (int run = 0; run < runs; ++run) {
                    const HeldOnProcessor held;
                    processors << QString::number(held.cpu());
                    const StreamResult result = streamThroughFrames(app, text, pieces, spreadMs);
                    busy.push_back(result.streamedMs);
                    wholes.push_back(result.wholeThreadMs);
                    // The machine's speed drifts over seconds: each run is held to the whole renders just
                    // before and just after it on its processor, the faster of the two.
                    const double after = renderWhole(text).wholeThreadMs;
                    paired.push_back(result.streamedMs / std::min(result.wholeThreadMs, after));
                    shownAfter.push_back(result.shownAfterMs);
                    if (result.longestPieceMs > longest) {
                        longest = result.longestPieceMs;
                        longestWall = result.longestWallMs;
                        longestDrew = result.longestDrew;
                    }
                    over8 += result.piecesOver8;
                    events += result.events;
                    draws += result.draws;
                    drawBusy += result.drawBusyMs;
                }
                std::sort(busy.begin(), busy.end());
                std::sort(wholes.begin(), wholes.end());
                std::sort(paired.begin(), paired.end());
                std::sort(shownAfter.begin(), shownAfter.end());
                const size_t middle = size_t(runs) / 2;
                const QString arriving =
                    spreadMs == 0 ? u"arriving at once"_qs : u"arriving over %1 s"_qs.arg(spreadMs / 1000.0);
                std::printf(
                    "%s, %lld chars in %d pieces, %s, as the view streams it (laid out after every drawing), "
                    "thread time: one render of the whole %.1f ms best, %.1f ms median; busy while streaming "
                    "%.1f ms best, %.1f ms median; each run against its own whole renders (before and after "
                    "it, on its processor): %.2fx best, %.2fx median, %.2fx worst (target <= 2x); longest "
                    "event of all runs %.2f ms (target <= 8 ms), events over 8 ms: %.0f of %.0f\n",
                    name, qlonglong(text.size()), pieces, qPrintable(arriving), wholes.front(),
                    wholes[middle], busy.front(), busy[middle], paired.front(), paired[middle], paired.back(),
                    longest, over8, events);
                // What the busy time went to: the renders (with the view's layout after each) and the rest
                // (taking the pieces in); the longest event's wall time beside its thread time.
                std::printf(
                    "  of it: %.0f renders a run, %.2f ms each on average; other events %.1f ms a run; the "
                    "longest event %s, %.2f ms thread time in %.2f ms wall time\n",
                    draws / runs, draws > 0 ? drawBusy / draws : 0.0,
                    (std::accumulate(busy.begin(), busy.end(), 0.0) - drawBusy) / runs,
                    longestDrew ? "a render" : "no render", longest, longestWall);
                std::printf(
                    "  the runs on processors %s; against the best whole render of all runs: %.2fx best, "
                    "%.2fx median; the whole answer shown %.0f ms after the first piece (median; the last "
                    "piece came at %d ms)\n",
                    qPrintable(processors.join(u' ')), busy.front() / wholes.front(),
                    busy[middle] / wholes.front(), shownAfter[middle], spreadMs);
            }
        }
    // For comparison: every piece rendered the moment it comes, without waiting for a frame.
    if (wanted("append"))
        for (const auto& [name, text] : texts) {
            for (const bool layoutEachPiece : {false, true}) {
                StreamResult best;
                best.streamedMs = 1e12;
                for (int run = 0; run < runs; ++run) {
                    const StreamResult result = renderAnswer(text, pieces, layoutEachPiece);
                    if (result.streamedMs < best.streamedMs) best = result;
                }
                std::printf(
                    "for comparison, %s rendered at every piece, %s: whole %.1f ms, streamed %.1f ms "
                    "(%.2fx), longest piece %.2f ms\n",
                    name, layoutEachPiece ? "laid out after every piece" : "laid out at the end",
                    best.wholeMs, best.streamedMs, best.streamedMs / best.wholeMs, best.longestPieceMs);
            }
        }
    // One block open for 4 MB costs reading it again as it grows: at most twice the whole render in all.
    if (wanted("long"))
        for (const auto& [name, text] : longAnswers(4 * 1024 * 1024)) {
            StreamResult best;
            best.streamedMs = 1e12;
            for (int run = 0; run < runs; ++run) {
                const StreamResult result = renderAnswer(text, int(text.size() / 1024), false);
                if (result.streamedMs < best.streamedMs) best = result;
            }
            std::printf(
                "%s, %lld chars, appended in 1 KB pieces, laid out at the end: whole %.1f ms, streamed %.1f "
                "ms "
                "(%.2fx, target <= 2x), longest piece %.2f ms\n",
                name, qlonglong(text.size()), best.wholeMs, best.streamedMs, best.streamedMs / best.wholeMs,
                best.longestPieceMs);
        }
    // Parsing is linear in the page also when its text sits below the depth cut in many pieces.
    if (wanted("deep"))
        for (const qsizetype megabytes : {1, 4, 16}) {
            if (megabytes > parser.value("deep-max-mb").toInt()) break;
            const QByteArray deep = makeDeepPage(megabytes * 1024 * 1024);
            const double started = threadMs();
            const html::Document document = html::Document::parseUtf8(deep);
            std::printf(
                "parse %lld MB page, text below the depth cut in %lld pieces: %.0f ms thread time, peak "
                "memory so far %.0f MB (body text %lld chars)\n",
                qlonglong(megabytes), qlonglong(deep.count("<b>") * 2), threadMs() - started,
                peakRssKb() / 1024.0, qlonglong(document.body()->textContent().size()));
        }
    // Last: run first, the page's extraction slowed the renders measured after it.
    const QByteArray page = wanted("extract") ? makePage(2 * 1024 * 1024).toUtf8() : QByteArray();
    for (int run = 0; run < runs && !page.isEmpty(); ++run) {
        // The GUI thread keeps ticking while the page is worked on elsewhere.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double longestStall = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        tick.start(5);
        QElapsedTimer timer;
        timer.start();
        QThread* gui = QThread::currentThread();
        const Extracted extracted =
            QCoro::waitFor(runInBackground([&page, gui] { return extract(page, gui); }));
        const double totalMs = double(timer.nsecsElapsed()) / 1e6;
        std::printf(
            "extract %.1f MB page: %.0f ms (parse %.0f, remove %.0f, text %.0f, markdown %.0f); on a worker "
            "thread: %s; "
            "longest GUI stall %.1f ms; title '%s', text %lld chars, markdown %lld chars\n",
            double(page.size()) / 1048576.0, totalMs, extracted.parseMs, extracted.removeMs, extracted.textMs,
            extracted.markdownMs, extracted.offGuiThread ? "yes" : "no", longestStall,
            qPrintable(extracted.title), qlonglong(extracted.text.size()),
            qlonglong(extracted.markdown.size()));
    }

    return 0;
}
