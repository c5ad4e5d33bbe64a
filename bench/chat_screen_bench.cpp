// Times the chat views on a room of 1,000 messages (answers of about 1.5 KB with code, a table and links;
// 100 of them with notes), each figure beside what a naive way costs:
//   restoring the room in the chat screen from its stored rows on the embedded backend: the newest messages
//   painted, the room restored, the backend reads and the longest stretch the GUI thread was awake; beside
//   the room restored as first written (each answer's notes read in turn, the list redrawn per message);
//   opening: the newest messages painted, beside rendering every message up front;
//   scrolling from the newest to the oldest in 40 px steps: p99 frame, beside a plain QListView of the texts,
//   and back with every message selected;
//   streaming: the first piece of an answer painted, and GUI time per later piece, beside a QTextEdit append;
//   typing while a 100 KB answer streams in 5,000 pieces: key to paint p99, beside typing with no stream.
//
//   chat_screen_bench [--messages N] [--runs N] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/chat_notes_bridge.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/notes/repo/note_repository.h"
#include "bench/bench_account.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/channels/messenger.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/markdown/markdown_renderer.h"
#include "platform/state/state.h"
#include "plugins/preferences/preferences_plugin.h"

namespace {

using Clock = QElapsedTimer;

// Takes the samples by value and sorts the copy, which matters here: the growth figures in main
// read pieceTimes in arrival order after it has been through this function. With p = 1.0 the
// result is the largest sample, and with no samples it is 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Builds the same text for the same number, so a stored answer and an in-memory one with equal
// numbers match. One arg() call fills all the places marked %1.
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
    // Pads with whole sentences of 75 characters, so the text ends between 1,500 and 1,574
    // characters long.
    while (text.size() < 1500)
        text += QStringLiteral("A paragraph of explanation that continues the answer with some more words. ");
    return text;
}

// Builds question and answer pairs, so an odd count loses one: 1,001 gives 1,000 entries. Each
// fifth answer carries one note, which makes 100 noted answers for 1,000 messages.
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

// Targets for the restoring figures of the chat screen; the naive figures are printed without any.
// The target for reads is a fixed number and does not grow with the messages or notes in the room.
constexpr double kNewestPaintedTargetMs = 150;
constexpr double kRestoredTargetMs = 1000;
constexpr int kReadsTarget = 3;
constexpr double kFrameMs = 16;

// Forwards every table request and counts the reads.
class ReadCounter : public norv::backend::ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;
    // Set back to 0 by benchRestoring before each timed opening, so it holds the reads of one run.
    int reads = 0;
    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        // Looked at before the query is moved on to the inner transport. Operations other than
        // Select pass through uncounted.
        if (query.operation == norv::backend::Operation::Select) ++reads;
        return inner()->execute(std::move(query));
    }
    QCoro::Task<norv::backend::Response> rpc(norv::backend::RpcCall call) override {
        // Counts each call as a read whatever the called function does.
        ++reads;
        return inner()->rpc(std::move(call));
    }
};

// Notices the first paint of a widget once `armed` holds.
class FirstPaint : public QObject {
public:
    // `clock` is borrowed and must be set before a paint can be noted. A negative `ms` means that
    // no paint has been seen yet; setting it back to -1 makes the filter ready for the next run.
    std::function<bool()> armed;
    QElapsedTimer* clock = nullptr;
    double ms = -1;
    // A filter sees the event before the widget does, so the time taken is that at which the paint
    // begins. Later paints leave it alone, as `ms` is no longer negative.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && ms < 0 && armed && armed())
            ms = double(clock->nsecsElapsed()) / 1e6;
        // Returning false lets the event go on to the widget; true would keep it from being
        // painted.
        return false;
    }
};

// Asks for the inserted rows back through select(), since the callers need the ids of the new
// notes and rooms.
QJsonArray insertRows(const QString& table, const QJsonArray& rows) {
    return norv::bench::await(
               norv::backend::BackendClient::instance().from(table).insert(rows).select().execute())
        .toArray();
}

