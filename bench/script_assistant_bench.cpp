// The script assistant's streamed answers on the GUI thread. An answer of 100 KB arrives in 5,000 pieces
// holding two action blocks; each piece goes the way the drawer takes it: cleaned piece by piece
// (StreamingResponse), written into the answer's entry of the conversation model and drawn by the chat
// list with the drawer's look, events handled after every piece; then the view draws what waits and the
// answer is completed. Pieces come back to back, then one a millisecond, so that the view's frames come in
// between. Reported: the GUI thread's time, the longest the event loop was held, the completion, and,
// beside them, cleaning and rendering the final answer once and the Part-style re-cleaning of the whole
// text at every piece. Each case again below a conversation of 300 answers of 2 KB, to show that a piece
// costs the same there.
//
//   script_assistant_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "app/common/theme.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/markdown/markdown_renderer.h"
#include "platform/markdown/markdown_view.h"

namespace {

using app::ChatEntry;
using namespace app::script_assistant;

QStringList answerPieces() {
    QString text;
    int paragraph = 0;
    while (text.size() < 100'000) {
        text +=
            QStringLiteral("Paragraph %1 explains a step of the script with `inline code` and a list:\n\n")
                .arg(++paragraph);
        text += QStringLiteral("- first point of the step\n- second point\n\n");
        if (paragraph % 40 == 0)
            text +=
                QStringLiteral("```python\nfor i in range(10):\n    print(i * %1)\n```\n\n").arg(paragraph);
        if (paragraph == 300 || paragraph == 600)
            text += QStringLiteral(
                        "```json\n{\"action\": \"create_cell\", \"code\": \"print(%1)\", "
                        "\"description\": \"step\"}\n```\n\n")
                        .arg(paragraph);
    }
    QStringList pieces;
    for (qsizetype i = 0; i < 5000; ++i) {
        const qsizetype from = text.size() * i / 5000;
        pieces.append(text.mid(from, text.size() * (i + 1) / 5000 - from));
    }
    return pieces;
}

app::ChatRowLook drawerLook() {
    app::ChatRowLook look;
    look.logo = false;
    look.maxMessageWidth = 2000;
    look.sideMargin = 8;
    look.paragraphPixels = 14;
    look.codeBlockPixels = 13;
    look.rewriteTables = false;
    look.darkAnswers = true;
    return look;
}

// The GUI thread's processor time, which leaves out the waits between pieces.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Run {
    double totalMs = 0;    // the GUI thread's time from the first piece until all is drawn
    double longestMs = 0;  // the longest the event loop was held at once (a piece, or a frame's render)
    int over8Ms = 0;
    double perPieceMs = 0;
    double completionMs = 0;  // the answer marked complete: its row drawn in place of the live view
};

// Streams the pieces into a list that already holds `earlier` entries as the drawer takes them: cleaned piece
// by piece and written into the answer's entry, events handled after each. Back to back, or `paced` one a
// millisecond (a fast model) with the view's frames drawn in between. Then waits for the view to draw
// everything, and completes the answer.
Run stream(const QStringList& pieces, const QList<ChatEntry>& earlier, bool paced) {
    app::ChatMessageModel model;
    model.setEntries(earlier);
    app::ChatMessageList list(&model);
    list.setLook(drawerLook());
    list.resize(420, 900);
    list.show();
    QApplication::processEvents();
    model.setResponseComplete(false);
    model.append({ChatEntry::human(QStringLiteral("Write me the script")), ChatEntry::ai()});
    QApplication::processEvents();
    StreamingResponse response;
    Run run;
    QElapsedTimer span;
    const auto handled = [&](const std::function<void()>& work) {
        span.start();
        work();
        QApplication::processEvents();
        const double ms = double(span.nsecsElapsed()) / 1e6;
        run.longestMs = std::max(run.longestMs, ms);
        if (ms > 8) ++run.over8Ms;
    };
    const auto start = std::chrono::steady_clock::now();
    const double cpu = threadMs();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (paced) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
            handled([] {});
        }
        handled(
            [&] { model.replaceAt(int(model.rowCount()) - 1, ChatEntry::ai(response.append(pieces[i]))); });
    }
    // The view draws what still waits in its next frames.
    while (list.liveView() && list.liveView()->hasPendingPieces()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handled([] {});
    }
    run.totalMs = threadMs() - cpu;
    run.perPieceMs = run.totalMs / double(pieces.size());
    span.start();
    model.setResponseComplete(true);
    QApplication::processEvents();
    run.completionMs = double(span.nsecsElapsed()) / 1e6;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList pieces = answerPieces();
    const QString whole = pieces.join(QString());

    // Cleaning and rendering the final answer once: the middle of three measures.
    QElapsedTimer timer;
    std::vector<double> onces;
    for (int i = 0; i < 3; ++i) {
        timer.start();
        const QString cleaned = extractUserResponse(whole);
        app::ChatMessageModel model;
        model.setEntries({ChatEntry::human(QStringLiteral("q")), ChatEntry::ai(cleaned)});
        app::ChatMessageList list(&model);
        list.setLook(drawerLook());
        list.resize(420, 900);
        list.show();
        QApplication::processEvents();
        onces.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(onces.begin(), onces.end());
    const double onceMs = onces[1];

    // The Part's cleaning of the whole text at every piece, cleaning alone.
    timer.start();
    QString raw;
    qsizetype sink = 0;
    for (const QString& text : pieces) {
        raw += text;
        sink += extractUserResponse(raw).size();
    }
    const double recleanMs = double(timer.nsecsElapsed()) / 1e6;
    // The piecewise cleaning alone.
    timer.start();
    StreamingResponse alone;
    for (const QString& text : pieces) sink += alone.append(text).size();
    const double piecewiseMs = double(timer.nsecsElapsed()) / 1e6;

    QList<ChatEntry> conversation;
    QString two;
    while (two.size() < 2048) two += QStringLiteral("An earlier answer with **bold** words and `code`. ");
    for (int i = 0; i < 300; ++i)
        conversation +=
            {ChatEntry::human(QStringLiteral("Question %1").arg(i)), ChatEntry::ai(two.left(2048))};

    std::printf("answer: %lld characters in %lld pieces, two action blocks\n", (long long)whole.size(),
                (long long)pieces.size());
    std::printf("clean and render the final answer once: %.1f ms\n", onceMs);
    for (const bool paced : {false, true}) {
        const Run empty = stream(pieces, {}, paced);
        const Run full = stream(pieces, conversation, paced);
        std::printf("%s:\n", paced ? "pieces one a millisecond" : "pieces back to back");
        for (const auto& [name, run] : {std::pair{"empty drawer", empty}, std::pair{"300 answers ", full}})
            std::printf(
                "  %s: GUI total %7.1f ms (%.2fx once), %.3f ms/piece, longest hold %.2f ms, %d over 8 ms; "
                "completing it %.1f ms\n",
                name, run.totalMs, run.totalMs / onceMs, run.perPieceMs, run.longestMs, run.over8Ms,
                run.completionMs);
        std::printf("  per piece with 300 answers: %.2fx the empty drawer\n",
                    full.perPieceMs / empty.perPieceMs);
    }
    std::printf("cleaning alone: piecewise %.1f ms; whole text re-cleaned every piece %.1f ms (%lld)\n",
                piecewiseMs, recleanMs, (long long)(sink % 10));
    return 0;
}
