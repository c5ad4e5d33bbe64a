// Times the notes keyword search over a large embedded backend and splits each search into the time
// spent in backend requests and the time spent in the application (relevance test, conversion, scoring,
// console lines). The scoring alone (relevance test and two similarities per kept note) is also timed on
// the rows the search fetched. The first search is timed at once after the notes screen opened (waiting for
// the texts read ahead in the background), without the read ahead, and once it is done; the memory the
// kept texts take is set beside the note text's size. Every search's ids and their order are checked against
// a plain computation over the notes as they were inserted, and each case is shown beside the 100 ms target.
//
//   notes_search_bench [--notes N] [--runs N] [--schema DIR] [--keep DIR]

#include <malloc.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/repo/note_search.h"
#include "app/features/notes/repo/note_text_index.h"
#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/text/text_similarity.h"

namespace {

using namespace norv::backend;

constexpr int kInsertBatch = 500;
constexpr int kNoteChars = 2048;
constexpr double kTargetMs = 100;

// A note as the bench inserted it: the title and the text of its single insert.
struct SeededNote {
    QString title;
    QString text;
};

using norv::bench::await;

QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Bytes the heap has handed out and not taken back.
long heapInUse() {
    return long(mallinfo2().uordblks);
}

// Forwards every request and adds up how long each took until its answer arrived. The search sends
// its requests one after another, so the sum is the search's time in the backend.
class TimingTransport : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    qint64 nanoseconds = 0;
    int requests = 0;
    QJsonArray lastRows;

    QCoro::Task<Response> execute(Query query) override {
        QElapsedTimer timer;
        timer.start();
        const QString columns = query.columns;
        auto running = inner()->execute(std::move(query));
        Response response = co_await running;
        nanoseconds += timer.nsecsElapsed();
        ++requests;
        // Not the read of every note's text: the last copy of those rows would go on the GUI thread.
        if (response.data.isArray() && columns != app::NoteTextIndex::kSelect)
            lastRows = response.data.toArray();
        co_return response;
    }
};

const QStringList& vocabulary() {
    static const QStringList words = {
        QStringLiteral("note"),     QStringLiteral("meeting"), QStringLiteral("plan"),
        QStringLiteral("data"),     QStringLiteral("review"),  QStringLiteral("design"),
        QStringLiteral("project"),  QStringLiteral("budget"),  QStringLiteral("회의"),
        QStringLiteral("정리"),     QStringLiteral("일정"),    QStringLiteral("내용"),
        QStringLiteral("아이디어"), QStringLiteral("공부"),    QStringLiteral("기록"),
        QStringLiteral("요약"),     QStringLiteral("server"),  QStringLiteral("client"),
        QStringLiteral("release"),  QStringLiteral("test")};
    return words;
}

// About 2 KB of words; one note in ten holds "graph", one in a hundred "machine learning".
SeededNote seededNote(int index, QRandomGenerator& random) {
    QString text;
    if (index % 10 == 0) text += QStringLiteral("graph ");
    if (index % 100 == 0) text += QStringLiteral("machine learning ");
    while (text.size() < kNoteChars) text += vocabulary()[random.bounded(vocabulary().size())] + u' ';
    text.truncate(kNoteChars - 1);
    text += u'\n';
    return {QStringLiteral("노트 %1").arg(index), text};
}

QJsonObject noteRow(const QString& owner, int index, const SeededNote& note) {
    QJsonObject op;
    op.insert(QStringLiteral("insert"), note.text);
    QJsonObject row;
    row.insert(QStringLiteral("title"), note.title);
    row.insert(QStringLiteral("content"), QJsonArray{op});
    row.insert(QStringLiteral("creator_id"), owner);
    row.insert(QStringLiteral("is_shared"), index % 2 == 0);
    return row;
}

struct Seeded {
    QString owner;
    QList<SeededNote> notes;  // in insertion order
    QStringList ids;          // of `notes`
};