// The stored room: `messages` rows alternating question and answer, one second apart; every fifth answer a
// note answer naming three of `notes` notes, the others web answers with their links.
QString storeRoom(const QString& owner, int messages, int notes) {
    // `notes` must be at least 1, as it is the divisor when the answers pick their notes. The
    // notes and the room are stored before the messages, which carry their ids.
    QJsonArray noteRows;
    for (int i = 0; i < notes; ++i)
        noteRows.append(QJsonObject{
            {"title", QStringLiteral("Note %1").arg(i)},
            {"creator_id", owner},
            {"content",
             QJsonArray{QJsonObject{
                 {"insert",
                  QStringLiteral("Line %1 of a note kept for the answers.\n").arg(i).repeated(50)}}}}});
    // noteIds[n] is taken below to be the id of "Note n", which relies on the rows coming back in
    // the order they were sent.
    QStringList noteIds;
    for (const QJsonValue& row : insertRows(QStringLiteral("notes"), noteRows))
        noteIds.append(row[QStringLiteral("id")].toString());
    const QString chatId =
        insertRows(QStringLiteral("llm_chats"),
                   {QJsonObject{{"user_id", owner},
                                {"title", QStringLiteral("Stored room")},
                                {"created_at", QDateTime::currentDateTimeUtc().toString(
                                                   Qt::ISODate)}}})[0][QStringLiteral("id")]
            .toString();
    // Each message is stamped i seconds after a fixed moment, so no two share a creation time and
    // sorting by it gives back the order in which they were made.
    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    QJsonArray rows;
    for (int i = 0; i < messages; ++i) {
        QJsonObject row{
            {"chat_id", chatId}, {"user_id", owner}, {"created_at", start.addSecs(i).toString(Qt::ISODate)}};
        // Question and answer share this number: rows 10 and 11 both belong to exchange 5, whose
        // answer names notes because 5 % 5 is 0.
        const int exchange = i / 2;
        if (i % 2 == 0) {
            row.insert("role", "Human");
            row.insert("content", QStringLiteral("Question number %1 about something?").arg(exchange));
        } else if (exchange % 5 == 0) {
            row.insert("role", "AI");
            row.insert("content", answerText(exchange));
            QJsonArray named;
            for (int k = 0; k < 3; ++k) {
                // Note answers take the notes three at a time and wrap around. With 150 notes,
                // exchange 5 names 3, 4 and 5, and exchange 250 gives 150 % 150 and starts again
                // at 0, so in a room of 1,000 messages each note is named twice. With a single
                // note all three places name it.
                const int note = (3 * (exchange / 5) + k) % notes;
                named.append(QJsonObject{{"id", noteIds[note]},
                                         {"title", QStringLiteral("Note %1").arg(note)},
                                         {"creator_id", owner},
                                         {"likes_count", 0}});
            }
            row.insert("referenced_notes", named);
        } else {
            row.insert("role", "AI");
            row.insert("content", answerText(exchange));
            QJsonArray links;
            for (int k = 0; k < 3; ++k)
                links.append(
                    QJsonObject{{"title", QStringLiteral("Source %1").arg(k)},
                                {"url", QStringLiteral("https://example.com/%1/%2").arg(exchange).arg(k)},
                                {"snippet", QStringLiteral("What source %1 says.").arg(k)}});
            row.insert("referenced_urls", links);
            row.insert("search_result_urls", links);
        }
        rows.append(row);
        // Sends the rows 200 at a time, with the last test sending a shorter rest. 1,000 messages
        // make five inserts; when the last row also fills a batch, it is still sent once.
        if (rows.size() == 200 || i == messages - 1) {
            insertRows(QStringLiteral("llm_chat_messages"), rows);
            rows = {};
        }
    }
    return chatId;
}

