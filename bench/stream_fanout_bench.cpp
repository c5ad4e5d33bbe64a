// Fan-out of table streams on the embedded backend: 10,000 open streams on the notes table, each filtered
// by a different id, and one write. The time from the write's answer to the last emission should stay
// within 2x one stream's re-read; a stream over the whole table must still see every write. Beside it,
// the same streams on a transport without row notices, where every write re-reads every stream.
//
//   stream_fanout_bench [--streams N] [--writes N] [--no-comparison] [--schema DIR]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/backend/stream_builder.h"

namespace norv::backend {
namespace {

using norv::bench::await;

constexpr int kInsertBatch = 500;

// Passes everything on and counts the reads; without row notices it stands for a transport that has none.
class CountingTransport : public ForwardingTransport {
public:
    CountingTransport(std::shared_ptr<Transport> inner, bool rowNotices)
        : ForwardingTransport(std::move(inner)), rowNotices_(rowNotices) {}

    QCoro::Task<Response> execute(Query query) override {
        const bool read = query.operation == Operation::Select;
        if (read) ++started;
        Response response = co_await inner()->execute(std::move(query));
        if (read) {
            ++finished;
            lastReadNs = clock.nsecsElapsed();
        }
        co_return response;
    }
    std::unique_ptr<ChangeSubscription> subscribeRows(
        const QString& table, const QStringList& columns,
        std::function<void(const RowChanges&)> onChanges) override {
        if (!rowNotices_) return nullptr;
        return ForwardingTransport::subscribeRows(table, columns, std::move(onChanges));
    }