QCoro::Task<Seeded> seed(BackendClient client, int noteCount) {
    const QString owner = QUuid::createUuid().toString(QUuid::WithoutBraces);
    client.transport()->setUserId(owner);
    QJsonObject user;
    user.insert(QStringLiteral("id"), owner);
    user.insert(QStringLiteral("email"), QStringLiteral("bench@bench.invalid"));
    user.insert(QStringLiteral("user_name"), QStringLiteral("bench"));
    co_await client.from(QStringLiteral("users")).insert(user).execute();
    QRandomGenerator random(42);
    Seeded seeded;
    seeded.owner = owner;
    for (int start = 0; start < noteCount; start += kInsertBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(noteCount, start + kInsertBatch); ++i) {
            seeded.notes.append(seededNote(i, random));
            rows.append(noteRow(owner, i, seeded.notes.last()));
        }
        const QJsonArray inserted = (co_await client.from(QStringLiteral("notes"))
                                         .insert(rows)
                                         .select(QStringLiteral("id"))
                                         .execute())
                                        .toArray();
        for (const QJsonValue& row : inserted)
            seeded.ids.append(row.toObject().value(QStringLiteral("id")).toString());
    }
    co_return seeded;
}

// The reference: LIKE as a regular expression over case-folded text, on the notes in insertion order.
bool referenceIlike(const QString& text, const QString& pattern) {
    QString expression;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%')
            expression += QStringLiteral(".*");
        else if (c == u'_')
            expression += u'.';
        else if (c == u'\\' && i + 1 < pattern.size())
            expression += QRegularExpression::escape(QString(pattern[++i]));
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression.toCaseFolded()),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(text.toCaseFolded()).hasMatch();
}

QList<qsizetype> referenceMatches(const QList<SeededNote>& notes, const QStringList& patterns) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        for (const QString& pattern : patterns) {
            if (referenceIlike(notes[i].title, pattern) || referenceIlike(notes[i].text, pattern)) {
                found.append(i);
                break;
            }
        }
    }
    return found;
}

bool referenceRelevant(const SeededNote& note, const QString& keyword, const QString& question) {
    using app::note_search::withoutWhitespace;
    const QString k = keyword.trimmed().toLower();
    const QString title = note.title.toLower(), text = note.text.toLower();
    const QRegularExpression word(u"\\b"_qs + QRegularExpression::escape(k) + u"\\b"_qs);
    if (word.match(title).hasMatch() || word.match(text).hasMatch()) return true;
    if (withoutWhitespace(title).contains(withoutWhitespace(k)) ||
        withoutWhitespace(text).contains(withoutWhitespace(k)))
        return true;
    const QString q = question.toLower();
    if (withoutWhitespace(title).contains(withoutWhitespace(q)) ||
        withoutWhitespace(text).contains(withoutWhitespace(q)))
        return true;
    const QStringList particles{u"의"_qs, u"이"_qs, u"가"_qs, u"을"_qs, u"를"_qs,
                                u"에"_qs, u"는"_qs, u"과"_qs, u"및"_qs};
    QStringList words = q.split(QRegularExpression(u"\\s+"_qs), Qt::SkipEmptyParts);
    words.removeIf([&](const QString& w) { return particles.contains(w); });
    const QString haystack = title + u' ' + text;
    const auto found =
        std::count_if(words.begin(), words.end(), [&](const QString& w) { return haystack.contains(w); });
    return !words.isEmpty() && double(found) / double(words.size()) >= 0.3;
}