// The room opened as first written: its rows read, then message by message each answer's notes read one
// request per note (those of one answer awaited together), the entry appended and the list redrawn at once,
// the exchange paired into the memory.
QCoro::Task<void> restoreNaively(QString chatId, QString userId, app::ChatMessageModel* model,
                                 QWidget* viewport, norv::llm::ConversationBufferMemory* memory) {
    // The ids are taken by value, so they live in the coroutine across its waits. The model,
    // viewport and memory are plain pointers and must outlive the task; benchRestoring spins until
    // it is done before they go away.
    auto loading = norv::container().notifier(app::llmChatMessagesProvider).loadMessages(chatId, userId);
    const QList<app::LlmChatMessageModel> rows = app::chat_restore::sortedByCreation(co_await loading);
    memory->clear();
    model->clear();
    const std::shared_ptr<app::NoteRepository> repo = norv::container().read(app::noteRepository);
    std::optional<QString> held;
    for (const app::LlmChatMessageModel& row : rows) {
        QHash<QString, app::NoteReference> notes;
        if (row.role == u"AI" && row.referencedNotes) {
            // A task starts running when it is created, so collecting all the tasks first puts the
            // reads of one answer under way together. Awaiting each inside the first loop would
            // run them one after another.
            std::vector<QCoro::Task<app::NoteModel>> reads;
            for (const QJsonValue& value : *row.referencedNotes)
                reads.push_back(repo->getNote(value[QStringLiteral("id")].toString()));
            for (QCoro::Task<app::NoteModel>& read : reads) {
                // A note that cannot be read is left out of the hash and the remaining reads go
                // on. The comparison of note counts in benchRestoring would show the difference.
                try {
                    const app::NoteModel note = co_await read;
                    notes.insert(*note.id, app::NoteReference::fromNoteModel(note));
                } catch (...) {
                }
            }
        }
        // Converts and appends a single row at a time, so the list changes once per message, and
        // the repaint after it puts the cost of each redraw into this run.
        model->append(app::chat_restore::entriesFromRows({row}, notes));
        viewport->repaint();
        // A question waits in `held` until an answer arrives, then the two are saved as one
        // exchange. An answer with no question before it is not saved, and of two questions in a
        // row the later one is kept.
        if (row.role == u"Human") {
            held = row.content;
        } else if (held) {
            memory->saveContext(*held, row.content);
            held.reset();
        }
    }
}

