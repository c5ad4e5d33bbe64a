// Times `match_space_documents` of the embedded backend over many chunks, beside what a scan of the same
// vectors can at best cost on this machine (one sequential read of the matrix, on one core and on all)
// and beside a plain scalar loop; checks every answer against a brute-force reading in double
// precision; then times adding chunks and the first search after them. The search should stay within
// 1.5x of the read on one core and on all cores, with every answer equal to the reference.
//
//   vector_search_bench [--chunks N] [--dimensions N] [--spaces N] [--queries N] [--add N] [--runs N]
//                       [--schema DIR] [--keep DIR]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/vector_index.h"
#include "platform/backend/embedded/vector_procedures.h"
#include "platform/backend/embedded/vector_scan.h"

namespace norv::backend {
namespace {

using embedded::SqliteConnection;
using embedded::SqlParams;
using embedded::VectorIndex;
using norv::bench::await;
using norv::bench::medianMs;

// The reference, the procedure and the bare scan all take this value and must agree on it. Cosines
// of random vectors with 1,536 components spread by about 1/sqrt(1536) = 0.026, so roughly one
// chunk in forty passes and the limit of `kCount` still has to choose among them.
constexpr double kThreshold = 0.05;
constexpr int kCount = 6;

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A chunk as it was written, kept in memory so that the reference does not depend on reading the
// database back.
struct Stored {
    QString id;
    std::vector<float> values;
};

// Best `kCount` ids at or above the threshold, scored in double precision from the float components.
QStringList reference(const std::vector<Stored>& rows, const std::vector<float>& query) {
    // The query's norm is the same for every row, so it is worked out once before the loop.
    double queryNorm = 0;
    for (float v : query) queryNorm += double(v) * double(v);
    queryNorm = std::sqrt(queryNorm);
    std::vector<std::pair<double, QString>> scored;
    for (const Stored& row : rows) {
        double dot = 0, norm = 0;
        for (size_t i = 0; i < query.size(); ++i) {
            dot += double(row.values[i]) * double(query[i]);
            norm += double(row.values[i]) * double(row.values[i]);
        }
        // The stored vectors are not normalised, so both norms are divided out here. A norm of
        // zero gives NaN, which fails the comparison below and leaves the row out.
        const double similarity = dot / (std::sqrt(norm) * queryNorm);
        if (similarity >= kThreshold) scored.emplace_back(similarity, row.id);
    }
    // Best score first, equal scores by ascending id. The answers are compared as whole lists, so
    // the order counts as much as the ids.
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList ids;
    for (size_t i = 0; i < scored.size() && i < size_t(kCount); ++i) ids.append(scored[i].second);
    return ids;
}

// A float widens to double without loss, so the JSON carries the very components the reference is
// scored from.
QJsonArray jsonOf(const std::vector<float>& values) {
    QJsonArray out;
    for (float v : values) out.append(double(v));
    return out;
}

// Built outside the coroutines: gcc 12 rejects braced string-literal keys in a coroutine body.
QJsonObject matchParams(const std::vector<float>& query, const QJsonArray& spaces) {
    // Callers pass every space, because the reference looks at all chunks whatever their space.
    return {{"query_embedding", jsonOf(query)},
            {"match_threshold", kThreshold},
            {"match_count", kCount},
            {"space_ids", spaces}};
}

// The parameters come by value, so the coroutine holds its own copy across the wait; the client is
// a reference and must outlive the task. The ids keep the order of the answer, which the
// comparison with the reference relies on.
QCoro::Task<QStringList> match(BackendClient& client, QJsonObject params) {
    const QJsonValue rows = co_await client.rpc(QStringLiteral("match_space_documents"), params).execute();
    QStringList ids;
    for (const QJsonValue& row : rows.toArray())
        ids.append(row.toObject().value(QStringLiteral("id")).toString());
    co_return ids;
}

QCoro::Task<bool> write(BackendClient& client, QString table, QJsonArray rows) {
    co_await client.from(table).insert(rows).execute();
    co_return true;
}

// Runs `body(part)` for parts 0..threads-1 on as many threads.
void onThreads(int threads, const std::function<void(int)>& body) {
    // Part 0 runs on the calling thread, so one thread asked for means none started. All workers
    // are joined before returning, which lets `body` refer to the caller's local variables.
    std::vector<std::thread> workers;
    for (int part = 1; part < threads; ++part) workers.emplace_back(body, part);
    body(0);
    for (std::thread& worker : workers) worker.join();
}

// Seeds the database, works out the expected answers, then times the procedure, the bare scan, the
// floor and the scalar loop over the same chunks. Adding chunks has to come last: the new ones are
// not in `stored`, so the expected answers would no longer hold.
int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    const auto option = [&](const char* name, const char* help, const char* value) {
        parser.addOption({QString::fromUtf8(name), QString::fromUtf8(help), QStringLiteral("n"),
                          QString::fromUtf8(value)});
    };
    option("chunks", "Chunks searched.", "100000");
    option("dimensions", "Components per vector.", "1536");
    option("spaces", "Spaces the chunks are spread over.", "10");
    option("queries", "Different queries, each checked against the reference.", "12");
    option("add", "Chunks added in one insert at the end.", "10000");
    option("runs", "Timed runs of the reads and of the scalar loop.", "5");
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      installedSchemaFolder()});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Folder to keep the data folder in."),
                      QStringLiteral("dir")});
    parser.process(arguments);
    const int chunkCount = parser.value(QStringLiteral("chunks")).toInt();
    const int dimensions = parser.value(QStringLiteral("dimensions")).toInt();
    const int spaceCount = std::max(1, parser.value(QStringLiteral("spaces")).toInt());
    const int queryCount = std::max(1, parser.value(QStringLiteral("queries")).toInt());
    const int addCount = parser.value(QStringLiteral("add")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    // hardware_concurrency() may return 0 when the number is unknown; at least 1 is needed because
    // the floor divides the rows by it.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

    QTemporaryDir temporary;
    const QString folder =
        QDir(parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) : temporary.path())
            .filePath(QStringLiteral("vectors"));
    auto transport = std::make_shared<EmbeddedTransport>(folder, parser.value(QStringLiteral("schema")));
    // Has to come before the first `match`, which calls the procedure by name.
    registerVectorProcedures(*transport);
    BackendClient client(transport);
    const QString owner = newId();
    transport->setUserId(owner);
    await(write(client, QStringLiteral("users"),
                QJsonArray{QJsonObject{{"id", owner}, {"user_name", QStringLiteral("bench")}}}));
    // `spaces` keeps the ids alone, for spreading the chunks and as the list each search is given.
    QJsonArray spaces, spaceRows;
    for (int i = 0; i < spaceCount; ++i) {
        spaces.append(newId());
        spaceRows.append(QJsonObject{
            {"id", spaces.last()}, {"owner_id", owner}, {"title", QStringLiteral("space %1").arg(i)}});
    }
    await(write(client, QStringLiteral("spaces"), spaceRows));

    // Seeded by a second connection, as another process would write them.
    std::mt19937 random(1536);
    // The fixed seed repeats the same vectors from run to run of one build. Chunks, queries and
    // added chunks draw from this one generator in turn, so changing the chunk count changes the
    // queries too.
    std::normal_distribution<float> normal;
    auto randomVector = [&] {
        std::vector<float> v(static_cast<size_t>(dimensions));
        for (float& x : v) x = normal(random);
        return v;
    };
    std::vector<Stored> stored;
    stored.reserve(size_t(chunkCount));
    QElapsedTimer seeding;
    seeding.start();
    {
        // The block closes this connection before the first search.
        SqliteConnection writer(EmbeddedTransport::databaseFile(folder));
        // One transaction for all chunks, so there is a single commit instead of one for each
        // insert.
        writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 0; i < chunkCount; ++i) {
            stored.push_back({newId(), randomVector()});
            // The blob is the plain float array in the machine's byte order: 1,536 components make
            // 6,144 bytes.
            const QByteArray blob(reinterpret_cast<const char*>(stored.back().values.data()),
                                  qsizetype(dimensions * sizeof(float)));
            SqlParams params;
            // Chunks go round the spaces in turn: with 10 spaces, chunk 13 lands in space 3.
            writer.exec(
                QStringLiteral("INSERT INTO space_documents (id, space_id, content, embedding) VALUES "
                               "(%1, %2, %3, %4)")
                    .arg(params.add(stored.back().id), params.add(spaces[i % spaceCount].toString()),
                         params.add(QStringLiteral("chunk %1").arg(i)), params.add(blob)),
                params);
        }
        writer.exec(QStringLiteral("COMMIT"));
    }
    std::printf("%d chunks of %d dimensions in %d spaces (seeded in %.1f s), %d cores\n", chunkCount,
                dimensions, spaceCount, double(seeding.elapsed()) / 1000, cores);

    std::vector<std::vector<float>> queries;
    std::vector<QStringList> expected;
    for (int q = 0; q < queryCount; ++q) {
        // For every third query this vector becomes noise on top of a chunk: query 3 takes chunk 3
        // * 7919 = 23,757 of 100,000. With noise of 0.3 the cosine to that chunk is about
        // 1/sqrt(1.09) = 0.96, far above what unrelated vectors reach.
        queries.push_back(randomVector());
        // Every third query lies close to a stored chunk, so its best match is clear.
        if (q % 3 == 0)
            for (size_t i = 0; i < queries.back().size(); ++i)
                queries.back()[i] =
                    stored[size_t(q * 7919) % stored.size()].values[i] + 0.3f * queries.back()[i];
        // Worked out ahead of the timed parts, so the slow reference does not count in any of
        // them.
        expected.push_back(reference(stored, queries.back()));
    }

    // The procedure through the client: the first call reads the vectors in.
    QElapsedTimer loading;
    loading.start();
    // This answer is checked as well, and query 0 is asked again in the loop, so a full score is
    // `queryCount` + 1.
    int identical = await(match(client, matchParams(queries[0], spaces))) == expected[0] ? 1 : 0;
    const double loadMs = double(loading.elapsed());
    std::vector<double> procedureTimes;
    for (int q = 0; q < queryCount; ++q) {
        // Holds the answer of the last timed run, and that one is compared.
        QStringList ids;
        procedureTimes.push_back(
            medianMs(runs, [&] { ids = await(match(client, matchParams(queries[size_t(q)], spaces))); }));
        identical += ids == expected[size_t(q)] ? 1 : 0;
    }
    std::sort(procedureTimes.begin(), procedureTimes.end());
    // The median over the queries of each query's median. With 12 queries this is the seventh
    // smallest, as an even count takes the upper of the two middle values.
    const double procedureMs = procedureTimes[procedureTimes.size() / 2];

    // The scan alone, on one core and on all, over a copy of its own on a connection of its own.
    SqliteConnection reader(EmbeddedTransport::databaseFile(folder));
    // Separate from the index behind the procedure, so its load and its searches are timed without
    // the client, the JSON and the procedure call.
    VectorIndex index(QStringLiteral("space_documents"), QStringLiteral("id"), QStringLiteral("space_id"),
                      QStringLiteral("embedding"));
    // Read once before, so that both loads find the rows in the operating system's cache.
    QElapsedTimer rawRead;
    rawRead.start();
    // max() has to compare the embedding of every row, so all blobs are read while only one number
    // comes back.
    reader.scalar(QStringLiteral("SELECT length(max(embedding)) FROM space_documents"));
    const double rawReadMs = double(rawRead.elapsed());
    QElapsedTimer ownLoad;
    ownLoad.start();
    // Fills the index from the table. It comes before the searches and before `view`, whose matrix
    // the floor and the scalar loop read.
    index.sync(reader);
    const double ownLoadMs = double(ownLoad.elapsed());
    QSet<QString> groups;
    for (const QJsonValue& space : spaces) groups.insert(space.toString());
    // Gives the median over the queries and adds to `same` the number of answers equal to the
    // reference. The search and its widened query are built outside the timed call.
    auto scanMs = [&](int threads, int& same) {
        std::vector<double> times;
        for (int q = 0; q < queryCount; ++q) {
            VectorIndex::Search search{
                std::vector<double>(queries[size_t(q)].begin(), queries[size_t(q)].end()), groups, kThreshold,
                kCount, threads};
            std::vector<VectorIndex::Match> matches;
            times.push_back(medianMs(runs, [&] { matches = index.search(reader, search); }));
            QStringList ids;
            for (const VectorIndex::Match& m : matches) ids.append(m.key);
            same += ids == expected[size_t(q)] ? 1 : 0;
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    int sameOne = 0, sameAll = 0;
    const double scanOneMs = scanMs(1, sameOne);
    const double scanAllMs = scanMs(cores, sameAll);

    // The floor: every float of the matrix read once, front to back.
    const VectorIndex::View view = index.view(dimensions);
    // Counted by stride, the distance from one row to the next in the matrix, rather than by
    // `dimensions`.
    const std::size_t floats = view.rows * view.stride;
    // Writing each result to a volatile keeps the compiler from dropping the loops being timed.
    volatile float sink = 0;
    const double floorOneMs =
        medianMs(runs, [&] { sink = sink + embedded::vector_scan::sum(view.data, floats); });
    // Starting and joining the threads is part of the measured time.
    const double floorAllMs = medianMs(runs, [&] {
        std::vector<float> sums(static_cast<size_t>(cores));
        onThreads(cores, [&](int part) {
            // Multiplying before dividing puts each cut on a whole row and leaves no gap: 10 rows
            // on 4 cores are cut at 0, 2, 5, 7 and 10.
            const std::size_t begin = view.rows * size_t(part) / size_t(cores) * view.stride;
            const std::size_t end = view.rows * size_t(part + 1) / size_t(cores) * view.stride;
            // Each part writes a slot of its own, so no lock is needed.
            sums[size_t(part)] = embedded::vector_scan::sum(view.data + begin, end - begin);
        });
        sink = sink + sums[0];
    });
    // A plain scalar loop over the same unit vectors, keeping the best score.
    std::vector<float> unit(view.stride, 0.0f);
    const double scalarMs = medianMs(runs, [&] {
        // Below the lowest cosine, -1, so the first row replaces it.
        float best = -2;
        for (std::size_t row = 0; row < view.rows; ++row)
            best = std::max(best, embedded::vector_scan::dotScalar(view.data + row * view.stride, unit.data(),
                                                                   view.stride));
        sink = sink + best;
    });
    // Decimal gigabytes: 100,000 rows at a stride of 1,536 are 0.61 GB, and reading them in 50 ms
    // prints as 12.3 GB/s.
    const double gigabytes = double(floats) * sizeof(float) / 1e9;

    std::printf("\n%-44s %10s %12s\n", "per query (median)", "ms", "x floor");
    std::printf("%-44s %10.2f %12s   %.1f GB/s\n", "floor: one read of the vectors, 1 core", floorOneMs,
                "1.00", gigabytes / floorOneMs * 1000);
    std::printf("%-44s %10.2f %12s   %.1f GB/s\n", "floor: one read of the vectors, all cores", floorAllMs,
                "1.00", gigabytes / floorAllMs * 1000);
    // Each time is divided by the floor for the same number of cores; one core against the
    // all-cores floor would mix the gain from threads into the ratio.
    std::printf("%-44s %10.2f %12.2f\n", "scan, 1 core", scanOneMs, scanOneMs / floorOneMs);
    std::printf("%-44s %10.2f %12.2f\n", "scan, all cores", scanAllMs, scanAllMs / floorAllMs);
    std::printf("%-44s %10.2f %12.2f\n", "match_space_documents (client, all cores)", procedureMs,
                procedureMs / floorAllMs);
    std::printf("%-44s %10.2f %12.2f\n", "plain scalar loop, 1 core", scalarMs, scalarMs / floorOneMs);
    std::printf(
        "\nfirst call, reading %d vectors in: %.0f ms (the vectors alone, on a connection of their own: %.0f "
        "ms; SQLite reading every blob once: %.0f ms)\n",
        chunkCount, loadMs, ownLoadMs, rawReadMs);
    std::printf(
        "identical to the brute-force reference: procedure %d/%d, scan 1 core %d/%d, all cores %d/%d\n",
        identical, queryCount + 1, sameOne, queryCount, sameAll, queryCount);

    if (addCount > 0) {
        // The rows, with their vectors turned into JSON, are ready before the clock starts. Unlike
        // the seeding, they go through the client.
        QJsonArray rows;
        for (int i = 0; i < addCount; ++i)
            rows.append(QJsonObject{{"space_id", spaces[i % spaceCount]},
                                    {"content", QStringLiteral("added %1").arg(i)},
                                    {"embedding", jsonOf(randomVector())}});
        QElapsedTimer adding;
        adding.start();
        await(write(client, QStringLiteral("space_documents"), rows));
        const double addMs = double(adding.elapsed());
        QElapsedTimer next;
        next.start();
        // Timed from after the insert's answer, so it shows what the new chunks cost the search
        // that follows. Its ids are not compared, since the expected lists do not know the added
        // chunks.
        await(match(client, matchParams(queries[0], spaces)));
        std::printf("adding %d chunks in one insert: %.0f ms; the next search, taking them in: %.0f ms\n",
                    addCount, addMs, double(next.elapsed()));
    }
    // The exit code speaks only for the answers: one list that differs from the reference gives 2,
    // while a missed time target shows in the printed ratios alone.
    return identical == queryCount + 1 && sameOne == queryCount && sameAll == queryCount ? 0 : 2;
}

}  // namespace
}  // namespace norv::backend

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The application object is created first and lives until the whole run, with its awaited
    // calls, is over.
    return norv::bench::reportingFailures([&] { return norv::backend::run(app.arguments()); });
}