// The ids the search should give: word patterns, widened below three hits, every note when none,
// then the relevance test, the score and the ten best.
QStringList referenceIds(const Seeded& seeded, const QString& keyword, const QString& question) {
    using namespace app::note_search;
    const SearchPatterns patterns = searchPatterns(keyword.trimmed());
    QList<qsizetype> rows = referenceMatches(seeded.notes, patterns.word);
    if (rows.size() < 3) {
        for (qsizetype i : referenceMatches(seeded.notes, {patterns.original, patterns.flexible}))
            if (!rows.contains(i)) rows.append(i);
    }
    if (rows.isEmpty())
        for (qsizetype i = 0; i < seeded.notes.size(); ++i) rows.append(i);
    norv::TextSimilarity similarity;
    const QString q = withoutWhitespace(question);
    QList<std::pair<double, qsizetype>> kept;
    for (qsizetype i : rows) {
        const SeededNote& note = seeded.notes[i];
        if (!referenceRelevant(note, keyword, question)) continue;
        const QString t = withoutWhitespace(note.title), c = withoutWhitespace(note.text);
        const double titleScore = !t.isEmpty() && !q.isEmpty() ? similarity.similarity(t, q) : 0.0;
        const double textScore = !c.isEmpty() && !q.isEmpty() ? similarity.similarity(c, q) : 0.0;
        kept.append({0.3 * titleScore + 0.7 * textScore + 0.2, i});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList ids;
    for (qsizetype i = 0; i < kept.size() && i < 10; ++i) ids.append(seeded.ids[kept[i].second]);
    return ids;
}

// Steps after the requests, on rows already fetched: relevance, conversion and scores.
double scoringMs(const QJsonArray& rows, const QString& keyword, const QString& question) {
    using namespace app::note_search;
    norv::TextSimilarity similarity;
    QElapsedTimer timer;
    timer.start();
    const QString q = withoutWhitespace(question);
    const RelevanceTest relevance(keyword, question);
    double sum = 0;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        const QString content = extractContent(row.value(QStringLiteral("content")));
        if (!relevance.matches(row.value(QStringLiteral("title")).toString(), content)) continue;
        const app::NoteModel note = app::NoteModel::fromJson(withEmbeddedLikes(row));
        sum += similarity.similarity(withoutWhitespace(note.title), q) +
               similarity.similarity(withoutWhitespace(extractContent(note.content.toArray())), q);
    }
    Q_UNUSED(sum);
    return double(timer.nsecsElapsed()) / 1e6;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("notes"), QStringLiteral("Notes to search."), QStringLiteral("count"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Searches per keyword."),
                      QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addOption(
        {QStringLiteral("keep"), QStringLiteral("Data folder to use and keep."), QStringLiteral("dir")});
    parser.process(arguments);
    const int noteCount = parser.value(QStringLiteral("notes")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir temporary;
    const QString dataFolder =
        parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) : temporary.path();
    auto embedded = std::make_shared<EmbeddedTransport>(dataFolder, parser.value(QStringLiteral("schema")));
    auto timing = std::make_shared<TimingTransport>(embedded);
    BackendClient client(timing);

    QElapsedTimer seeding;
    seeding.start();
    const Seeded seeded = await(seed(client, noteCount));
    const QString owner = seeded.owner;
    std::printf("seeded %d notes of %d characters in %.0f ms\n", noteCount, kNoteChars,
                double(seeding.elapsed()));

    app::NoteRepository repository(client);
    // The search writes the fetched rows to the console; kept out of the report, still paid for.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const struct {
        const char* label;
        QString keyword;
        QString question;
    } cases[] = {
        {"common word (1 in 10 notes)", QStringLiteral("graph"), QStringLiteral("graph 정리")},
        {"two words (1 in 100 notes)", QStringLiteral("machine learning"),
         QStringLiteral("machine learning 요약")},
        {"no match (every note fetched)", QStringLiteral("없는단어"), QStringLiteral("없는단어 질문")},
    };
    // The first search of a repository: at once after the notes screen opened (it waits for the read
    // ahead), without the read ahead (it reads every visible note's text itself), and once the read ahead
    // is done. Later searches read only what changed.
    const QStringList firstExpected = referenceIds(seeded, cases[0].keyword, cases[0].question);
    auto firstSearch = [&](app::NoteRepository& repo) {
        QStringList ids;
        for (const app::NoteModel& note :
             await(repo.searchNotes(cases[0].keyword, cases[0].question, owner, true)))
            ids.append(note.id.value_or(QString()));
        return ids == firstExpected;
    };
    bool coldSame = true;
    {
        app::NoteRepository opened(client);
        QElapsedTimer timer;
        timer.start();
        auto preparing = opened.prepareSearch(owner);
        const bool same = firstSearch(opened);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        await(finished(std::move(preparing)));
        coldSame = coldSame && same;
        std::printf("first search at once after opening (waits for the read ahead): %.1f ms, ids %s\n", ms,
                    same ? "same" : "DIFFERENT");
    }
    {
        QElapsedTimer timer;
        timer.start();
        const bool same = firstSearch(repository);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        coldSame = coldSame && same;
        std::printf("first search without the read ahead (reads every note's text): %.1f ms, ids %s\n", ms,
                    same ? "same" : "DIFFERENT");
    }
    {
        app::NoteRepository opened(client);
        QElapsedTimer timer;
        timer.start();
        const qint64 backendBefore = timing->nanoseconds;
        // The longest the event loop went without turning while the texts were read.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        qint64 longestStallNs = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
        });
        turns.start(0);
        await(finished(opened.prepareSearch(owner)));
        turns.stop();
        const double readMs = double(timer.nsecsElapsed()) / 1e6;
        const double readBackendMs = double(timing->nanoseconds - backendBefore) / 1e6;
        timer.restart();
        const bool same = firstSearch(opened);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        coldSame = coldSame && same;
        std::printf(
            "read ahead alone: %.1f ms (%.1f ms of it in backend requests, longest event-loop stall "
            "%.1f ms); first search once it is done: %.1f ms, ids %s\n",
            readMs, readBackendMs, double(longestStallNs) / 1e6, ms, same ? "same" : "DIFFERENT");
        qint64 textBytes = 0;
        for (const SeededNote& note : seeded.notes)
            textBytes += note.title.toUtf8().size() + note.text.toUtf8().size();
        const qint64 kept = opened.searchTextsBytes();
        // The same texts read once more on this thread, so that the heap's own count covers them.
        const QJsonArray rows = await(client.from(QStringLiteral("notes"))
                                          .select(app::NoteTextIndex::kSelect)
                                          .eq(QStringLiteral("creator_id"), owner)
                                          .execute())
                                    .toArray();
        const long heapBefore = heapInUse();
        const app::NoteTextIndex::Batch batch = app::NoteTextIndex::readAll(rows);
        const long heapTexts = heapInUse() - heapBefore;
        std::printf(
            "kept texts: %.1f MB for %.1f MB of note text (UTF-8): %.2f bytes a byte (target <= 2.5); "
            "the heap's count for the same texts: %.1f MB, %.2f bytes a byte\n",
            double(kept) / 1e6, double(textBytes) / 1e6, double(kept) / double(textBytes),
            double(heapTexts) / 1e6, double(heapTexts) / double(textBytes));
    }
    std::printf("%-32s %8s %10s %7s %10s %10s %8s %9s %6s %9s\n", "keyword", "results", "search ms", "target",
                "backend ms", "app ms", "backend%", "score ms", "reqs", "ids");
    bool allSame = coldSame;
    for (const auto& c : cases) {
        double totalMs = 0, backendMs = 0, scoreMs = 0;
        qsizetype results = 0;
        int requests = 0;
        const QStringList expected = referenceIds(seeded, c.keyword, c.question);
        bool same = true;
        for (int i = 0; i < runs; ++i) {
            timing->nanoseconds = 0;
            timing->requests = 0;
            QElapsedTimer timer;
            timer.start();
            const QList<app::NoteModel> found =
                await(repository.searchNotes(c.keyword, c.question, owner, true));
            totalMs += double(timer.nsecsElapsed()) / 1e6;
            results = found.size();
            QStringList ids;
            for (const app::NoteModel& note : found) ids.append(note.id.value_or(QString()));
            same = same && ids == expected;
            backendMs += double(timing->nanoseconds) / 1e6;
            requests = timing->requests;
            // The rows of the last request are the ones the search went on with (union aside).
            scoreMs += scoringMs(timing->lastRows, c.keyword.trimmed(), c.question);
        }
        totalMs /= runs;
        backendMs /= runs;
        scoreMs /= runs;
        allSame = allSame && same;
        std::printf("%-32s %8lld %10.1f %7s %10.1f %10.1f %7.0f%% %9.1f %6d %9s\n", c.label,
                    static_cast<long long>(results), totalMs, totalMs < kTargetMs ? "<100" : "OVER",
                    backendMs, totalMs - backendMs, 100.0 * backendMs / totalMs, scoreMs, requests,
                    same ? "same" : "DIFFERENT");
    }
    if (!allSame) std::printf("the search's ids differ from the reference computation\n");
    return allSame ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return norv::bench::reportingFailures([&] { return run(app.arguments()); });
}