    QElapsedTimer clock;
    qint64 started = 0;
    qint64 finished = 0;
    qint64 lastReadNs = 0;

private:
    bool rowNotices_;
};

QJsonObject userRow(const QString& id) {
    return {{"id", id},
            {"email", QStringLiteral("fanout@bench.invalid")},
            {"user_name", QStringLiteral("fanout")}};
}

QJsonObject noteRow(const QString& id, const QString& owner, int index) {
    return {{"id", id}, {"title", QStringLiteral("카드 %1").arg(index)}, {"creator_id", owner}};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double readMs = 0;          // one stream's re-read
    double writeMs = 0;         // the write's own answer
    double lastEmissionMs = 0;  // from the write's answer to the last emission and the last re-read
    qint64 reads = 0;           // re-reads one write caused
    bool wholeTableSaw = true;  // a stream over the whole table, opened afterwards, emitted after every write
};

// Opens one stream filtered by id for each of `ids` and updates `writes` notes one at a time; then opens a
// stream over the whole table too and checks that it sees further writes.
Figures fanout(const std::shared_ptr<Transport>& engine, const QStringList& ids, int writes,
               bool rowNotices) {
    auto transport = std::make_shared<CountingTransport>(engine, rowNotices);
    BackendClient client(transport);
    transport->clock.start();
    qint64 emissions = 0;
    qint64 lastEmissionNs = 0;
    std::vector<StreamSubscription> streams;
    streams.reserve(ids.size() + 1);
    for (const QString& id : ids) {
        Stream<QJsonArray> stream = client.from(QStringLiteral("notes")).stream({"id"}).eq("id", id);
        streams.push_back(stream.listen([&](const QJsonArray&) {
            ++emissions;
            lastEmissionNs = transport->clock.nsecsElapsed();
        }));
    }
    while (emissions < ids.size()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto settle = [&] {
        await(client.from(QStringLiteral("users")).select(QStringLiteral("id")).execute());
        QCoreApplication::processEvents();
    };

    // One stream's re-read, with the streams open: the query it sends, answered.
    std::vector<double> readMs;
    for (int r = 0; r < 31; ++r) {
        const Query query = client.from(QStringLiteral("notes"))
                                .stream({"id"})
                                .eq("id", ids[(r * 104729) % ids.size()])
                                .query();
        const qint64 start = transport->clock.nsecsElapsed();
        await(transport->execute(query));
        readMs.push_back(double(transport->clock.nsecsElapsed() - start) / 1e6);
    }
    settle();

    int written = 0;
    // Updates one note; returns when the reads it caused (`expectedReads` at least) and its stream's
    // emission are done.
    const auto write = [&](qint64 expectedReads, const std::function<bool()>& done = {}) {
        const QString id = ids[(written++ * 7919) % ids.size()];
        const qint64 readsBefore = transport->finished;
        const qint64 emissionsBefore = emissions;
        const qint64 start = transport->clock.nsecsElapsed();
        await(client.from(QStringLiteral("notes"))
                  .update(QJsonObject{{"title", QUuid::createUuid().toString()}})
                  .eq("id", id)
                  .execute());
        const qint64 answered = transport->clock.nsecsElapsed();
        while (transport->finished - readsBefore < expectedReads || emissions == emissionsBefore ||
               (done && !done()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 last = std::max(lastEmissionNs, transport->lastReadNs);
        settle();  // a read past the expected ones shows in the count; the settling read is not counted
        return std::tuple{double(answered - start) / 1e6, double(last - answered) / 1e6,
                          double(transport->finished - readsBefore - 1)};
    };

    std::vector<double> writeMs, lastMs, reads;
    for (int w = 0; w < writes; ++w) {
        const auto [answer, last, count] = write(rowNotices ? 1 : qint64(ids.size()));
        writeMs.push_back(answer);
        lastMs.push_back(last);
        reads.push_back(count);
    }

    int wholeTableEmissions = 0;
    Stream<QJsonArray> whole = client.from(QStringLiteral("notes")).stream({"id"});
    streams.push_back(whole.listen([&](const QJsonArray&) { ++wholeTableEmissions; }));
    while (wholeTableEmissions == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bool wholeTableSaw = true;
    for (int w = 0; w < writes; ++w) {
        const int before = wholeTableEmissions;
        write(rowNotices ? 2 : qint64(ids.size()) + 1, [&] { return wholeTableEmissions > before; });
        wholeTableSaw = wholeTableSaw && wholeTableEmissions == before + 1;
    }
    streams.clear();
    return Figures{median(readMs), median(writeMs), median(lastMs), qint64(median(reads)), wholeTableSaw};
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Table stream fan-out on the embedded backend."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("streams"), QStringLiteral("Streams filtered by id."),
                      QStringLiteral("count"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("writes"), QStringLiteral("Timed writes."), QStringLiteral("count"),
                      QStringLiteral("9")});
    parser.addOption(
        {QStringLiteral("no-comparison"),
         QStringLiteral("Skip the run without row notices (about 5 s a write at 10,000 streams).")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      installedSchemaFolder()});
    parser.process(arguments);
    const int streamCount = std::max(1, parser.value(QStringLiteral("streams")).toInt());
    const int writes = std::max(1, parser.value(QStringLiteral("writes")).toInt());

    QTemporaryDir folder;
    auto engine = std::make_shared<EmbeddedTransport>(folder.path(), parser.value(QStringLiteral("schema")));
    BackendClient client(engine);
    const QString owner = QUuid::createUuid().toString(QUuid::WithoutBraces);
    engine->setUserId(owner);
    await(client.from(QStringLiteral("users")).insert(userRow(owner)).execute());
    QStringList ids;
    for (int start = 0; start < streamCount; start += kInsertBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(streamCount, start + kInsertBatch); ++i) {
            ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
            rows.append(noteRow(ids.last(), owner, i));
        }
        await(client.from(QStringLiteral("notes")).insert(rows).execute());
    }

    std::printf("%d notes, %d streams filtered by id, %d writes (medians)\n", streamCount, streamCount,
                writes);
    const Figures filtered = fanout(engine, ids, writes, true);
    const double oneRead = filtered.readMs;
    std::printf("one stream's re-read (streams open):            %8.3f ms\n", oneRead);
    std::printf(
        "row notices:    write answered in %8.3f ms, last emission %8.3f ms after it, %lld re-reads; "
        "a whole-table stream saw every write: %s\n",
        filtered.writeMs, filtered.lastEmissionMs, static_cast<long long>(filtered.reads),
        filtered.wholeTableSaw ? "yes" : "NO");
    std::printf("  target: last emission <= 2x one re-read (%.3f ms): %.2fx, %s\n", 2 * oneRead,
                filtered.lastEmissionMs / oneRead, filtered.lastEmissionMs <= 2 * oneRead ? "met" : "MISSED");
    if (parser.isSet(QStringLiteral("no-comparison"))) return filtered.wholeTableSaw ? 0 : 1;
    const Figures everyone = fanout(engine, ids, std::min(writes, 3), false);
    std::printf(
        "no row notices: write answered in %8.3f ms, last emission %8.3f ms after it, %lld re-reads "
        "(%.0fx one re-read)\n",
        everyone.writeMs, everyone.lastEmissionMs, static_cast<long long>(everyone.reads),
        everyone.lastEmissionMs / oneRead);
    return filtered.wholeTableSaw ? 0 : 1;
}

}  // namespace
}  // namespace norv::backend

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return norv::bench::reportingFailures([&] { return norv::backend::run(app.arguments()); });
}
