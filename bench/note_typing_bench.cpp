// Times typing into a 1 MB note full of tags and note, canvas and PDF links: each keystroke goes as a key
// event into the note screen's editor and is measured until the event loop has handled what it queued
// (the editor's change, the screen's change handler with its temporary copy, tag marking and triggers,
// the link views' places, the paint). The writes of the temporary copy, once a second while typing goes
// on, are timed by the GUI thread's processor time, on the screen's state over the same note without the
// screen. The processor time each thread takes meanwhile is printed below the keystroke. A plain editor over
// the same document in the same size (no screen, no handler) is typed into by turns with the screen, ten
// keystrokes each, so that the machine's drift falls on both alike: the ratio of their medians in each pair
// of batches is printed, with its target. Then the plain editor with the link views alone. Then typing
// pauses ten times, one character each, until the note's live content is published: the longest GUI turn of
// each. Target: under 16 ms a keystroke, and a turn; the screen at most 1.3 times the plain editor.
//
//   note_typing_bench [--kilobytes N] [--keystrokes N] [--only plain|views|screen|copy] [--schema DIR]

#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMap>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/features/notes/models/note_content.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/editor/link_embed_builders.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "bench/note_bench_workspace.h"
#include "platform/backend/backend_client.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/state.h"

namespace {

constexpr double kKeystrokeTargetMs = 16;
constexpr double kRatioTarget = 1.3;

using namespace norv::bench;
using norv::backend::BackendClient;

QJsonObject textOp(const QString& text, const QJsonObject& attributes = {}) {
    QJsonObject op{{QStringLiteral("insert"), text}};
    if (!attributes.isEmpty()) op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

QJsonObject embedOp(const char* type, const QString& payload) {
    return QJsonObject{{QStringLiteral("insert"), QJsonObject{{QString::fromLatin1(type), payload}}}};
}

// About `kilobytes` of text; every line holds a marked tag, and every other one a link to a note, a canvas
// or a PDF, so the note has tens of thousands of tags and links.
QJsonArray taggedLinkedContent(int kilobytes, const QString& noteId, const QString& canvasId) {
    QJsonArray ops;
    ops.append(textOp(QStringLiteral("Linked note\n")));
    qint64 size = 0;
    for (int i = 0; size < qint64(kilobytes) * 1024; ++i) {
        const QString tag = QStringLiteral("#topic%1").arg(i % 50);
        const QString line =
            QStringLiteral(" line %1 of the linked note, written to fill a megabyte ").arg(i);
        ops.append(textOp(tag, QJsonObject{{QStringLiteral("tag"), tag}}));
        ops.append(textOp(line));
        switch (i % 6) {
            case 0:
                ops.append(embedOp(app::note_content::kNoteLink,
                                   app::note_content::writeLinkPayload(noteId, QStringLiteral("Target"))));
                break;
            case 2:
                ops.append(embedOp(app::note_content::kCanvasLink,
                                   app::note_content::writeLinkPayload(canvasId, QStringLiteral("Board"))));
                break;
            case 4:
                ops.append(embedOp(app::note_content::kPdfLink, QStringLiteral("report.pdf")));
                break;
            default:
                break;
        }
        ops.append(textOp(QStringLiteral("\n")));
        size += tag.size() + line.size() + 2;
    }
    return ops;
}

// Processor time each thread of the process has used so far, in nanoseconds, with the thread's name.
QMap<QString, std::pair<QString, qint64>> threadTimes() {
    QMap<QString, std::pair<QString, qint64>> times;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly)) continue;
        const qint64 onCpu = stat.readAll().split(' ').value(0).toLongLong();
        times.insert(tid, {QString::fromUtf8(comm.readAll()).trimmed(), onCpu});
    }
    return times;
}

