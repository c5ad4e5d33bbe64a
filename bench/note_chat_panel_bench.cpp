// note_chat_panel_bench: the chat panel beside a note, on the embedded backend, with the model faked on
// 127.0.0.1 on a thread of its own.
//  - a question about a 200 KB live note linking 50 notes and 10 drawings of 2,000 elements: the refresh
//    the panel runs before the question (links read, drawings summarised, memory rebuilt) and the longest
//    stretch the GUI thread was awake during it; beside the same work with each link read by a request of
//    its own;
//  - summarising one drawing of 10,000 elements, and the label search inside it beside the all-pairs label
//    search over the same shapes and texts (their labels compared);
//  - typing in the bar while a 100 KB answer streams in 5,000 pieces: key to paint p99, the keys posted from
//    another thread every 10 ms; beside the same typing with no answer streaming.
//
//   note_chat_panel_bench [--runs N] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/common/env.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_chat/note_chat_context.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "bench/bench_account.h"
#include "bench/served_on_thread.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/channels/messenger.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/state.h"
#include "plugins/preferences/preferences_plugin.h"
#include "tests/support/fake_llm_server.h"

namespace {

using norv::bench::await;
using norv::bench::AwakeClock;
using norv::bench::spinUntil;
namespace note_chat = app::note_chat;

// The targets are only printed beside the measured figures. None is tested, so a slow run still
// ends normally.
constexpr double kRefreshTargetMs = 150;
// At 60 frames a second a frame lasts about 16.7 ms, so a longer stretch on the GUI thread costs a
// visible frame.
constexpr double kFrameMs = 16;
constexpr double kSummaryTargetMs = 50;
constexpr double kKeyTargetMs = 16;

// Brings a task without a result to await, which the other callers use for a value. The task can
// only be moved, so the caller gives it up here.
void awaitDone(QCoro::Task<void> task) {
    await(norv::bench::detail::initialized(std::move(task)));
}

// Takes the values by copy because it sorts them, which leaves the caller's list in the order of
// the runs.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank rather than interpolating. For five values and p 0.5 the index is 0.5
    // * 4 + 0.5 = 2.5, cut to 2, the middle one; with four values it is 2, the upper of the two
    // middle ones. With p 1.0 it is the last index, so the result is the maximum.
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// A drawing of `elements` elements in groups of ten: three shapes, a bound label, two free texts near the
// shapes, three arrows between shapes and a line.
QJsonObject scene(int elements, quint32 seed) {
    // The seed fixes every position, size and binding, so equal arguments build the same drawing
    // each time and figures from separate runs stay comparable.
    QRandomGenerator random(seed);
    QJsonArray list;
    // Keeps the ids of all groups so far, not just the current one, since arrows pick their ends
    // from the whole list.
    QStringList shapeIds;
    const char* kinds[] = {"rectangle", "ellipse", "diamond"};
    // Each inner step tests the size again, so the list stops at exactly `elements` even in the
    // middle of a group. With 2,000 elements there are 200 full groups: 600 shapes, 600 texts, 600
    // arrows and 200 lines.
    for (int group = 0; list.size() < elements; ++group) {
        for (int k = 0; k < 3 && list.size() < elements; ++k) {
            const QString id = QStringLiteral("s%1_%2").arg(group).arg(k);
            shapeIds.append(id);
            list.append(QJsonObject{{"type", kinds[k]},
                                    {"id", id},
                                    {"x", random.bounded(20000)},
                                    {"y", random.bounded(20000)},
                                    {"width", 80 + random.bounded(120)},
                                    {"height", 40 + random.bounded(80)}});
        }
        // There is room for a label only if all three shapes of the group fitted, so the last id
        // is the group's diamond. The label has no position of its own: it names its shape by
        // containerId, while the free texts below have coordinates and no container.
        if (list.size() < elements)
            list.append(QJsonObject{{"type", "text"},
                                    {"id", QStringLiteral("b%1").arg(group)},
                                    {"text", QStringLiteral("Step %1").arg(group)},
                                    {"containerId", shapeIds.last()}});
        for (int k = 0; k < 2 && list.size() < elements; ++k)
            list.append(QJsonObject{{"type", "text"},
                                    {"id", QStringLiteral("t%1_%2").arg(group).arg(k)},
                                    {"text", QStringLiteral("Note %1.%2").arg(group).arg(k)},
                                    {"x", random.bounded(20000)},
                                    {"y", random.bounded(20000)},
                                    {"width", 60},
                                    {"height", 20}});
        for (int k = 0; k < 3 && list.size() < elements; ++k) {
            // The list cannot be empty here, because a group adds its shapes before its arrows.
            // Both ends are drawn independently from every shape so far, so an arrow can span
            // distant groups or start and end on the same shape.
            const QString from = shapeIds[random.bounded(int(shapeIds.size()))];
            const QString to = shapeIds[random.bounded(int(shapeIds.size()))];
            list.append(QJsonObject{{"type", "arrow"},
                                    {"id", QStringLiteral("a%1_%2").arg(group).arg(k)},
                                    {"startBinding", QJsonObject{{"elementId", from}}},
                                    {"endBinding", QJsonObject{{"elementId", to}}}});
        }
        if (list.size() < elements)
            list.append(QJsonObject{{"type", "line"}, {"id", QStringLiteral("l%1").arg(group)}});
    }
    return QJsonObject{{"type", "excalidraw"}, {"elements", list}};
}

// Inserts one row, asks for it back and returns its id, which the links and the panel need. A
// reply without a text id gives an empty string rather than an error.
QString insertRow(const QString& table, const QJsonObject& row) {
    return await(norv::backend::BackendClient::instance().from(table).insert(row).select().single().execute())
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
}

// The refresh as read one link at a time: each drawing, then each note, by a request of its own; then the
// same summaries and the memory rebuilt with the same texts.
QCoro::Task<void> refreshOneAtATime(QString title, QJsonArray live,
                                    norv::llm::ConversationBufferMemory* memory) {
    // The title and the content are parameters by value because the coroutine suspends at each
    // request and must own what it reads afterwards. The memory is only pointed to, so the caller
    // has to keep it alive until the task ends.
    const auto canvases = norv::container().read(app::canvasRepositoryProvider);
    const auto notes = norv::container().read(app::noteRepository);
    QList<note_chat::LinkedItem> diagrams, linked;
    for (const QString& id : note_chat::canvasLinkIds(live)) {
        // Each request is awaited before the next one starts, so the waits add up: ten drawings
        // and fifty notes make sixty round trips. That is the cost the panel's own refresh is
        // compared with.
        auto reading = canvases->getCanvas(id);
        // A drawing that comes back as no value is left out of the context, and the others keep
        // their order.
        if (const std::optional<app::CanvasModel> canvas = co_await reading)
            diagrams.append({canvas->title, note_chat::summarizeExcalidraw(*canvas)});
    }
    for (const QString& id : note_chat::noteLinkIds(live)) {
        // A note that cannot be read is skipped, so one bad link does not end the whole refresh.
        // The drawings above have no such guard, and an exception there leaves the coroutine.
        try {
            auto reading = notes->getNote(id);
            const app::NoteModel note = co_await reading;
            linked.append({note.title, note_chat::plainTextOrEmpty(note.content)});
        } catch (...) {
        }
    }
    // Has to be read before the clear below, which would take the earlier pairs with it.
    const QList<note_chat::Pair> kept = note_chat::carriedOver(memory->messages());
    memory->clear();
    // The context goes in first, as a pair of a fixed input and the context text. The comparison
    // in main relies on this place: it reads the context text as message 1, just after the input
    // at 0.
    memory->saveContext(
        note_chat::kContextPairInput,
        note_chat::noteContextText(title, note_chat::plainTextOrEmpty(live), linked, diagrams));
    for (const note_chat::Pair& pair : kept) memory->saveContext(pair.input, pair.output);
}

// Posts a key press into a field every 10 ms from a thread of its own, stamped with the time it was posted;
// the next paint of the field's text after a press ends that key's wait.
class KeyTyper : public QObject {
public:
    // A QPlainTextEdit draws on its viewport, so the paint events have to be caught there and not
    // on the field itself. The clock starts once and is never restarted, which lets both threads
    // measure from the same zero.
    explicit KeyTyper(QPlainTextEdit* field) : field_(field) {
        field_->viewport()->installEventFilter(this);
        clock_.start();
    }
    void start() {
        // Set before the thread exists, or its loop could find false and end at once. A second
        // start is fine after stop, which has waited for the old thread: replacing a QThread that
        // still runs would abort the program.
        running_ = true;
        thread_.reset(QThread::create([this] {
            while (running_) {
                {
                    // The stamp is stored before the key is posted. In the other order the GUI
                    // thread could handle and paint the key first, and its wait would be charged
                    // to a later paint. The lock covers only the list, not the posting or the
                    // sleep.
                    std::lock_guard lock(mutex_);
                    posted_.push_back(clock_.nsecsElapsed());
                }
                // postEvent may be called from any thread and takes ownership of the event. The
                // key is handled later on the field's own thread, behind whatever that thread is
                // busy with, and this delay is what gets measured.
                QCoreApplication::postEvent(
                    field_, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
                QThread::msleep(10);
            }
        }));
        thread_->start();
    }
    // Stops typing once every key posted has been painted; the waits, in ms.
    std::vector<double> stop() {
        running_ = false;
        // After this wait no further stamp can be added, so the list checked below can only
        // shrink.
        thread_->wait();
        // The remaining keys need the GUI thread to handle and paint them, so events have to run
        // here. The lock is taken anew for each check, as the paint filter needs it too.
        spinUntil([&] {
            std::lock_guard lock(mutex_);
            return posted_.empty();
        });
        // Hands the waits over and leaves the list empty, so the next round of typing does not
        // include this one.
        return std::exchange(waits_, {});
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Taken as the paint event arrives, before the field draws, so the drawing itself is
            // not part of the wait.
            const qint64 now = clock_.nsecsElapsed();
            std::lock_guard lock(mutex_);
            // One paint ends the wait of every key stamped so far. Keys stamped at 0, 10 and 20 ms
            // with a paint at 25 ms give waits of 25, 15 and 5 ms.
            for (qint64 posted : posted_) waits_.push_back(double(now - posted) / 1e6);
            posted_.clear();
        }
        // The event is only observed; returning true would keep the field from painting.
        return false;
    }

private:
    QPlainTextEdit* field_;
    QElapsedTimer clock_;
    std::atomic<bool> running_{false};
    std::unique_ptr<QThread> thread_;
    // Guards posted_, which the typing thread fills and the GUI thread empties. waits_ needs no
    // lock, as only the GUI thread touches it.
    std::mutex mutex_;
    std::vector<qint64> posted_;
    std::vector<double> waits_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Without buffering, each figure is out as soon as it is printed, even if a later step fails.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each timed step."),
                      QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.process(application);
    // Zero, a negative number or text that is not a number gives one run, so the medians have at
    // least one value.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    // Drops Qt's log lines from here on, so that they do not mix with the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    return norv::bench::reportingFailures([&] {
        // Declared first so that it is destroyed last, after the preferences, the provider and the
        // panel that work with files inside it.
        QTemporaryDir folder;
        norv::PreferencesPlugin preferences(&norv::defaultMessenger(),
                                            folder.filePath(QStringLiteral("p.json")));
        const QString backendFolder = folder.filePath(QStringLiteral("backend"));
        const QString owner =
            norv::bench::openBenchAccount(backendFolder, parser.value(QStringLiteral("schema")));

