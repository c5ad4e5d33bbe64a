// Times the line diff of a merge request over two 1 MB notes (about 20,000 lines in mixed formats): 20 lines
// changed, 20 inserted and 20 deleted, beside a comparison of the same lines by position only in the same
// run; and two notes of which every line differs, which the diff's cost bound keeps short. Then the review
// screen of such a request, from its making to both panes painted, beside opening the previous version on
// the note screen to its first painted editor in the same run. Each figure beside its target.
//
//   merge_diff_bench [--kilobytes N] [--runs N] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <cstdio>
#include <random>

#include "app/features/notes/merge_request/delta_diff.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "bench/note_bench_workspace.h"
#include "platform/backend/backend_client.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/state.h"

namespace {

using app::DeltaDiff;

const QString kInsert = QStringLiteral("insert");
const QString kAttributes = QStringLiteral("attributes");

QJsonObject text(const QString& insert, const QJsonObject& attributes = {}) {
    QJsonObject op{{kInsert, insert}};
    if (!attributes.isEmpty()) op.insert(kAttributes, attributes);
    return op;
}

// One line of a note in one of several formats; `tag` makes the text differ from every other line.
void appendLine(QJsonArray& ops, int i, const QString& tag) {
    const QString words =
        QStringLiteral("Line %1%2 of the large note, written to fill a megabyte").arg(i).arg(tag);
    switch (i % 8) {
        case 0:
            ops.append(text(words));
            ops.append(text(QStringLiteral("\n"), {{QStringLiteral("header"), 2}}));
            break;
        case 1:
            ops.append(text(QStringLiteral("bold "), {{QStringLiteral("bold"), true}}));
            ops.append(text(words + u'\n'));
            break;
        case 2:
            ops.append(text(words));
            ops.append(text(QStringLiteral("\n"), {{QStringLiteral("list"), QStringLiteral("bullet")}}));
            break;
        case 3:
            ops.append(text(words + QStringLiteral(" #tag"),
                            {{QStringLiteral("color"), QStringLiteral("#336699")}}));
            ops.append(text(QStringLiteral("\n")));
            break;
        case 5:
            if (i % 40 == 5) {
                ops.append(QJsonObject{{kInsert, QJsonObject{{QStringLiteral("hr"), true}}}});
                ops.append(text(QStringLiteral("\n")));
            }
            ops.append(text(words + u'\n'));
            break;
        default:
            ops.append(text(words + u'\n'));
            break;
    }
}

// The lines that make about `kilobytes` of text.
int linesFor(int kilobytes) {
    return kilobytes * 1024 / 56;
}

QJsonArray note(int lines, const std::function<QString(int)>& tagOf, const QList<int>& skipped = {},
                const QList<int>& insertedBefore = {}) {
    QJsonArray ops;
    for (int i = 0; i < lines; ++i) {
        if (insertedBefore.contains(i)) appendLine(ops, i, QStringLiteral(" inserted"));
        if (!skipped.contains(i)) appendLine(ops, i, tagOf(i));
    }
    return ops;
}

// The comparison by position alone, as a baseline: lines cut only where an operation ends with a newline,
// the n-th line of one side set against the n-th of the other, a differing pair shown whole, struck then new.
QJsonArray compareByPosition(const QJsonArray& previous, const QJsonArray& forked) {
    const auto split = [](const QJsonArray& operations) {
        QList<QList<QJsonObject>> lines;
        QList<QJsonObject> current;
        for (const QJsonValue& value : operations) {
            const QJsonObject op = value.toObject();
            current.append(op);
            const QJsonValue insert = op.value(kInsert);
            if (insert.isString() && insert.toString().endsWith(u'\n')) {
                lines.append(current);
                current.clear();
            }
        }
        if (!current.isEmpty()) lines.append(current);
        return lines;
    };
    const QList<QList<QJsonObject>> a = split(previous);
    const QList<QList<QJsonObject>> b = split(forked);
    QJsonArray result;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && DeltaDiff::_extractText(a[i]) == DeltaDiff::_extractText(b[i])) {
            for (const QJsonObject& op : b[i]) result.append(op);
            continue;
        }
        if (i < a.size())
            for (const QJsonObject& op : a[i]) result.append(DeltaDiff::markRemoved(op));
        if (i < b.size())
            for (const QJsonObject& op : b[i]) result.append(DeltaDiff::markAdded(op));
    }
    return result;
}

