// Times the rich-text component on note-sized documents: opening a large note, typing into the
// middle of one with the editor showing it (target: under 16 ms a keystroke), and joining many small
// changes into one undo step. The same typing on a plain QTextEdit is printed beside ours, so the cost
// of our layer over Qt's own text engine stays visible (target: at most twice its time); the undo step
// is built of N and of 2N changes, which should take twice as long, not four times.
//
//   richtext_bench [--open-kb N] [--keystrokes N] [--changes N] [--seed N]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/delta_markdown.h"
#include "platform/richtext/document.h"
#include "platform/richtext/history.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace norv::richtext {
namespace {

// Builds random notes, times work on them and prints the results; run calls the stages in a fixed
// order and passes one random stream through them. Timed stretches are read with msSince, which
// keeps fractions of a millisecond, and those with a widget on show take in processUntilIdle, so
// layout and paint count too. The typing stages keep one sample a keystroke for statsOf to sum up.
// The undo stage also replays the joined step both ways and prints whether the documents match.
// The QApplication must exist first, because processUntilIdle hangs its event filter on it.
double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Counts every event Qt delivers, so "idle" can mean a pass of the event loop that delivered nothing.
class EventCounter : public QObject {
public:
    // Set back to zero by processUntilIdle before each pass, so it holds the events of one pass,
    // not a running total.
    int count = 0;

protected:
    // Returning false lets the event go on to its receiver; true would swallow it, and nothing
    // would be laid out or painted.
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// Runs the event loop until two passes in a row deliver no event: pending layout, paint and
// zero-delay timers are then all done.
void processUntilIdle() {
    // Made and installed once, on the first call, then kept for the life of the process. A new
    // filter on each call would stack up, adding its own cost to every later event and so to later
    // samples.
    static EventCounter* counter = [] {
        auto* filter = new EventCounter;
        qApp->installEventFilter(filter);
        return filter;
    }();
    int quiet = 0;
    // Any event sets the run of quiet passes back to zero. Passes that deliver 3, 0, 1, 0 and 0
    // events give quiet 0, 1, 0, 1, 2, so the fifth ends the loop. A repeating zero-delay timer
    // would keep it from ending.
    while (quiet < 2) {
        counter->count = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = counter->count == 0 ? quiet + 1 : 0;
    }
}

// Draws all its choices from one random stream, so in one build a seed and an order of calls
// settle the content. One extra pick anywhere changes everything generated after it.
class NoteGenerator {
public:
    explicit NoteGenerator(unsigned seed) : random_(seed) {}

    // A note of about `bytes` bytes of operation-list JSON: paragraphs with bold, italic and links,
    // headings, lists of each kind, images, rules and note links.
    Delta make(qsizetype bytes) {
        // The size is checked once per 50 blocks, since each check writes the whole note out as
        // JSON. The note therefore runs past `bytes` by up to one batch, and even a size of 0
        // gives 50 blocks.
        Delta note;
        int paragraph = 0;
        while (true) {
            for (int i = 0; i < 50; ++i, ++paragraph) addBlock(note, paragraph);
            if (QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact).size() >= bytes) return note;
        }
    }

    // Both ends are included, so pick(0, 2) gives 0, 1 or 2; low must not be above high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    // The index alone decides the kind of block, and the three tests never overlap: multiples of
    // 15 end in 0 or 5, lists in 3, embeds in 7. Of blocks 0 to 119, 8 are headings, 12 are lists,
    // 3 hold embeds and 97 are plain paragraphs.
    void addBlock(Delta& note, int index) {
        if (index % 15 == 0) {
            addWords(note, pick(2, 6), false);
            // The heading level goes on the newline that ends the line, not on its words, so the
            // words have to be inserted first. List items below work the same way.
            note.insert(QStringLiteral("\n"), {{keys::header, pick(1, 3)}});
            return;
        }
        if (index % 10 == 3) {
            static const QString kinds[] = {list_values::bullet, list_values::ordered,
                                            list_values::unchecked};
            const QString kind = kinds[pick(0, 2)];
            for (int item = 0; item < 3; ++item) {
                addWords(note, pick(3, 10), true);
                Attributes block{{keys::list, kind}};
                // Only the middle of the three items can be indented, about half the time, so a
                // nested item has one at the outer level on each side.
                if (item == 1 && pick(0, 1)) block.insert(keys::indent, 1);
                note.insert(QStringLiteral("\n"), block);
            }
            return;
        }
        if (index % 40 == 7) {
            switch (pick(0, 2)) {
                case 0:
                    note.insert(Embed{QStringLiteral("hr"), QString()});
                    break;
                case 1:
                    // The size is given twice, as numbers and inside the style text; change both
                    // together.
                    note.insert(
                        Embed{QStringLiteral("image"),
                              QStringLiteral("/tmp/bench-missing-%1.png").arg(index)},
                        {{QStringLiteral("width"), 320},
                         {QStringLiteral("height"), 200},
                         {QStringLiteral("style"), QStringLiteral("width: 320.00; height: 200.00;")}});
                    break;
                default:
                    note.insert(QStringLiteral("관련: "));
                    // The embed's data is itself JSON held in a string. arg fills both places
                    // marked %1, so block 47 gets id "n47" and a title ending in 47.
                    note.insert(Embed{QStringLiteral("noteLink"),
                                      QStringLiteral("{\"id\":\"n%1\",\"title\":\"회의록 %1\"}").arg(index)});
            }
            // Shared by the three cases: each embed needs a newline to end its line, or the next
            // block would run on from it.
            note.insert(QStringLiteral("\n"));
            return;
        }
        addWords(note, pick(20, 60), true);
        note.insert(QStringLiteral("\n"));
    }