        // The model: an OpenAI-compatible provider answering 100 KB in 5,000 pieces, 1 ms apart.
        struct Provider : norv::test::FakeLlmServer {
            Provider() : FakeLlmServer(Protocol::OpenAI) {}
        };
        norv::bench::ServedOnThread<Provider> provider;
        // The paragraph has 77 characters, so 1,500 copies make 115,500, enough to cut 102,400
        // from. Fewer than 1,330 copies would leave the answer short.
        const QString answer =
            QStringLiteral("An answer paragraph with **bold** words and `code`, a sentence or two long.\n\n")
                .repeated(1500)
                .left(100 * 1024);
        // The reply is changed on the server's own thread, so it is not written here while the
        // server may be using it.
        provider.onThread([&](Provider*& server) {
            server->reply.pieces.clear();
            // Whole division: 102,400 / 5,000 gives 20 characters a piece, which makes 5,120
            // pieces. At 1 ms apart the answer lasts at least about five seconds, the time in
            // which keys are typed.
            const qsizetype size = answer.size() / 5000;
            for (qsizetype at = 0; at < answer.size(); at += size)
                server->reply.pieces.append(answer.mid(at, size));
            server->reply.pauseMs = 1;
        });
        {
            QFile keys(norv::backend::EmbeddedFunctions::keysFile(backendFolder));
            if (!keys.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the keys file");
            keys.write(QJsonDocument(QJsonObject{{"OPENROUTER_API_KEY", provider->apiKey}}).toJson());
        }
        const QString envPath = folder.filePath(QStringLiteral(".env"));
        {
            // The inner block closes the file, and so writes it out, before loadEnv reads it
            // below.
            QFile env(envPath);
            if (!env.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the environment file");
            env.write("OPENROUTER_BASE_URL=" + provider->baseUrl().toString().toUtf8() + "\n");
        }
        awaitDone(app::loadEnv(envPath));

        // --- The question about a large note ---
        QStringList noteIds;
        for (int i = 0; i < 50; ++i) {
            const QString body = QStringLiteral("Linked note %1 says something useful. ").arg(i).repeated(50);
            noteIds.append(insertRow(QStringLiteral("notes"),
                                     {{"title", QStringLiteral("Linked %1").arg(i)},
                                      {"creator_id", owner},
                                      {"content", QJsonArray{QJsonObject{{"insert", body + "\n"}}}}}));
        }
        QStringList canvasIds;
        // The seeds 10 to 19 make ten different drawings. The scene is stored as JSON text in the
        // content column, unlike a note's content, which is stored as an array.
        for (int i = 0; i < 10; ++i)
            canvasIds.append(insertRow(
                QStringLiteral("canvases"),
                {{"title", QStringLiteral("Drawing %1").arg(i)},
                 {"creator_id", owner},
                 {"canvas_type", "excalidraw"},
                 {"content",
                  QString::fromUtf8(QJsonDocument(scene(2000, 10 + i)).toJson(QJsonDocument::Compact))}}));
        QJsonArray live;
        qsizetype liveSize = 0;
        // From paragraph 1,000 on a line has 64 characters, so it takes about 3,200 paragraphs to
        // reach the size. The last note link falls at 49 * 40 = 1,960 and the last drawing link at
        // 9 * 200 = 1,800, so all of them fit. A much smaller size would drop links and fail the
        // count check below.
        for (int i = 0; liveSize < 200 * 1024; ++i) {
            const QString line =
                QStringLiteral("Paragraph %1 of the open note, with its thoughts written out.\n").arg(i);
            live.append(QJsonObject{{"insert", line}});
            liveSize += line.size();
            if (i % 40 == 0 && i / 40 < 50)
                live.append(QJsonObject{
                    {"insert",
                     QJsonObject{{"noteLink", QJsonObject{{"id", noteIds[i / 40]}, {"title", "t"}}}}}});
            if (i % 200 == 0 && i / 200 < 10)
                live.append(QJsonObject{
                    {"insert",
                     QJsonObject{{"canvasLink", QJsonObject{{"id", canvasIds[i / 200]}, {"title", "t"}}}}}});
        }
        const QString noteId = insertRow(QStringLiteral("notes"),
                                         {{"title", "Open note"}, {"creator_id", owner}, {"content", live}});
        // Set before the panel is created, with the same content as the stored row, so the panel's
        // first reading already finds the links.
        norv::container().notifier(app::noteLiveContentProvider(noteId)).setState(live);

        app::NoteChatPanel panel(noteId);
        panel.resize(450, 900);
        panel.show();
        spinUntil([&] { return panel.isStarted(); });
        if (!panel.memory()) throw std::runtime_error("the panel's chat did not start");
        // Makes sure the full load is measured: a refresh with links missing would look faster
        // than it is.
        if (panel.linkedNotes().size() != 50 || panel.linkedCanvases().size() != 10)
            throw std::runtime_error("the note's links were not all read");

        AwakeClock awake;
        std::vector<double> refreshTimes, refreshStalls, oneTimes, oneStalls;
        // The context text as the panel wrote it when it started, kept to show that repeated
        // refreshes do not change it.
        const QString panelText = panel.memory()->messages().value(1).content;
        // Run 0 warms up both ways and is not recorded, so five runs mean six passes.
        for (int run = 0; run <= runs; ++run) {
            // What the panel runs before a question in a note context.
            QElapsedTimer timer;
            timer.start();
            awake.start();
            // The memory is rebuilt last because its text is made from the drawings and notes that
            // the two loads read.
            awaitDone(panel._loadLinkedCanvasesFromCurrentNote());
            awaitDone(panel._loadLinkedNotesFromCurrentNote());
            awaitDone(panel._updateContextInMemory());
            const double stall = awake.stopLongestMs();
            if (run > 0) {
                refreshTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
                refreshStalls.push_back(stall);
            }
            // New for each run, so no earlier pairs are carried over and its message 1 is the
            // context just written.
            norv::llm::ConversationBufferMemory reference;
            timer.restart();
            awake.start();
            awaitDone(refreshOneAtATime(QStringLiteral("Open note"), live, &reference));
            const double oneStall = awake.stopLongestMs();
            if (run > 0) {
                oneTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
                oneStalls.push_back(oneStall);
            }
            // The times are comparable only if both ways produce the same text, so a difference
            // ends the bench instead of printing figures.
            if (reference.messages().value(1).content != panel.memory()->messages().value(1).content ||
                panelText != panel.memory()->messages().value(1).content)
                throw std::runtime_error("the two refreshes wrote different contexts");
        }
        std::printf(
            "refresh before a question (200 KB note, 50 notes, 10 drawings of 2,000 elements): median %.1f "
            "ms "
            "(target %.0f), longest GUI stretch %.1f ms (target %.0f); links read one at a time: median %.1f "
            "ms, "
            "longest GUI stretch %.1f ms\n",
            percentile(refreshTimes, 0.5), kRefreshTargetMs, percentile(refreshStalls, 1.0), kFrameMs,
            percentile(oneTimes, 0.5), percentile(oneStalls, 1.0));

        // --- One drawing of 10,000 elements ---
        const QJsonObject big = scene(10000, 7);
        // Sorted out before timing, so both searches get the same lists and only the matching is
        // measured. With 1,000 groups each list has 3,000 entries; arrows and lines go in neither.
        QList<QJsonObject> shapes, texts;
        for (const QJsonValue& value : big.value(QStringLiteral("elements")).toArray()) {
            const QJsonObject element = value.toObject();
            const QString type = element.value(QStringLiteral("type")).toString();
            if (type == u"text")
                texts.append(element);
            else if (type == u"rectangle" || type == u"ellipse" || type == u"diamond")
                shapes.append(element);
        }
        QString summary;
        const double summaryMs =
            norv::bench::medianMs(runs, [&] { summary = note_chat::summarizeScene(big); });
        QStringList fast, pairs;
        const double fastMs =
            norv::bench::medianMs(runs, [&] { fast = note_chat::shapeLabels(shapes, texts); });
        // Comparing every shape with every text means 9,000,000 pairs a run, so this side is held
        // to three runs at most.
        const double pairsMs = norv::bench::medianMs(
            std::min(runs, 3), [&] { pairs = note_chat::shapeLabelsByPairs(shapes, texts); });
        if (fast != pairs) throw std::runtime_error("the two label searches disagree");
        std::printf(
            "summary of a drawing of 10,000 elements (%lld shapes, %lld texts): median %.1f ms (target "
            "%.0f); its "
            "label search %.1f ms; the all-pairs label search %.1f ms (same labels)\n",
            qlonglong(shapes.size()), qlonglong(texts.size()), summaryMs, kSummaryTargetMs, fastMs, pairsMs);

        // --- Typing while an answer streams ---
        awaitDone(panel._toggleWebSearchMode());
        awaitDone(panel._startNewChat());
        QPlainTextEdit* field = panel.inputBar()->field();
        KeyTyper typer(field);
        bool ended = false;
        // Connected before the question is sent, so the end cannot be missed and leave the wait
        // below spinning.
        QObject::connect(&panel, &app::NoteChatPanel::questionEnded, [&] { ended = true; });
        field->setPlainText(QStringLiteral("Tell me about the note"));
        panel.inputBar()->submitMessage();
        // Typing begins only once the last message has text. The emptiness check has to come
        // first, as an empty list has no last message.
        spinUntil(
            [&] { return !panel.chatHistory().isEmpty() && !panel.chatHistory().last().text.isEmpty(); });
        typer.start();
        spinUntil([&] { return ended; });
        const std::vector<double> streaming = typer.stop();
        // Compares lengths only, without the blank ends. An answer cut short would have given the
        // typing less streaming to compete with.
        if (panel.chatHistory().last().text.size() < answer.trimmed().size())
            throw std::runtime_error("the answer did not arrive whole");
        // The same typing for as long with nothing streaming.
        typer.start();
        QElapsedTimer quiet;
        quiet.start();
        // Connected to nothing: its timeouts wake the event loop every 50 ms, so the elapsed time
        // is looked at even when nothing else happens.
        QTimer tick;
        tick.start(50);
        // Two seconds at one key every 10 ms give about 200 waits at most, fewer than the
        // streaming round collects.
        spinUntil([&] { return quiet.elapsed() >= 2000; });
        const std::vector<double> idle = typer.stop();
        std::printf(
            "typing while a 100 KB answer streams in 5,000 pieces: %zu keys, key to paint p99 %.2f ms max "
            "%.2f ms "
            "(target %.0f); with no stream p99 %.2f ms\n",
            streaming.size(), percentile(streaming, 0.99), percentile(streaming, 1.0), kKeyTargetMs,
            percentile(idle, 0.99));
        return 0;
    });
}
