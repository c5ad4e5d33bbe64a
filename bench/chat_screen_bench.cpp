// Times the chat views' message list on a room of 1,000 messages (answers of about 1.5 KB with code, a
// table and links; 100 of them with notes), each figure beside what a naive list costs:
//   opening: the newest messages painted, beside rendering every message up front;
//   scrolling from the newest to the oldest in 40 px steps: p99 frame, beside a plain QListView of the texts;
//   streaming: the first piece of an answer painted, and GUI time per later piece, beside a QTextEdit append;
//   typing while a 100 KB answer streams in 5,000 pieces: key to paint p99, beside typing with no stream.
// What the room's restoring reads from the backend is not timed here: room opening is not part of these
// views.
//
//   chat_screen_bench [--messages N]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/markdown/markdown_renderer.h"

namespace {

using Clock = QElapsedTimer;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

QString answerText(int i) {
    QString text = QStringLiteral(
                       "## Answer %1\n\nHere is what the sources say about item %1, with a [reference]"
                       "(https://example.com/%1) and [another](https://docs.example.org/page/%1).\n\n")
                       .arg(i);
    text += QStringLiteral(
                "```cpp\nint value%1 = compute(%1);\nfor (int k = 0; k < value%1; ++k) use(k);\n```\n\n")
                .arg(i);
    text += QStringLiteral(
                "| Name | Value | Note |\n|---|---|---|\n| alpha | %1 | first |\n| beta | %2 | second |\n\n")
                .arg(i)
                .arg(i * 2);
    while (text.size() < 1500)
        text += QStringLiteral("A paragraph of explanation that continues the answer with some more words. ");
    return text;
}

QList<app::ChatEntry> room(int messages) {
    QList<app::ChatEntry> entries;
    for (int i = 0; i < messages / 2; ++i) {
        entries.append(app::ChatEntry::human(QStringLiteral("Question number %1 about something?").arg(i)));
        app::ChatEntry answer = app::ChatEntry::ai(answerText(i));
        if (i % 5 == 0) {
            app::NoteReference note;
            note.id = QString::number(i);
            note.title = QStringLiteral("Note %1").arg(i);
            answer.noteData = app::ChatResponseWithNotes{answer.text, {note}};
        }
        entries.append(answer);
    }
    return entries;
}

// Paints the widget's pending updates now and returns the ms it took.
double paintNow(QWidget* widget) {
    Clock clock;
    clock.start();
    widget->repaint();
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("messages"), QStringLiteral("messages in the room"), QStringLiteral("N"),
                      QStringLiteral("1000")});
    parser.addOption({QStringLiteral("answer-kb"), QStringLiteral("size of the streamed answer"),
                      QStringLiteral("KB"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("pieces"), QStringLiteral("pieces of the streamed answer"),
                      QStringLiteral("N"), QStringLiteral("5000")});
    parser.addHelpOption();
    parser.process(application);
    const int messages = parser.value(QStringLiteral("messages")).toInt();
    const QList<app::ChatEntry> entries = room(messages);

    // Opening.
    app::ChatMessageModel model;
    app::ChatMessageList list(&model);
    list.resize(1000, 800);
    list.show();
    QApplication::processEvents();
    {
        // The process's first text layout loads its fonts; in the program the screen has drawn text before
        // any room opens, so the fonts are loaded before the clock starts.
        QTextDocument warm;
        norv::markdown::MarkdownRenderer renderer(&warm);
        renderer.setMarkdown(answerText(0));
        warm.setTextWidth(700);
        warm.size();
    }
    Clock open;
    open.start();
    model.setEntries(entries);
    paintNow(list.viewport());
    const double openMs = open.nsecsElapsed() / 1e6;

    Clock naive;
    naive.start();
    for (const app::ChatEntry& entry : entries) {
        QTextDocument document;
        norv::markdown::MarkdownRenderer renderer(&document);
        renderer.setMarkdown(entry.text);
        document.setTextWidth(700);
        document.size();
    }
    const double naiveMs = naive.nsecsElapsed() / 1e6;
    std::printf(
        "opening %d messages: newest painted %.1f ms (%d rows rendered); rendering all up front %.1f ms\n",
        messages, openMs, list.renderedRowCount(), naiveMs);

    // Scrolling from the newest to the oldest.
    std::vector<double> frames;
    QScrollBar* bar = list.verticalScrollBar();
    for (int guard = 0; guard < 100000 && bar->value() > 0; ++guard) {
        Clock frame;
        frame.start();
        bar->setValue(std::max(0, bar->value() - 40));
        list.viewport()->repaint();
        frames.push_back(frame.nsecsElapsed() / 1e6);
    }
    QStringList texts;
    for (const app::ChatEntry& entry : entries) texts.append(entry.text);
    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    plain.setWordWrap(true);
    plain.setUniformItemSizes(false);
    plain.resize(1000, 800);
    plain.show();
    plain.scrollToBottom();
    QApplication::processEvents();
    std::vector<double> plainFrames;
    QScrollBar* plainBar = plain.verticalScrollBar();
    plainBar->setSingleStep(40);
    for (int guard = 0; guard < 100000 && plainBar->value() > 0; ++guard) {
        Clock frame;
        frame.start();
        plainBar->setValue(std::max(0, plainBar->value() - 40));
        plain.viewport()->repaint();
        plainFrames.push_back(frame.nsecsElapsed() / 1e6);
    }
    std::printf("scrolling end to end: %zu frames p99 %.2f ms max %.2f ms; plain QListView p99 %.2f ms\n",
                frames.size(), percentile(frames, 0.99), percentile(frames, 1.0),
                percentile(plainFrames, 0.99));

    // Streaming into the room.
    list.scrollToBottom();
    model.append({app::ChatEntry::human(QStringLiteral("One more?")), app::ChatEntry::ai()});
    model.setResponseComplete(false);
    QApplication::processEvents();
    const int answerKb = parser.value(QStringLiteral("answer-kb")).toInt();
    const QString big = answerText(1).repeated(answerKb).left(answerKb * 1024);
    const int pieces = parser.value(QStringLiteral("pieces")).toInt();
    const qsizetype pieceSize = big.size() / pieces;
    Clock first;
    first.start();
    model.replaceLast(app::ChatEntry::ai(big.left(pieceSize)));
    paintNow(list.viewport());
    const double firstMs = first.nsecsElapsed() / 1e6;
    std::vector<double> pieceTimes;
    QPlainTextEdit field;
    field.resize(600, 80);
    field.show();
    std::vector<double> typing;
    for (int i = 2; i <= pieces; ++i) {
        Clock piece;
        piece.start();
        model.replaceLast(app::ChatEntry::ai(big.left(pieceSize * i)));
        QApplication::processEvents();
        pieceTimes.push_back(piece.nsecsElapsed() / 1e6);
        if (i % 10 == 0) {
            Clock key;
            key.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&field, &press);
            field.viewport()->repaint();
            typing.push_back(key.nsecsElapsed() / 1e6);
        }
    }
    model.setResponseComplete(true);
    QTextEdit plainEdit;
    plainEdit.resize(700, 600);
    plainEdit.show();
    std::vector<double> appendTimes;
    for (int i = 0; i < pieces; ++i) {
        Clock piece;
        piece.start();
        plainEdit.moveCursor(QTextCursor::End);
        plainEdit.insertPlainText(big.mid(pieceSize * i, pieceSize));
        QApplication::processEvents();
        appendTimes.push_back(piece.nsecsElapsed() / 1e6);
    }
    std::vector<double> quietTyping;
    field.clear();
    for (int i = 0; i < 500; ++i) {
        Clock key;
        key.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&field, &press);
        field.viewport()->repaint();
        quietTyping.push_back(key.nsecsElapsed() / 1e6);
    }
    double total = 0, plainTotal = 0;
    for (double t : pieceTimes) total += t;
    for (double t : appendTimes) plainTotal += t;
    std::printf(
        "streaming: first piece painted %.2f ms; per later piece mean %.3f ms p99 %.3f ms; QTextEdit append "
        "mean %.3f ms p99 %.3f ms\n",
        firstMs, total / double(pieceTimes.size()), percentile(pieceTimes, 0.99),
        plainTotal / double(appendTimes.size()), percentile(appendTimes, 0.99));
    // A piece must cost the same late in a long answer as early: finished blocks are kept, only the last
    // unfinished one is rendered again.
    const size_t window = std::min<size_t>(500, pieceTimes.size() / 2);
    double early = 0, late = 0;
    for (size_t i = 0; i < window; ++i) {
        early += pieceTimes[i];
        late += pieceTimes[pieceTimes.size() - 1 - i];
    }
    std::printf("streaming growth: first %zu pieces mean %.3f ms, last %zu pieces mean %.3f ms (%.2fx)\n",
                window, early / double(window), window, late / double(window),
                early > 0 ? late / early : 0.0);
    std::printf("typing while streaming: key to paint p99 %.2f ms; with no stream p99 %.2f ms\n",
                percentile(typing, 0.99), percentile(quietTyping, 0.99));
    return 0;
}