// Restores the stored room in the chat screen, and as first written, `runs` times each; prints the figures.
void benchRestoring(int messages, int runs, const QString& schema) {
    // Declared first so that it is removed last, after the objects that use files in it. The
    // preferences and the backend both live here, so each run starts from an empty store.
    QTemporaryDir folder;
    norv::PreferencesPlugin preferences(&norv::defaultMessenger(), folder.filePath(QStringLiteral("p.json")));
    const QString backendFolder = folder.filePath(QStringLiteral("backend"));
    // Filled in by the function below while the account is being opened, so it may be used only
    // after openBenchAccount has returned. The backend and the bench share the same counter.
    std::shared_ptr<ReadCounter> counter;
    const QString owner = norv::bench::openBenchAccount(backendFolder, schema, [&](auto tables) {
        counter = std::make_shared<ReadCounter>(std::move(tables));
        return counter;
    });
    {
        QFile keys(norv::backend::EmbeddedFunctions::keysFile(backendFolder));
        if (!keys.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the keys file");
        keys.write(QJsonDocument(QJsonObject{{"OPENROUTER_API_KEY", "sk-bench"}}).toJson());
    }
    // With the default 1,000 messages, the 100 note answers name 300 notes in all, drawn from
    // these 150.
    const QString chatId = storeRoom(owner, messages, 150);
    // A room of one question and one answer, used to move away from the large room between runs.
    const QString otherId = storeRoom(owner, 2, 1);

    app::CommandScreen screen(app::makeChatNotesAccess());
    screen.resize(1200, 800);
    screen.show();
    norv::bench::spinUntil([&] { return screen.isInitialized(); });
    if (!screen.memory()) throw std::runtime_error("the chat screen did not start its chat");

    QElapsedTimer clock;
    FirstPaint painted;
    painted.clock = &clock;
    painted.armed = [&] { return !screen.chatHistory().isEmpty(); };
    // Installed on the viewport because a scroll area's contents are painted there. Paints that
    // come while the history is empty do not count.
    screen.messageList()->viewport()->installEventFilter(&painted);
    norv::bench::AwakeClock awake;
    QList<double> newest, restored, stretches, reads;
    // Runs one time more than asked: run 0 warms things up and is checked like the others, but not
    // recorded.
    for (int run = 0; run <= runs; ++run) {
        // Another room is open before each opening, as when the user moves from room to room.
        bool left = false;
        norv::bench::markWhenDone(screen._onChatRoomSelected(otherId), &left);
        norv::bench::spinUntil([&] { return left; });
        // Both are set back after the other room has opened, so its paint and its reads stay out
        // of this run.
        painted.ms = -1;
        counter->reads = 0;
        bool done = false;
        clock.start();
        awake.start();
        norv::bench::markWhenDone(screen._onChatRoomSelected(chatId), &done);
        // Waits for both, since the task ending and the first paint are separate events and `ms`
        // is read right after.
        norv::bench::spinUntil([&] { return done && painted.ms >= 0; });
        // The awake clock is stopped before anything else is worked out, so the bench's own checks
        // do not lengthen the stretch.
        const double stretch = awake.stopLongestMs();
        const double restoredMs = double(clock.nsecsElapsed()) / 1e6;
        // Each stored row must give one entry in the list and one message in the memory. A partial
        // restoring would look fast, so it ends the bench instead of being timed.
        if (screen.chatHistory().size() != messages || screen.memory()->messages().size() != messages)
            throw std::runtime_error("the room was not restored whole");
        if (run == 0) continue;
        newest.append(painted.ms);
        restored.append(restoredMs);
        stretches.append(stretch);
        reads.append(counter->reads);
    }
    // Counted from the last opening, to be held against the naive way's count.
    int notesShown = 0;
    for (const app::ChatEntry& entry : screen.chatHistory())
        if (entry.noteData) notesShown += int(entry.noteData->notes.size());

    // The naive way gets a model, list and memory of its own, so the screen's room stays as it was
    // for the comparison below.
    app::ChatMessageModel model;
    app::ChatMessageList list(&model);
    list.resize(1000, 800);
    list.show();
    norv::llm::ConversationBufferMemory memory;
    QList<double> naive, naiveStretches, naiveReads;
    // At most three runs, however many the screen was given, and no warm-up of its own: the
    // backend has already served the screen's openings by then.
    for (int run = 0; run < std::min(runs, 3); ++run) {
        counter->reads = 0;
        bool done = false;
        clock.start();
        awake.start();
        norv::bench::markWhenDone(restoreNaively(chatId, owner, &model, list.viewport(), &memory), &done);
        norv::bench::spinUntil([&] { return done; });
        naiveStretches.append(awake.stopLongestMs());
        naive.append(double(clock.nsecsElapsed()) / 1e6);
        naiveReads.append(counter->reads);
    }
    int naiveNotes = 0;
    for (const app::ChatEntry& entry : model.entries())
        if (entry.noteData) naiveNotes += int(entry.noteData->notes.size());
    // Both ways must end with as many entries, notes and memory messages as each other, or their
    // times would not describe the same work. Sizes are compared, not contents, and nothing is
    // printed before this holds.
    if (model.entries().size() != screen.chatHistory().size() || naiveNotes != notesShown ||
        memory.messages().size() != screen.memory()->messages().size())
        throw std::runtime_error("the two restorings disagree");

    std::printf("restoring a room of %d stored messages (%d notes shown), %d runs:\n", messages, notesShown,
                runs);
    norv::bench::printFiguresHeading();
    norv::bench::printFigure("screen: newest messages painted", newest, kNewestPaintedTargetMs);
    norv::bench::printFigure("screen: room restored", restored, kRestoredTargetMs);
    norv::bench::printFigure("screen: backend reads", reads, kReadsTarget);
    norv::bench::printFigure("screen: longest GUI stretch", stretches, kFrameMs);
    norv::bench::printFigure("naive: room restored", naive);
    norv::bench::printFigure("naive: backend reads", naiveReads);
    norv::bench::printFigure("naive: longest GUI stretch", naiveStretches);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Without buffering each figure appears as soon as it is printed, even when the output goes to
    // a file or a later part ends the process early.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("messages"), QStringLiteral("messages in the room"), QStringLiteral("N"),
                      QStringLiteral("1000")});
    parser.addOption({QStringLiteral("answer-kb"), QStringLiteral("size of the streamed answer"),
                      QStringLiteral("KB"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("pieces"), QStringLiteral("pieces of the streamed answer"),
                      QStringLiteral("N"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs of the room's restoring"),
                      QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("table declarations"), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addHelpOption();
    parser.process(application);
    const int messages = parser.value(QStringLiteral("messages")).toInt();
    // Drops Qt's own log messages, so that they do not mix with the printed figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // benchRestoring throws when a room comes back incomplete or the two ways differ; the rest of
    // the bench is then skipped and the exit code is 1.
    if (norv::bench::reportingFailures([&] {
            benchRestoring(messages, std::max(1, parser.value(QStringLiteral("runs")).toInt()),
                           parser.value(QStringLiteral("schema")));
            return 0;
        }) != 0)
        return 1;
    // From here on the room is built in memory, so the opening, scrolling and streaming figures
    // hold no backend time.
    const QList<app::ChatEntry> entries = room(messages);

    // Opening.
    app::ChatMessageModel model;
    app::ChatMessageList list(&model);
    list.resize(1000, 800);
    list.show();
    // Handles the events of show() before the clock starts, so that the opening figure begins with
    // a window already up.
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
    // The clock covers setting the entries and one synchronous paint. The number of rows rendered,
    // printed beside the time, is read after that paint.
    model.setEntries(entries);
    paintNow(list.viewport());
    const double openMs = open.nsecsElapsed() / 1e6;

    Clock naive;
    naive.start();
    for (const app::ChatEntry& entry : entries) {
        // A fresh document for each message, laid out at a width of 700 and thrown away. size() is
        // called for its effect: it forces the layout, which would otherwise be put off. No
        // painting is included in this figure.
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
    // The guard ends the loop after 100,000 steps even if the bar does not reach 0.
    for (int guard = 0; guard < 100000 && bar->value() > 0; ++guard) {
        Clock frame;
        frame.start();
        // Stops at the end exactly: a value of 30 goes to 0 and not to -10. The repaint is inside
        // the clock, so a frame holds both the move and its painting.
        bar->setValue(std::max(0, bar->value() - 40));
        list.viewport()->repaint();
        frames.push_back(frame.nsecsElapsed() / 1e6);
    }
    QStringList texts;
    for (const app::ChatEntry& entry : entries) texts.append(entry.text);
    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    // Wrapped texts differ in height, so the list is told not to take one row's size for all.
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
    // The same way back with every message selected: the selection is painted over the rows as they are.
    list.selectAll();
    std::vector<double> selectedFrames;
    // The maximum is read again at each step, so the loop still ends at the bottom if the range
    // changes on the way.
    for (int guard = 0; guard < 100000 && bar->value() < bar->maximum(); ++guard) {
        Clock frame;
        frame.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + 40));
        list.viewport()->repaint();
        selectedFrames.push_back(frame.nsecsElapsed() / 1e6);
    }
    // Cleared before the streaming part, which would otherwise be measured with the selection
    // painted too.
    list.clearSelection();
    std::printf("scrolling back with everything selected: %zu frames p99 %.2f ms max %.2f ms\n",
                selectedFrames.size(), percentile(selectedFrames, 0.99), percentile(selectedFrames, 1.0));

    // Streaming into the room.
    list.scrollToBottom();
    // The empty answer is the entry that replaceLast fills below, so it must stay the last one
    // until the stream is over.
    model.append({app::ChatEntry::human(QStringLiteral("One more?")), app::ChatEntry::ai()});
    model.setResponseComplete(false);
    QApplication::processEvents();
    const int answerKb = parser.value(QStringLiteral("answer-kb")).toInt();
    // Each copy is at least 1,500 characters and 1,024 are needed per KB, so the cut always finds
    // enough text: 100 copies are at least 150,000 characters, cut to 102,400.
    const QString big = answerText(1).repeated(answerKb).left(answerKb * 1024);
    const int pieces = parser.value(QStringLiteral("pieces")).toInt();
    // Whole division: 102,400 / 5,000 gives 20 characters a piece, so 5,000 pieces carry 100,000
    // characters.
    const qsizetype pieceSize = big.size() / pieces;
    Clock first;
    first.start();
    // The model is given the whole answer so far, not the new piece alone. The first piece is
    // timed by itself because it is the one that makes the answer appear.
    model.replaceLast(app::ChatEntry::ai(big.left(pieceSize)));
    paintNow(list.viewport());
    const double firstMs = first.nsecsElapsed() / 1e6;
    std::vector<double> pieceTimes;
    QPlainTextEdit field;
    field.resize(600, 80);
    field.show();
    std::vector<double> typing;
    // Starts at 2 because the first piece has been sent above; with the default there are 4,999
    // later pieces.
    for (int i = 2; i <= pieces; ++i) {
        Clock piece;
        piece.start();
        // Piece 2 passes 40 characters and piece 5,000 passes 100,000. Cutting this growing text
        // out of `big` is part of the time measured, as are the updates run by processEvents.
        model.replaceLast(app::ChatEntry::ai(big.left(pieceSize * i)));
        QApplication::processEvents();
        pieceTimes.push_back(piece.nsecsElapsed() / 1e6);
        // One key for every tenth piece, 500 in all by default, which matches the 500 keys typed
        // later with no stream. The key has its own clock, started after the piece's time was
        // taken.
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
    // The baseline inserts only the new 20 characters at the end, while the chat list is handed
    // the whole text each time. The cursor is moved first because insertPlainText writes at the
    // cursor.
    for (int i = 0; i < pieces; ++i) {
        Clock piece;
        piece.start();
        plainEdit.moveCursor(QTextCursor::End);
        plainEdit.insertPlainText(big.mid(pieceSize * i, pieceSize));
        QApplication::processEvents();
        appendTimes.push_back(piece.nsecsElapsed() / 1e6);
    }
    std::vector<double> quietTyping;
    // Emptied so that both typing runs start with a blank field; text left from the first would
    // make the second lay out more.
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
    // The window is at most half of the samples, so the early and late groups do not overlap:
    // 4,999 timings give 500 at each end, and 600 would give 300.
    double early = 0, late = 0;
    for (size_t i = 0; i < window; ++i) {
        early += pieceTimes[i];
        // Counts back from the end, which works because the timings are still in the order the
        // pieces were sent.
        late += pieceTimes[pieceTimes.size() - 1 - i];
    }
    std::printf("streaming growth: first %zu pieces mean %.3f ms, last %zu pieces mean %.3f ms (%.2fx)\n",
                window, early / double(window), window, late / double(window),
                early > 0 ? late / early : 0.0);
    // With fewer than ten pieces no key is typed during the stream, and percentile then gives 0
    // for the first figure.
    std::printf("typing while streaming: key to paint p99 %.2f ms; with no stream p99 %.2f ms\n",
                percentile(typing, 0.99), percentile(quietTyping, 0.99));
    return 0;
}