QList<double> timed(int runs, const std::function<qsizetype()>& body) {
    body();
    QList<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const qsizetype size = body();
        times.append(double(clock.nsecsElapsed()) / 1e6);
        if (size == 0) std::printf("empty result\n");
    }
    return times;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Counts paints of every rich-text view under `root` from now on.
void countEditorPaints(QWidget* root, norv::bench::PaintCounter& counter) {
    for (auto* editor : root->findChildren<norv::richtext::RichTextEditor*>()) {
        editor->installEventFilter(&counter);
        for (QWidget* part : editor->findChildren<QWidget*>()) part->installEventFilter(&counter);
    }
}

// Notes the first paint inside each review pane once that pane shows a document.
class PanePaints : public QObject {
public:
    PanePaints(std::function<app::MergePane*()> previousPane, std::function<app::MergePane*()> diffPane)
        : previousPane_(std::move(previousPane)), diffPane_(std::move(diffPane)) {}
    bool previous = false;
    bool diff = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A paint of a view of the pane, or of a part of that view.
        const auto painted = [widget](app::MergePane* pane) {
            if (!pane || !pane->controller() || !pane->isAncestorOf(widget)) return false;
            for (QWidget* w = widget; w && w != pane; w = w->parentWidget())
                if (qobject_cast<norv::richtext::RichTextEditor*>(w)) return true;
            return false;
        };
        previous = previous || painted(previousPane_());
        diff = diff || painted(diffPane_());
        return false;
    }

private:
    std::function<app::MergePane*()> previousPane_;
    std::function<app::MergePane*()> diffPane_;
};

QString insertedId(const QJsonValue& row) {
    return row.toObject().value(QStringLiteral("id")).toString();
}