// The processor time the threads used between `before` and now, by thread name (this one as "GUI"), in
// milliseconds a keystroke.
QMap<QString, double> threadsPerKeystroke(const QMap<QString, std::pair<QString, qint64>>& before,
                                          int keystrokes) {
    const QString self = QString::number(gettid());
    QMap<QString, double> used;
    const auto after = threadTimes();
    for (auto it = after.begin(); it != after.end(); ++it) {
        const qint64 spent = it->second - before.value(it.key(), {QString(), 0}).second;
        if (spent > 0)
            used[it.key() == self ? QStringLiteral("GUI") : it->first] += double(spent) / 1e6 / keystrokes;
    }
    return used;
}

// The processor time each thread took a keystroke, added up over batches of keystrokes into one editor.
struct ThreadTimes {
    QMap<QString, double> total;  // ms, by thread name
    int keystrokes = 0;

    QMap<QString, double> perKeystroke() const {
        QMap<QString, double> each;
        for (auto it = total.begin(); it != total.end(); ++it) each.insert(it.key(), it.value() / keystrokes);
        return each;
    }
};

// Puts the caret in the middle of the editor's document and the focus in it, with all of the document laid
// out. Qt lays a long text out a piece at a time after it is shown, and while it has not reached the end an
// edit lays out and moves nothing below the piece reached: typing starts where a note open for a few seconds
// is, whichever editor is timed.
void prepareTyping(norv::richtext::RichTextEditor& editor) {
    norv::richtext::RichTextController& controller = *editor.controller();
    controller.updateSelection(norv::richtext::TextSelection::collapsed(controller.document().length() / 2));
    editor.textArea()->setFocus();
    QCoreApplication::processEvents();
    const QTextDocument* mirror = qobject_cast<const QTextEdit*>(editor.textArea())->document();
    mirror->documentLayout()->blockBoundingRect(mirror->lastBlock());
    QCoreApplication::processEvents();
}