    // Each word gets at most one style, and the space after it carries that style too. The last
    // word has no space, so the line's newline follows it directly.
    void addWords(Delta& note, int count, bool marks) {
        static const QString words[] = {
            QStringLiteral("노트"),     QStringLiteral("회의"),    QStringLiteral("일정"),
            QStringLiteral("정리"),     QStringLiteral("project"), QStringLiteral("draft"),
            QStringLiteral("review"),   QStringLiteral("내용을"),  QStringLiteral("확인"),
            QStringLiteral("the"),      QStringLiteral("plan"),    QStringLiteral("및"),
            QStringLiteral("weekly"),   QStringLiteral("결과"),    QStringLiteral("summary"),
            QStringLiteral("아이디어"),
        };
        for (int i = 0; i < count; ++i) {
            // The upper bound is the last index of the 16 words above; change it along with the
            // table.
            QString word = words[pick(0, 15)];
            if (i + 1 < count) word += u' ';
            Attributes style;
            // Of 100 rolls, 10 give bold, 6 italic, 3 a link, 2 a colour and 79 nothing. With
            // marks off the fixed 99 falls past every limit, and no random number is drawn.
            const int roll = marks ? pick(0, 99) : 99;
            if (roll < 10)
                style.insert(keys::bold, true);
            else if (roll < 16)
                style.insert(keys::italic, true);
            else if (roll < 19)
                style.insert(keys::link, QStringLiteral("https://example.com/p/%1").arg(pick(1, 99)));
            else if (roll < 21)
                style.insert(keys::color, QStringLiteral("#e53935"));
            note.insert(word, style);
        }
    }

