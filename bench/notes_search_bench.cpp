// Times the notes keyword search over a large embedded backend and splits each search into the time
// spent in backend requests and the time spent in the application (relevance test, conversion, scoring,
// console lines). The scoring alone (relevance test and two similarities per kept note) is also timed on
// the rows the search fetched.
//
//   notes_search_bench [--notes N] [--runs N] [--schema DIR] [--keep DIR]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/repo/note_search.h"
#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/text/text_similarity.h"

namespace {

using namespace norv::backend;

constexpr int kInsertBatch = 500;
constexpr int kNoteChars = 2048;

using norv::bench::await;

// Forwards every request and adds up how long each took until its answer arrived. The search sends
// its requests one after another, so the sum is the search's time in the backend.
class TimingTransport : public Transport {
public:
    explicit TimingTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}

    qint64 nanoseconds = 0;
    int requests = 0;
    QJsonArray lastRows;

    QCoro::Task<Response> execute(Query query) override {
        QElapsedTimer timer;
        timer.start();
        auto running = inner_->execute(std::move(query));
        Response response = co_await running;
        nanoseconds += timer.nsecsElapsed();
        ++requests;
        if (response.data.isArray()) lastRows = response.data.toArray();
        co_return response;
    }
    QCoro::Task<Response> rpc(RpcCall call) override { return inner_->rpc(std::move(call)); }
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                  std::function<void()> onChange) override {
        return inner_->subscribe(table, std::move(onChange));
    }
    void setUserId(const QString& userId) override { inner_->setUserId(userId); }
    QString userId() const override { return inner_->userId(); }

private:
    std::shared_ptr<Transport> inner_;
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
QJsonObject noteRow(const QString& owner, int index, QRandomGenerator& random) {
    QString text;
    if (index % 10 == 0) text += QStringLiteral("graph ");
    if (index % 100 == 0) text += QStringLiteral("machine learning ");
    while (text.size() < kNoteChars) text += vocabulary()[random.bounded(vocabulary().size())] + u' ';
    text.truncate(kNoteChars - 1);
    text += u'\n';
    QJsonObject op;
    op.insert(QStringLiteral("insert"), text);
    QJsonObject row;
    row.insert(QStringLiteral("title"), QStringLiteral("노트 %1").arg(index));
    row.insert(QStringLiteral("content"), QJsonArray{op});
    row.insert(QStringLiteral("creator_id"), owner);
    row.insert(QStringLiteral("is_shared"), index % 2 == 0);
    return row;
}

QCoro::Task<QString> seed(BackendClient client, int noteCount) {
    const QString owner = QUuid::createUuid().toString(QUuid::WithoutBraces);
    client.transport()->setUserId(owner);
    QJsonObject user;
    user.insert(QStringLiteral("id"), owner);
    user.insert(QStringLiteral("email"), QStringLiteral("bench@bench.invalid"));
    user.insert(QStringLiteral("user_name"), QStringLiteral("bench"));
    co_await client.from(QStringLiteral("users")).insert(user).execute();
    QRandomGenerator random(42);
    for (int start = 0; start < noteCount; start += kInsertBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(noteCount, start + kInsertBatch); ++i)
            rows.append(noteRow(owner, i, random));
        co_await client.from(QStringLiteral("notes")).insert(rows).execute();
    }
    co_return owner;
}

// Steps after the requests, on rows already fetched: relevance, conversion and scores.
double scoringMs(const QJsonArray& rows, const QString& keyword, const QString& question) {
    using namespace app::note_search;
    norv::TextSimilarity similarity;
    QElapsedTimer timer;
    timer.start();
    const QString q = withoutWhitespace(question);
    double sum = 0;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        const QString content = extractContent(row.value(QStringLiteral("content")));
        if (!isRelevant(row.value(QStringLiteral("title")).toString(), content, keyword, question)) continue;
        const app::NoteModel note = app::NoteModel::fromJson(withEmbeddedLikes(row));
        sum += similarity.similarity(withoutWhitespace(note.title), q) +
               similarity.similarity(withoutWhitespace(extractContent(note.content)), q);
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
    const QString owner = await(seed(client, noteCount));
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
    std::printf("%-32s %8s %10s %10s %10s %8s %9s %6s\n", "keyword", "results", "search ms", "backend ms",
                "app ms", "backend%", "score ms", "reqs");
    for (const auto& c : cases) {
        double totalMs = 0, backendMs = 0, scoreMs = 0;
        qsizetype results = 0;
        int requests = 0;
        for (int i = 0; i < runs; ++i) {
            timing->nanoseconds = 0;
            timing->requests = 0;
            QElapsedTimer timer;
            timer.start();
            results = await(repository.searchNotes(c.keyword, c.question, owner, true)).size();
            totalMs += double(timer.nsecsElapsed()) / 1e6;
            backendMs += double(timing->nanoseconds) / 1e6;
            requests = timing->requests;
            // The rows of the last request are the ones the search went on with (union aside).
            scoreMs += scoringMs(timing->lastRows, c.keyword.trimmed(), c.question);
        }
        totalMs /= runs;
        backendMs /= runs;
        scoreMs /= runs;
        std::printf("%-32s %8lld %10.1f %10.1f %10.1f %7.0f%% %9.1f %6d\n", c.label,
                    static_cast<long long>(results), totalMs, backendMs, totalMs - backendMs,
                    100.0 * backendMs / totalMs, scoreMs, requests);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const BackendError& error) {
        std::fprintf(stderr, "backend error %s: %s\n", qPrintable(error.code), qPrintable(error.message));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    return 1;
}