// Types `count` characters at the editor's caret, one key event each, and gives the time of each until the
// event loop has nothing left from it; the threads' processor time meanwhile is added to `threads`. The
// editor's window is made the active one first, untimed.
QList<double> typeInto(norv::richtext::RichTextEditor& editor, int count, ThreadTimes& threads) {
    QApplication::setActiveWindow(editor.window());
    editor.textArea()->setFocus();
    QCoreApplication::processEvents();
    const QString typed = QStringLiteral("typing #tag 노트 ");
    QList<double> samples;
    QElapsedTimer clock;
    const auto threadsBefore = threadTimes();
    for (int i = 0; i < count; ++i) {
        const QString text(typed.at((threads.keystrokes + i) % typed.size()));
        clock.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(editor.textArea(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(editor.textArea(), &release);
        QCoreApplication::processEvents();
        samples.append(double(clock.nsecsElapsed()) / 1e6);
    }
    const QMap<QString, double> used = threadsPerKeystroke(threadsBefore, 1);
    for (auto it = used.begin(); it != used.end(); ++it) threads.total[it.key()] += it.value();
    threads.keystrokes += count;
    return samples;
}

// How the layouts of the lines lie in memory. Qt visits every line below an edit, layout and engine, on each
// keystroke: scattered, each visit is a cache miss. `scattered` is the share of lines whose layout does not
// follow the one of the line before within a page; `pages` is how many memory pages hold them all (the
// layouts of lines laid out one after another share pages; with other blocks between them, each visit may
// take a page of its own).
struct LayoutPlacement {
    double scattered = 0;
    qsizetype pages = 0;
};

LayoutPlacement layoutPlacement(norv::richtext::RichTextEditor& editor) {
    const QTextDocument* mirror = qobject_cast<const QTextEdit*>(editor.textArea())->document();
    qint64 scattered = 0;
    quintptr previous = 0;
    QSet<quintptr> pages;
    for (QTextBlock block = mirror->begin(); block.isValid(); block = block.next()) {
        const auto at = reinterpret_cast<quintptr>(block.layout()->engine());
        if (previous != 0 && (at < previous || at - previous > 4096)) ++scattered;
        previous = at;
        pages.insert(at / 4096);
    }
    return {double(scattered) / std::max(1, mirror->blockCount()), pages.size()};
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Opens the note titled `title`, one of the two notes `state` lists once they are in.
void openNoteTitled(app::NoteScreenState& state, const QString& title) {
    spinUntil([&] { return state.notes.size() == 2; });
    bool opened = false;
    const qint64 index = state.notes[0].title == title ? 0 : 1;
    // Named: the coroutine reaches `state` and `opened` through the lambda, which must outlive it.
    const auto open = [&]() -> QCoro::Task<void> {
        co_await state.selectNote(index);
        opened = true;
    };
    auto opening = open();
    spinUntil([&] { return opened; });
    QCoreApplication::processEvents();
}

// The processor time this thread has used, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Processor time of the GUI thread for one write of the temporary copy. Time the thread spends blocked
// (waiting for the workers) or waiting for a core (the workers share them) is not counted.
struct CopyWriteTimes {
    QList<double> longestTurn;  // its start, or the longest event-loop turn until it is done
    QList<double> total;        // its start and all those turns
};

// Writes the open note's temporary copy `count` times (what steady typing causes once a second) and gives
// the GUI thread's processor time for each write: its start, then every event-loop turn until it is done.
CopyWriteTimes timeCopyWrites(app::NoteScreenState& state, int count) {
    CopyWriteTimes times;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        double at = threadCpuMs();
        const double start = at;
        // Named: the coroutine reaches `state` and `done` through the lambda, which must outlive it.
        const auto write = [&]() -> QCoro::Task<void> {
            auto copying = state.saveTempNoteImmediately();
            co_await copying;
            done = true;
        };
        auto writing = write();
        double longest = threadCpuMs() - at;
        while (!done) {
            at = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, threadCpuMs() - at);
        }
        times.longestTurn.append(longest);
        times.total.append(threadCpuMs() - start);
    }
    return times;
}

// Types one character into the note screen's editor `count` times, each time letting typing pause until the
// note's live content is published, and gives the GUI thread's processor time of the longest event-loop turn
// after the keystroke until then (the snapshot handed to the worker, the list that comes back, the one it
// replaces).
QList<double> timeLivePublishes(norv::richtext::RichTextEditor& editor, const app::NoteScreenState& state,
                                int count) {
    const QString noteId = state.openNoteId().value_or(QString());
    // Counted, not kept: a list held here would be the one freed when the next replaces it.
    int publications = 0;
    const norv::ProviderSubscription counting =
        norv::container().listen(app::noteLiveContentProvider(noteId),
                                 [&publications](const std::optional<QJsonArray>&) { ++publications; });
    QList<double> longest;
    for (int i = 0; i < count; ++i) {
        const int before = publications;
        // The keystroke itself, timed above, is not part of it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(editor.textArea(), &press);
        QCoreApplication::processEvents();
        double worst = 0;
        while (publications == before) {
            const double at = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            worst = std::max(worst, threadCpuMs() - at);
        }
        longest.append(worst);
    }
    return longest;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    NoteBenchWorkspace::addOptions(parser);
    parser.addOption({QStringLiteral("keystrokes"), QStringLiteral("Characters typed."),
                      QStringLiteral("count"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Only this measure, to profile it alone."),
                      QStringLiteral("plain|views|screen")});
    parser.process(arguments);
    const QString only = parser.value(QStringLiteral("only"));
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    const int kilobytes = NoteBenchWorkspace::kilobytes(parser);
    const int keystrokes = std::max(1, parser.value(QStringLiteral("keystrokes")).toInt());

    const NoteBenchWorkspace workspace(NoteBenchWorkspace::schema(parser));
    const QString& owner = workspace.owner();
    BackendClient client = BackendClient::instance();
    app::NoteRepository repository(client);
    app::NoteModel target;
    target.title = QStringLiteral("Target");
    target.content = QJsonArray{textOp(QStringLiteral("Target\n"))};
    target.creator = owner;
    target.createdAt = QDateTime::currentDateTime().addSecs(60);
    const QString targetId = await(repository.insertNote(target)).value_or(QString());
    const QString canvasId = await(client.from(QStringLiteral("canvases"))
                                       .insert(QJsonObject{{QStringLiteral("title"), QStringLiteral("Board")},
                                                           {QStringLiteral("creator_id"), owner}})
                                       .select()
                                       .single()
                                       .execute())
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString();
    app::NoteModel note;
    note.title = QStringLiteral("Linked note");
    note.content = taggedLinkedContent(kilobytes, targetId, canvasId);
    note.creator = owner;
    note.createdAt = QDateTime::currentDateTime();
    await(repository.insertNote(note));
    std::printf("note of %d KB in %lld operations\n", kilobytes, static_cast<long long>(note.content.size()));
    // The screen's console lines are paid for, not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // The plain editor and the note screen's editor, the same document in the same size, are typed into by
    // turns, a batch each: a drift of the machine's speed while the bench runs falls on both alike, and each
    // pair of batches gives a ratio.
    std::unique_ptr<app::NoteScreen> screen;
    norv::ProviderSubscription publishing;
    int publications = 0;
    if (wanted("screen")) {
        screen = std::make_unique<app::NoteScreen>();
        screen->resize(1300, 900);
        screen->show();
        app::NoteScreenState& state = screen->state();
        spinUntil([&] { return !state.canvases.isEmpty(); });
        openNoteTitled(state, note.title);
        publishing =
            norv::container().listen(app::noteLiveContentProvider(state.openNoteId().value_or(QString())),
                                     [&publications](const std::optional<QJsonArray>&) { ++publications; });
        prepareTyping(*screen->editorFrame()->editor());
    }
    std::unique_ptr<norv::richtext::RichTextController> plainController;
    std::unique_ptr<norv::richtext::RichTextEditor> plainEditor;
    if (wanted("plain")) {
        plainController = std::make_unique<norv::richtext::RichTextController>(
            norv::richtext::Document::fromJson(note.content));
        plainEditor = std::make_unique<norv::richtext::RichTextEditor>(plainController.get(),
                                                                       app::noteEditorSettings());
        plainEditor->resize(screen ? screen->editorFrame()->editor()->size() : QSize(1100, 800));
        plainEditor->show();
        QCoreApplication::processEvents();
        prepareTyping(*plainEditor);
    }
    const LayoutPlacement plainPlacement = plainEditor ? layoutPlacement(*plainEditor) : LayoutPlacement();
    const LayoutPlacement screenPlacement =
        screen ? layoutPlacement(*screen->editorFrame()->editor()) : LayoutPlacement();
    // What a pause in typing starts on the screen (the live content published, the temporary copy written)
    // is let run to its end after each of its batches, untimed, so none of it falls into the plain editor's
    // batch that follows. The copy's writes are timed on their own below.
    const auto settleScreen = [&] {
        app::NoteScreenState& state = screen->state();
        QElapsedTimer waited;
        waited.start();
        const int before = publications;
        spinUntil([&] { return publications > before || waited.elapsed() > 2000; });
        bool written = false;
        markWhenDone(state.saveTempNoteImmediately(), &written);
        spinUntil([&] { return written; });
    };
    constexpr int kBatch = 10;
    QList<double> plain;
    QList<double> screenTyping;
    QList<double> ratios;
    ThreadTimes plainThreads;
    ThreadTimes screenThreads;
    for (int done = 0, batch = 0; done < keystrokes; done += kBatch, ++batch) {
        const int count = std::min(kBatch, keystrokes - done);
        QList<double> plainBatch;
        QList<double> screenBatch;
        const auto typePlain = [&] {
            if (plainEditor) plainBatch = typeInto(*plainEditor, count, plainThreads);
        };
        const auto typeScreen = [&] {
            if (!screen) return;
            screenBatch = typeInto(*screen->editorFrame()->editor(), count, screenThreads);
            settleScreen();
        };
        // Which goes first changes from batch to batch.
        if (batch % 2 == 0) {
            typePlain();
            typeScreen();
        } else {
            typeScreen();
            typePlain();
        }
        plain += plainBatch;
        screenTyping += screenBatch;
        if (!plainBatch.isEmpty() && !screenBatch.isEmpty())
            ratios.append(median(screenBatch) / median(plainBatch));
    }
    QList<double> livePublishes;
    if (screen) livePublishes = timeLivePublishes(*screen->editorFrame()->editor(), screen->state(), 10);
    plainEditor.reset();
    screen.reset();

    QList<double> withViews;
    ThreadTimes viewsThreads;
    if (wanted("views")) {
        // The same editor with the link views the screen registers, but no screen: what the views cost.
        const auto none = [] { return QList<app::NoteModel>(); };
        const auto noCanvases = [] { return QList<app::CanvasModel>(); };
        norv::richtext::RichTextController controller(norv::richtext::Document::fromJson(note.content));
        norv::richtext::RichTextEditor editor(
            &controller, app::noteEditorSettings(
                             {std::make_shared<app::NoteLinkEmbedBuilder>(nullptr, none, none),
                              std::make_shared<app::CanvasLinkEmbedBuilder>(nullptr, noCanvases, noCanvases),
                              std::make_shared<app::PdfLinkEmbedBuilder>(nullptr),
                              std::make_shared<app::HorizontalRuleEmbedBuilder>()}));
        editor.resize(1100, 800);
        editor.show();
        QCoreApplication::processEvents();
        prepareTyping(editor);
        withViews = typeInto(editor, keystrokes, viewsThreads);
    }

    CopyWriteTimes copyWrites;
    if (wanted("copy")) {
        // The copy is written from the note screen's state alone: without a screen, no layout or paint of
        // the editor shares the turns timed.
        app::NoteScreenState state;
        openNoteTitled(state, note.title);
        copyWrites = timeCopyWrites(state, 10);
    }

    norv::bench::printFiguresHeading();
    const auto print = [](const char* label, const QList<double>& values) {
        if (!values.isEmpty()) norv::bench::printFigure(label, values, kKeystrokeTargetMs);
    };
    const auto printThreads = [](const ThreadTimes& threads) {
        const QMap<QString, double> each = threads.perKeystroke();
        for (auto it = each.begin(); it != each.end(); ++it)
            std::printf("  processor time a keystroke, thread \"%s\": %.2f ms\n", qPrintable(it.key()),
                        it.value());
    };
    print("plain editor: one keystroke", plain);
    printThreads(plainThreads);
    print("note screen editor: one keystroke", screenTyping);
    printThreads(screenThreads);
    if (!ratios.isEmpty()) {
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios[ratios.size() / 2];
        std::printf("%-44s %10.2f %10.2f %6.1f %s\n", "note screen / plain, medians of paired batches", ratio,
                    ratios.last(), kRatioTarget, ratio <= kRatioTarget ? "ok" : "OVER");
        std::printf("  %lld pairs of %d keystrokes; lowest ratio %.2f\n",
                    static_cast<long long>(ratios.size()), kBatch, ratios.first());
        std::printf("  lines whose layout lies apart from the one before: plain %.0f %%, screen %.0f %%\n",
                    plainPlacement.scattered * 100, screenPlacement.scattered * 100);
        std::printf("  memory pages holding the lines' layouts: plain %lld, screen %lld\n",
                    static_cast<long long>(plainPlacement.pages),
                    static_cast<long long>(screenPlacement.pages));
    }
    print("plain editor with link views: one keystroke", withViews);
    printThreads(viewsThreads);
    print("live content after a pause: GUI time, longest turn", livePublishes);
    print("temporary copy of the note: GUI time of a write, longest turn", copyWrites.longestTurn);
    print("temporary copy of the note: GUI time of a write, all turns", copyWrites.total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