    std::mt19937 random_;
};

// Times in milliseconds; all stay zero when there were no samples.
struct Stats {
    double mean = 0, median = 0, p95 = 0, max = 0;
};

// Takes its own copy because it sorts; callers that are done with their samples move them in.
Stats statsOf(std::vector<double> samples) {
    Stats stats;
    if (samples.empty()) return stats;
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (double sample : samples) total += sample;
    stats.mean = total / double(samples.size());
    // With an even number of samples this is the upper of the two middle ones: for 1000 it is
    // index 500, not an average.
    stats.median = samples[samples.size() / 2];
    // The fraction is cut off, not rounded: 10 samples give 9.5 and so index 9, which is also the
    // largest.
    stats.p95 = samples[std::min(samples.size() - 1, size_t(double(samples.size()) * 0.95))];
    stats.max = samples.back();
    return stats;
}

// The target is judged by the 95th percentile, so a few slow keystrokes in a hundred don't raise
// the warning, though they still show in max.
void printTyping(const char* what, const Stats& stats) {
    std::printf("%s: mean %.3f ms, median %.3f ms, p95 %.3f ms, max %.3f ms%s\n", what, stats.mean,
                stats.median, stats.p95, stats.max, stats.p95 < 16.0 ? "" : "  OVER 16 ms TARGET (p95)");
}

// A text position in the middle of the document that is plain text, away from embeds.
qsizetype middleOf(const Document& document) {
    const QString& plain = document.toPlainText();
    // Starts at half the length and steps forward over newlines and embeds. If position 5 of 10 is
    // a newline and 6 a letter, the result is 6. The search stops at the last character whatever
    // it is, so the index stays inside the text.
    qsizetype at = document.length() / 2;
    while (at < plain.size() - 1 && (plain[at] == u'\n' || plain[at] == kEmbedChar)) ++at;
    return at;
}

void openNote(NoteGenerator& generator, qsizetype bytes) {
    // Generating the note and writing it as JSON happen before the timer starts, so only the
    // reading side is measured.
    const QByteArray json = QJsonDocument(generator.make(bytes).toJson()).toJson(QJsonDocument::Compact);

    QElapsedTimer timer;
    timer.start();
    const QJsonArray ops = QJsonDocument::fromJson(json).array();
    const double parseMs = msSince(timer);

    timer.restart();
    Document document = Document::fromJson(ops);
    const double buildMs = msSince(timer);
    // Read here because the document is moved into the controller below; being between two timers,
    // these calls are in none of the printed times.
    const qsizetype length = document.length();
    const qsizetype lines = document.lineCount();

    timer.restart();
    RichTextController controller(std::move(document));
    // Declared after the controller it points to, so it is destroyed before it.
    auto editor = std::make_unique<RichTextEditor>(&controller);
    editor->resize(900, 700);
    editor->show();
    // show() only asks for the window; layout and painting happen as events are delivered, so the
    // time is read after the loop goes quiet.
    processUntilIdle();
    const double showMs = msSince(timer);

    std::printf(
        "open %.2f MB note (%lld characters, %lld lines, %lld ops): parse JSON %.1f ms, build document %.1f "
        "ms, "
        "show in editor and lay out %.1f ms, total %.1f ms\n",
        double(json.size()) / (1024.0 * 1024.0), static_cast<long long>(length),
        static_cast<long long>(lines), static_cast<long long>(ops.size()), parseMs, buildMs, showMs,
        parseMs + buildMs + showMs);
}

void writeMarkdown(const Delta& note, const char* label) {
    // Built before the timer starts, so the figure covers the conversion alone.
    const Document document(note);
    QElapsedTimer timer;
    timer.start();
    const QString markdown = DeltaToMarkdown().convert(document);
    std::printf("write a %s note as Markdown (%lld characters out): %.1f ms\n", label,
                static_cast<long long>(markdown.size()), msSince(timer));
}

// The text form that saves compare and print (keys in the order they were set), beside Qt's writer.
void writeJsonText(const Delta& note, const char* label) {
    QElapsedTimer timer;
    timer.start();
    const QString ours = note.toJsonText();
    const double oursMs = msSince(timer);
    timer.restart();
    // This time includes building the tree of JSON values with toJson as well as writing it out,
    // while toJsonText is timed as a single call.
    const QByteArray qt = QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact);
    std::printf(
        "write a %s note as JSON text (%lld characters out): %.1f ms; through QJsonDocument %.1f ms\n", label,
        static_cast<long long>(ours.size()), oursMs, msSince(timer));
}

// Run with and without the view on the same note: the gap between the two results is what the
// editor adds to a keystroke.
Stats typeIntoOurs(const Delta& note, int keystrokes, const char* label, bool withView) {
    RichTextController controller{Document(note)};
    qsizetype seenLength = 0;
    // Reads the full plain text on every notice, so that cost is part of each sample. The length
    // it last saw is checked after the typing, to show that listeners run once the change is in
    // the document.
    controller.addListener([&] { seenLength = controller.document().toPlainText().size(); });
    std::unique_ptr<RichTextEditor> editor;
    if (withView) {
        editor = std::make_unique<RichTextEditor>(&controller);
        editor->resize(900, 700);
        editor->show();
    }
    qsizetype at = middleOf(controller.document());
    controller.updateSelection(TextSelection::collapsed(at));
    // Finishes the first layout and paint here; otherwise the first keystroke's sample would
    // include them.
    processUntilIdle();

    const QString typed = QStringLiteral("typing 노트를 빠르게 ");
    std::vector<double> samples;
    samples.reserve(size_t(keystrokes));
    QElapsedTimer timer;
    for (int i = 0; i < keystrokes; ++i) {
        timer.restart();
        // Replacing zero characters is a pure insertion. The typed text has no newline, so all
        // keystrokes lengthen the same paragraph, and each adds one QChar, which is why `at` moves
        // on by one.
        controller.replaceText(at, 0, QString(typed[i % typed.size()]));
        ++at;
        processUntilIdle();
        samples.push_back(msSince(timer));
    }
    if (seenLength != controller.document().length()) std::printf("  listener saw a stale length!\n");
    char what[160];
    std::snprintf(what, sizeof what, "type %d characters, %s document (%lld characters), %s", keystrokes,
                  label, static_cast<long long>(controller.document().length()),
                  withView ? "RichTextEditor" : "controller and listener alone, no view");
    const Stats stats = statsOf(std::move(samples));
    printTyping(what, stats);
    return stats;
}

