// The script assistant's streamed answers on the GUI thread. An answer of 100 KB arrives in 5,000 pieces
// holding two action blocks; each piece goes the way the drawer takes it: cleaned piece by piece
// (StreamingResponse), written into the answer's entry of the conversation model and drawn by the chat
// list with the drawer's look, events handled after every piece. Reported: the total GUI time, the
// longest piece, and, beside them, cleaning and rendering the final answer once and the Part-style
// re-cleaning of the whole text at every piece. Then the same answer streamed below a conversation of 300
// answers of 2 KB, to show that a piece costs the same there.
//
//   script_assistant_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <cstdio>

#include "app/common/theme.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/markdown/markdown_renderer.h"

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
    const qsizetype size = text.size() / 5000 + 1;
    for (qsizetype at = 0; at < text.size(); at += size) pieces.append(text.mid(at, size));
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

struct Run {
    double totalMs = 0;
    double longestMs = 0;
    double perPieceMs = 0;
};

// Streams the pieces into a list that already holds `earlier` entries.
Run stream(const QStringList& pieces, const QList<ChatEntry>& earlier) {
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
    QElapsedTimer piece;
    for (const QString& text : pieces) {
        piece.start();
        model.replaceAt(int(model.rowCount()) - 1, ChatEntry::ai(response.append(text)));
        QApplication::processEvents();
        const double ms = double(piece.nsecsElapsed()) / 1e6;
        run.totalMs += ms;
        run.longestMs = std::max(run.longestMs, ms);
    }
    run.perPieceMs = run.totalMs / double(pieces.size());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList pieces = answerPieces();
    const QString whole = pieces.join(QString());

    // Cleaning and rendering the final answer once.
    QElapsedTimer timer;
    timer.start();
    const QString cleaned = extractUserResponse(whole);
    {
        app::ChatMessageModel model;
        model.setEntries({ChatEntry::human(QStringLiteral("q")), ChatEntry::ai(cleaned)});
        app::ChatMessageList list(&model);
        list.setLook(drawerLook());
        list.resize(420, 900);
        list.show();
        QApplication::processEvents();
    }
    const double onceMs = double(timer.nsecsElapsed()) / 1e6;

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

    const Run empty = stream(pieces, {});
    QList<ChatEntry> conversation;
    QString two;
    while (two.size() < 2048) two += QStringLiteral("An earlier answer with **bold** words and `code`. ");
    for (int i = 0; i < 300; ++i)
        conversation +=
            {ChatEntry::human(QStringLiteral("Question %1").arg(i)), ChatEntry::ai(two.left(2048))};
    const Run full = stream(pieces, conversation);

    std::printf("answer: %lld characters in %lld pieces, two action blocks\n", (long long)whole.size(),
                (long long)pieces.size());
    std::printf("clean and render the final answer once:      %8.1f ms\n", onceMs);
    std::printf(
        "streamed, empty drawer:  GUI total %8.1f ms (%.2fx once), longest piece %.2f ms, %.3f ms/piece\n",
        empty.totalMs, empty.totalMs / onceMs, empty.longestMs, empty.perPieceMs);
    std::printf(
        "streamed, 300 answers:   GUI total %8.1f ms, longest piece %.2f ms, %.3f ms/piece (%.2fx empty)\n",
        full.totalMs, full.longestMs, full.perPieceMs, full.perPieceMs / empty.perPieceMs);
    std::printf("cleaning alone: piecewise %.1f ms; whole text re-cleaned every piece %.1f ms (%lld)\n",
                piecewiseMs, recleanMs, (long long)(sink % 10));
    return 0;
}
