// Times the line diff of a merge request over two 1 MB notes (about 20,000 lines in mixed formats): 20 lines
// changed, 20 inserted and 20 deleted, beside a comparison of the same lines by position only in the same
// run; and two notes of which every line differs, which the diff's cost bound keeps short. Each figure
// beside its target.
//
//   merge_diff_bench [--kilobytes N] [--runs N]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <cstdio>
#include <random>

#include "app/features/notes/merge_request/delta_diff.h"
#include "bench/bench_account.h"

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

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("kilobytes"), QStringLiteral("Size of each note."), QStringLiteral("KB"),
                      QStringLiteral("1024")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measure."),
                      QStringLiteral("count"), QStringLiteral("7")});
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

    const QList<double> byPosition = timed(runs, [&] { return compareByPosition(previous, forked).size(); });
    const QList<double> diff =
        timed(runs, [&] { return DeltaDiff::compareDeltaContents(previous, forked).size(); });
    const QList<double> allDifferent =
        timed(runs, [&] { return DeltaDiff::compareDeltaContents(previous, rewritten).size(); });

    norv::bench::printFiguresHeading();
    norv::bench::printFigure("position-only comparison (baseline)", byPosition);
    norv::bench::printFigure("DeltaDiff, 60 lines edited", diff, 2 * median(byPosition));
    norv::bench::printFigure("DeltaDiff, every line different", allDifferent, 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return norv::bench::reportingFailures([&] { return run(QCoreApplication::arguments()); });
}