// The reference gets the plain text alone, without styles, lists or images, but starts typing at
// the position middleOf gives for the same note.
Stats typeIntoQTextEdit(const Delta& note, int keystrokes, const char* label) {
    const Document document(note);
    QTextEdit edit;
    edit.setPlainText(document.toPlainText());
    edit.resize(900, 700);
    edit.show();
    QTextCursor cursor(edit.document());
    cursor.setPosition(int(middleOf(document)));
    edit.setTextCursor(cursor);
    processUntilIdle();

    const QString typed = QStringLiteral("typing 노트를 빠르게 ");
    std::vector<double> samples;
    samples.reserve(size_t(keystrokes));
    QElapsedTimer timer;
    for (int i = 0; i < keystrokes; ++i) {
        timer.restart();
        // insertText leaves the cursor behind the new character, so there is no position to
        // advance by hand.
        cursor.insertText(QString(typed[i % typed.size()]));
        processUntilIdle();
        samples.push_back(msSince(timer));
    }
    char what[160];
    // `document` is not touched by the typing, so the keystrokes are added to get the length at
    // the end.
    std::snprintf(what, sizeof what,
                  "type %d characters, %s document (%lld characters), plain QTextEdit (reference)",
                  keystrokes, label, static_cast<long long>(document.length() + keystrokes));
    const Stats stats = statsOf(std::move(samples));
    printTyping(what, stats);
    return stats;
}

// Small random changes that each fit the document left by the ones before.
std::vector<Delta> randomChanges(NoteGenerator& generator, qsizetype startLength, int count) {
    std::vector<Delta> changes;
    changes.reserve(size_t(count));
    // Follows the length the document would have after each change, so positions can be chosen
    // without applying anything. The changes fit only when applied in this order, starting from a
    // document of startLength.
    qsizetype length = startLength;
    for (int i = 0; i < count; ++i) {
        // The highest position is the last character itself, so insertions land before it and it
        // stays last.
        const qsizetype at = generator.pick(0, int(length - 1));
        Delta change;
        change.retain(at);
        switch (generator.pick(0, 3)) {
            case 0:
            case 1: {
                // One insertion in ten is a line break; the others are the first one to five
                // characters of the sample text.
                const QString text = generator.pick(0, 9) == 0
                                         ? QStringLiteral("\n")
                                         : QStringLiteral("글자 ab").left(generator.pick(1, 5));
                change.insert(text);
                length += text.size();
                break;
            }
            case 2: {
                // The limit spares the last character. With length 100 and at 97, a pick of 6
                // becomes 2: positions 97 and 98 go and 99 stays. At 99 the count is 0 and nothing
                // is removed. So length never falls below 1, which the next pick relies on.
                const qsizetype count = std::min<qsizetype>(generator.pick(1, 6), length - 1 - at);
                change.remove(count);
                length -= count;
                break;
            }
            default:
                // Half of these set bold and half carry a null value, which in the delta format
                // takes the attribute away. The same limit keeps the last character's attributes
                // as they are.
                change.retain(std::min<qsizetype>(generator.pick(1, 20), length - 1 - at),
                              {{keys::bold, generator.pick(0, 1) ? QJsonValue(true) : QJsonValue()}});
        }
        changes.push_back(change);
    }
    return changes;
}