// The review page of a request between `previous` and `forked` (both copies and the request stored once),
// from its making to both panes painted, beside opening the previous version as a note on the note screen
// to its first painted editor. Both per run, alternating.
void timeReviewScreen(const QString& schema, int runs, const QJsonArray& previous, const QJsonArray& forked) {
    using norv::bench::await;
    using norv::bench::markWhenDone;
    using norv::bench::spinUntil;
    const norv::bench::NoteBenchWorkspace workspace(schema);
    const QString& owner = workspace.owner();
    norv::backend::BackendClient client = norv::backend::BackendClient::instance();
    app::NoteModel note;
    note.title = QStringLiteral("Big note");
    note.content = previous;
    note.creator = owner;
    note.createdAt = QDateTime::currentDateTime();
    app::NoteRepository repository(client);
    const QString noteId = await(repository.insertNote(note)).value();
    const auto fork = [&](const QJsonArray& content) {
        return insertedId(await(client.from(QStringLiteral("note_forks"))
                                    .insert(QJsonObject{{QStringLiteral("title"), QStringLiteral("Big note")},
                                                        {QStringLiteral("content"), content},
                                                        {QStringLiteral("creator_id"), owner},
                                                        {QStringLiteral("original_note_id"), noteId}})
                                    .select()
                                    .single()
                                    .execute()));
    };
    const QString previousId = fork(previous);
    const QString forkedId = fork(forked);
    const QString requestId =
        insertedId(await(client.from(QStringLiteral("merge_requests"))
                             .insert(QJsonObject{{QStringLiteral("original_note_id"), noteId},
                                                 {QStringLiteral("previous_version_note_id"), previousId},
                                                 {QStringLiteral("forked_note_id"), forkedId},
                                                 {QStringLiteral("title"), QStringLiteral("Edits")},
                                                 {QStringLiteral("description"), QStringLiteral("60 lines")},
                                                 {QStringLiteral("creator_id"), owner},
                                                 {QStringLiteral("status"), QStringLiteral("open")}})
                             .select()
                             .single()
                             .execute()));

    QList<double> open, review;
    for (int r = 0; r < runs; ++r) {
        norv::container().dispose();
        {
            app::NoteScreen screen;
            screen.resize(1300, 900);
            screen.show();
            app::NoteScreenState& state = screen.state();
            spinUntil([&] { return state.notes.size() == 1; });
            QCoreApplication::processEvents();
            norv::bench::PaintCounter counter;
            countEditorPaints(&screen, counter);
            QElapsedTimer clock;
            clock.start();
            bool opened = false;
            markWhenDone(state.selectNote(0), &opened);
            spinUntil([&] { return opened && counter.paints > 0; });
            open.append(double(clock.nsecsElapsed()) / 1e6);
        }
        norv::container().dispose();
        {
            QElapsedTimer clock;
            clock.start();
            app::MergeScreen screen(requestId, false, QStringLiteral("open"));
            screen.resize(1300, 900);
            screen.show();
            // The time runs until each pane has painted a view holding its document.
            PanePaints paints([&] { return screen.previousPane(); }, [&] { return screen.diffPane(); });
            qApp->installEventFilter(&paints);
            spinUntil([&] { return paints.previous && paints.diff; });
            qApp->removeEventFilter(&paints);
            review.append(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(open.begin(), open.end());
    norv::bench::printFigure("open the 1 MB note -> first paint (baseline)", open);
    norv::bench::printFigure("review screen -> both panes painted", review, 2 * open[open.size() / 2]);
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("kilobytes"), QStringLiteral("Size of each note."), QStringLiteral("KB"),
                      QStringLiteral("1024")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measure."),
                      QStringLiteral("count"), QStringLiteral("7")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.process(arguments);
    const int lines = linesFor(std::max(1, parser.value(QStringLiteral("kilobytes")).toInt()));
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    // The diff's console lines are paid for, not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // 20 lines changed, 20 deleted and 20 inserted, spread over the note.
    std::mt19937 random(44);
    QList<int> changed, deleted, inserted;
    for (QList<int>* pick : {&changed, &deleted, &inserted})
        while (pick->size() < 20) {
            const int line = int(random() % unsigned(lines));
            if (!changed.contains(line) && !deleted.contains(line) && !inserted.contains(line))
                pick->append(line);
        }
    const QJsonArray previous = note(lines, [](int) { return QString(); });
    const QJsonArray forked = note(
        lines, [&](int i) { return changed.contains(i) ? QStringLiteral(" changed") : QString(); }, deleted,
        inserted);
    const QJsonArray rewritten = note(lines, [](int) { return QStringLiteral(" rewritten"); });
    std::printf("notes of %d lines: %lld and %lld operations\n", lines,
                static_cast<long long>(previous.size()), static_cast<long long>(forked.size()));
    std::fflush(stdout);

    const QList<double> byPosition = timed(runs, [&] { return compareByPosition(previous, forked).size(); });
    const QList<double> diff =
        timed(runs, [&] { return DeltaDiff::compareDeltaContents(previous, forked).size(); });
    const QList<double> allDifferent =
        timed(runs, [&] { return DeltaDiff::compareDeltaContents(previous, rewritten).size(); });

    norv::bench::printFiguresHeading();
    norv::bench::printFigure("position-only comparison (baseline)", byPosition);
    norv::bench::printFigure("DeltaDiff, 60 lines edited", diff, 2 * median(byPosition));
    norv::bench::printFigure("DeltaDiff, every line different", allDifferent, 1000);
    timeReviewScreen(parser.value(QStringLiteral("schema")), std::max(1, runs / 2), previous, forked);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