// Joins `count` small changes into one undo step, as quick typing does, and gives the time it took.
double recordChanges(NoteGenerator& generator, const Delta& note, int count) {
    const Document base(note);
    const std::vector<Delta> changes = randomChanges(generator, base.length(), count);

    // Works on a copy, as `base` is needed unchanged for the checks at the end.
    Document applied = base;
    std::vector<Delta> undos;
    undos.reserve(changes.size());
    std::vector<double> samples;
    samples.reserve(changes.size());
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer each;
    for (const Delta& change : changes) {
        each.restart();
        // compose changes the document and returns the change that reverts it, which must be taken
        // now, while the state it leads back to is known.
        undos.push_back(applied.compose(change));
        samples.push_back(msSince(each));
    }
    const double applyMs = msSince(timer);

    History history;
    // A window this long keeps the changes close enough in time to be joined, however slow the
    // machine is.
    history.groupInterval = std::chrono::hours(24);
    history.maxSteps = 1;
    timer.restart();
    for (size_t i = 0; i < changes.size(); ++i)
        history.record(changes[i], undos[i], TextSelection::collapsed(0), TextSelection::collapsed(0));
    // Inside the timed stretch, so any joining left until the step is taken would be counted as
    // well.
    const std::optional<History::Entry> step = history.takeUndo();
    const double recordMs = msSince(timer);

    // After the timing, the step is tried both ways: its change on `base` must give `applied`, and
    // its undo on `applied` must give `base`. Either one failing prints NO.
    Document redone = base;
    redone.compose(step->change);
    Document undone = applied;
    undone.compose(step->undo);
    const Stats stats = statsOf(std::move(samples));
    std::printf(
        "apply %d small changes one by one to a %lld-character document: %.1f ms (mean %.4f ms, p95 %.4f ms, "
        "max %.3f ms)\n",
        count, static_cast<long long>(base.length()), applyMs, stats.mean, stats.p95, stats.max);
    std::printf(
        "join %d small changes into one undo step (%zu ops, undo %zu ops): %.1f ms (%.4f ms each); the step "
        "redoes them all: %s, undoes them all: %s\n",
        count, step->change.ops().size(), step->undo.ops().size(), recordMs, recordMs / count,
        redone == applied ? "yes" : "NO", undone == base ? "yes" : "NO");
    return recordMs;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption openKb(QStringLiteral("open-kb"), QStringLiteral("Size of the opened note."),
                                    QStringLiteral("kB"), QStringLiteral("1024"));
    const QCommandLineOption keystrokes(QStringLiteral("keystrokes"), QStringLiteral("Characters typed."),
                                        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption changes(
        QStringLiteral("changes"),
        QStringLiteral("Small changes joined into one undo step (and twice as many)."), QStringLiteral("n"),
        QStringLiteral("10000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."), QStringLiteral("n"),
                                  QStringLiteral("7"));
    parser.addOptions({openKb, keystrokes, changes, seed});
    // Ends the program itself after --help or an unknown option.
    parser.process(arguments);

    // One generator serves all stages, so an earlier one affects the later: --open-kb 2048 draws
    // more numbers than 1024, and the notes below then differ even with the same seed.
    NoteGenerator generator(parser.value(seed).toUInt());
    const int typedCount = parser.value(keystrokes).toInt();

    openNote(generator, parser.value(openKb).toLongLong() * 1024);

    const Delta note200 = generator.make(200 * 1024);
    const Delta note1m = generator.make(1024 * 1024);
    writeMarkdown(note1m, "1 MB");
    writeJsonText(note1m, "1 MB");
    // All three runs type into the same note, so their times can be set side by side.
    typeIntoOurs(note200, typedCount, "200 KB", true);
    typeIntoOurs(note200, typedCount, "200 KB", false);
    typeIntoQTextEdit(note200, typedCount, "200 KB");
    const Stats ours = typeIntoOurs(note1m, typedCount, "1 MB", true);
    typeIntoOurs(note1m, typedCount, "1 MB", false);
    const Stats plain = typeIntoQTextEdit(note1m, typedCount, "1 MB");
    // Medians: on a busy machine a few keystrokes wait for the processor, and means follow them.
    std::printf("1 MB keystroke (median): RichTextEditor %.3f ms, plain QTextEdit %.3f ms: %.2f times%s\n",
                ours.median, plain.median, ours.median / plain.median,
                ours.median <= 2 * plain.median ? "" : "  OVER THE 2x TARGET");

    const Delta note20k = generator.make(20 * 1024);
    const int joined = parser.value(changes).toInt();
    const double once = recordChanges(generator, note20k, joined);
    // Starts from the same note but draws a fresh list of changes, not the first list made longer.
    // Times of 100 ms and 210 ms would print 2.10; a figure near 4 would mean each join costs more
    // as the step grows.
    const double twice = recordChanges(generator, note20k, 2 * joined);
    std::printf("join %d vs %d changes: %.1f ms vs %.1f ms: %.2f times (linear: 2)\n", joined, 2 * joined,
                once, twice, twice / once);
    // A missed target or a NO shows only in the printed text; the exit code is still 0.
    return 0;
}

}  // namespace
}  // namespace norv::richtext

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed.
    // Offscreen lets the widgets lay out and paint without a display, and this replaces any value
    // set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return norv::richtext::run(app.arguments());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    // Reached only after an exception was caught and printed.
    return 1;
}
