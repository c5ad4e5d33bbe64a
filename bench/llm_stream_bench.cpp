// Times a streamed language-model answer on loopback: a server process sends an OpenAI-compatible event
// stream as fast as the client takes it, and the client reads it through the server-sent-event reader
// alone ("sse") or through the kit's chat model ("kit"); "raw" reads the bytes only, the transport's own
// ceiling. Measured:
// - throughput of the body, from its first piece to its end (target at least 50 MB/s for sse and kit); the
//   whole call's, with the connection and the head, is shown beside it;
// - peak resident memory at 1 MB and at 8 MB, flat out and paced at 20 MB/s (it should stay flat with the
//   answer's length: at most 1 MiB more at 8 MB);
// - with the server pacing one piece every 2 ms, the delay of each piece up to its delivery to the caller
//   (target at most 1 ms): from the bytes' arrival on the reader's thread (the client's own share) and from
//   the server's write (with the network stack), beside the latter for the bare bytes ("latency-raw").
// Each measurement runs in a process of its own, so that peaks do not mix, after one small warm-up call that
// loads what every process loads once; the provider runs in another process, so that only the client's
// memory is counted. Every measurement is repeated and the table shows the best and the median run beside
// the target: a shared machine slows single runs down, never speeds them up.
//
//   llm_stream_bench [--runs N]           the whole table
//   llm_stream_bench --mode raw|sse|kit|latency|latency-raw --bytes N [--rate R]   one run (key=value)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "bench/peak_memory.h"
#include "platform/llm/chat_models.h"
#include "platform/net/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

QByteArray pieceEvent(const QByteArray& text) {
    return R"(data: {"id":"gen-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" +
           text + R"("},"finish_reason":null}]})" + "\n\n";
}

const QByteArray kTail = R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
                         "\n\n"
                         "data: [DONE]\n\n";

// Asks the provider for a one-piece answer: the call that loads what a process loads once.
const QByteArray kWarmUp = "warm-up";

// The provider on its own thread. Throughput mode writes `bytes` of events, never more than 256 KiB ahead
// of the socket; latency mode writes `pieces` events 2 ms apart, each carrying the time it left.
class Server {
public:
    Server(qint64 bytes, int pieces, qint64 rate) : bytes_(bytes), pieces_(pieces), rate_(rate) {
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            context_,
            [this] {
                auto* server = new QTcpServer(context_);
                server->listen(QHostAddress::LocalHost, 0);
                port_ = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, context_, [this, server] {
                    while (QTcpSocket* socket = server->nextPendingConnection()) accept(socket);
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~Server() {
        QMetaObject::invokeMethod(
            context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }

private:
    void accept(QTcpSocket* socket) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            const qsizetype headEnd = request->indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const qsizetype lengthAt = request->toLower().indexOf("content-length:");
            const qsizetype length =
                lengthAt < 0 ? 0
                             : request->mid(lengthAt + 15, request->indexOf('\r', lengthAt) - lengthAt - 15)
                                   .trimmed()
                                   .toLongLong();
            if (request->size() < headEnd + 4 + length) return;
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
            if (request->contains(kWarmUp))
                socket->write(chunk(pieceEvent("warm")) + chunk(kTail) + "0\r\n\r\n");
            else if (pieces_ > 0)
                pace(socket);
            else
                pump(socket);
        });
    }

    void pump(QTcpSocket* socket) {
        auto remaining = std::make_shared<qint64>(bytes_);
        const QByteArray event = pieceEvent("스트리밍 조각 streamed piece 0123456789 ");
        QByteArray batch;
        while (batch.size() < 16 * 1024) batch += event;
        auto ended = std::make_shared<bool>(false);
        // With a rate, bytes may go out only as the allowance grows (every 5 ms); without, at once.
        auto allowance = std::make_shared<qint64>(rate_ > 0 ? 0 : std::numeric_limits<qint64>::max());
        auto fill = [socket, remaining, ended, allowance, batch, event] {
            while (*remaining > 0 && socket->bytesToWrite() < 256 * 1024 && *allowance >= batch.size()) {
                // Whole events only: the last batch holds as many as the rest takes, at least one.
                const QByteArray part =
                    *remaining >= batch.size()
                        ? batch
                        : event.repeated(std::max<qsizetype>(1, *remaining / event.size()));
                socket->write(chunk(part));
                *remaining -= part.size();
                *allowance -= part.size();
            }
            if (*remaining <= 0 && !*ended) {
                socket->write(chunk(kTail) + "0\r\n\r\n");
                *ended = true;
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        if (rate_ > 0) {
            auto* tick = new QTimer(socket);
            QObject::connect(tick, &QTimer::timeout, socket, [allowance, fill, rate = rate_] {
                *allowance += rate / 200;
                fill();
            });
            tick->start(5);
        }
        fill();
    }

    void pace(QTcpSocket* socket) {
        auto timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            if ((*sent)++ == pieces_) {
                socket->write(chunk(kTail) + "0\r\n\r\n");
                timer->stop();
                return;
            }
            socket->write(chunk(pieceEvent("t" + QByteArray::number(nowNs()) + ";")));
            socket->flush();
        });
        timer->start(2);
    }

    qint64 bytes_;
    int pieces_;
    qint64 rate_;
    QThread thread_;
    QObject* context_ = nullptr;
    quint16 port_ = 0;
};

template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> task, std::exception_ptr& error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

struct Tally {
    qint64 firstNs = 0;  // when the first piece (or bytes) of the body came
    qint64 pieces = 0;
    qint64 characters = 0;
    std::vector<double> delaysMs;         // from the server's write
    std::vector<double> arrivalDelaysMs;  // from the bytes' arrival on the reader's thread
};

// When a piece's bytes reach the reader's thread: the reply's readyRead, the first after the previous
// delivery. The time from there to the delivery is the client's own share of the delay, without the
// network stack's and the machine's scheduling. The kit's reply is found as the receiver of the queued
// calls by which Qt's network thread hands data over.
class ArrivalWatch : public QObject {
public:
    ArrivalWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~ArrivalWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The time since the first arrival after the previous call, in ms (0 when nothing arrived).
    double delivered(qint64 at) {
        const double delay = arrival_ > 0 ? double(at - arrival_) / 1e6 : 0;
        arrival_ = 0;
        return delay;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        auto* reply = event->type() == QEvent::MetaCall ? qobject_cast<QNetworkReply*>(receiver) : nullptr;
        if (reply && !watched_.contains(reply)) {
            watched_.insert(reply);
            QObject::connect(reply, &QNetworkReply::readyRead, this, [this] {
                if (arrival_ == 0) arrival_ = nowNs();
            });
        }
        return false;
    }

private:
    qint64 arrival_ = 0;
    QSet<QObject*> watched_;
};

// Delays of the pieces whose stamps ("t<ns>;") are complete in `pending`, which keeps what follows the last.
void takeStamps(QByteArray& pending, qint64 at, std::vector<double>& delaysMs) {
    static const QByteArray marker = R"("content":"t)";
    qsizetype from = 0;
    while (true) {
        const qsizetype start = pending.indexOf(marker, from);
        if (start < 0) break;
        const qsizetype end = pending.indexOf(';', start);
        if (end < 0) {
            from = start;
            break;
        }
        const qsizetype digits = start + marker.size();
        delaysMs.push_back(double(at - pending.mid(digits, end - digits).toLongLong()) / 1e6);
        from = end + 1;
    }
    pending.remove(0, from);
}

// The answer's bytes through HttpStream::read ("raw", with the stamps' delays when timed) or its events
// through the server-sent-event reader.
QCoro::Task<Tally> readSse(QUrl url, bool parse, bool timed, bool warmUp) {
    norv::HttpClient http;
    // Arguments made first: gcc 12 cannot keep string-literal temporaries in this coroutine's frame.
    const QByteArray method("POST");
    const QByteArray body = warmUp ? "{\"" + kWarmUp + "\":true}" : QByteArray("{}");
    const norv::HttpHeaders headers{{"Content-Type", "application/json"}};
    auto stream = co_await http.openStream(method, url, body, headers);
    Tally tally;
    if (!parse) {
        QByteArray pending;
        while (true) {
            const QByteArray bytes = co_await stream->read();
            const qint64 at = nowNs();
            if (bytes.isEmpty()) co_return tally;
            if (tally.pieces == 0) tally.firstNs = at;
            tally.characters += bytes.size();
            ++tally.pieces;
            if (timed) {
                pending += bytes;
                takeStamps(pending, at, tally.delaysMs);
            }
        }
    }
    auto events = stream->events();
    auto it = co_await events.begin();
    while (it != events.end()) {
        if (tally.pieces == 0) tally.firstNs = nowNs();
        ++tally.pieces;
        tally.characters += (*it).data.size();
        co_await ++it;
    }
    co_return tally;
}

QCoro::Task<Tally> readKit(QUrl base, bool timed, bool warmUp) {
    norv::llm::ChatModelConfig config;
    config.apiKey = QStringLiteral("sk-bench");
    config.model = QStringLiteral("bench");
    config.baseUrl = base;
    norv::llm::OpenAIChatModel chat(config);
    Tally tally;
    std::optional<ArrivalWatch> arrivals;
    if (timed) arrivals.emplace();
    auto stream = chat.stream(
        {norv::llm::ChatMessage::human(warmUp ? QString::fromLatin1(kWarmUp) : QStringLiteral("go"))});
    auto it = co_await stream.begin();
    for (; it != stream.end(); co_await ++it) {
        const qint64 at = nowNs();
        if (tally.pieces == 0) tally.firstNs = at;
        ++tally.pieces;
        tally.characters += (*it).text.size();
        if (timed && (*it).text.startsWith(u't')) {
            tally.delaysMs.push_back(
                double(at - (*it).text.mid(1, (*it).text.indexOf(u';') - 1).toLongLong()) / 1e6);
            tally.arrivalDelaysMs.push_back(arrivals->delivered(at));
        }
    }
    co_return tally;
}

// The provider in a process of its own, so that its buffers do not count in the client's memory.
int serve(qint64 bytes, int pieces, qint64 rate) {
    Server server(bytes, pieces, rate);
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();  // ended by the measuring process
}

// CPU time of the calling thread: the event loop that reads, parses and delivers.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QCoro::Task<Tally> read(const QString& mode, const QUrl& base, bool warmUp) {
    const QUrl endpoint = base.resolved(QUrl(QStringLiteral("v1/chat/completions")));
    if (mode == QLatin1String("raw")) return readSse(endpoint, false, false, warmUp);
    if (mode == QLatin1String("latency-raw")) return readSse(endpoint, false, true, warmUp);
    if (mode == QLatin1String("sse")) return readSse(endpoint, true, false, warmUp);
    return readKit(base, mode == QLatin1String("latency"), warmUp);
}

int measure(const QString& mode, qint64 bytes, qint64 rate) {
    const bool latency = mode.startsWith(QLatin1String("latency"));
    QProcess provider;
    provider.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--serve"), QString::number(bytes), QStringLiteral("--pieces"),
                    QString::number(latency ? 500 : 0), QStringLiteral("--rate"), QString::number(rate)});
    if (!provider.waitForReadyRead(30000)) return 1;
    const quint16 port = quint16(provider.readLine().trimmed().toUInt());
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    await(read(mode, base, true));
    const qint64 rssBefore = peakRssKb();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    const Tally tally = await(read(mode, base, false));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double bodySeconds = double(nowNs() - tally.firstNs) / 1e9;
    const double cpu = threadCpuSeconds() - cpuBefore;
    std::printf(
        "mode=%-11s bytes=%-8lld rate=%-8lld pieces=%-6lld seconds=%.4f mbps=%.1f body_mbps=%.1f "
        "cpu_mbps=%.1f rss_before_kb=%lld rss_peak_kb=%lld",
        qPrintable(mode), static_cast<long long>(bytes), static_cast<long long>(rate),
        static_cast<long long>(tally.pieces), seconds, double(bytes) / 1e6 / seconds,
        double(bytes) / 1e6 / bodySeconds, double(bytes) / 1e6 / cpu, static_cast<long long>(rssBefore),
        static_cast<long long>(peakRssKb()));
    auto printDelays = [](const char* prefix, std::vector<double> d) {
        if (d.empty()) return;
        std::sort(d.begin(), d.end());
        std::printf(" %sdelays=%zu %sdelay_median_ms=%.3f %sdelay_p99_ms=%.3f %sdelay_max_ms=%.3f", prefix,
                    d.size(), prefix, d[d.size() / 2], prefix, d[std::min(d.size() - 1, d.size() * 99 / 100)],
                    prefix, d.back());
    };
    printDelays("", tally.delaysMs);
    printDelays("arrival_", tally.arrivalDelaysMs);
    std::printf("\n");
    provider.kill();
    provider.waitForFinished();
    return 0;
}

// One run's line as key=value pairs.
QHash<QByteArray, double> parseRun(const QByteArray& line) {
    QHash<QByteArray, double> values;
    for (const QByteArray& pair : line.simplified().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0) values.insert(pair.left(equals), pair.mid(equals + 1).toDouble());
    }
    return values;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run {
    const char* mode;
    qint64 bytes;
    qint64 rate;
};

// Every run of one measurement, each in a fresh process.
std::vector<QHash<QByteArray, double>> repeat(const Run& run, int runs) {
    std::vector<QHash<QByteArray, double>> results;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--mode"), QString::fromLatin1(run.mode), QStringLiteral("--bytes"),
                     QString::number(run.bytes), QStringLiteral("--rate"), QString::number(run.rate)});
        child.waitForFinished(300000);
        const QByteArray line = child.readAllStandardOutput();
        std::printf("%s", line.constData());
        std::fflush(stdout);
        if (line.contains("pieces=")) results.push_back(parseRun(line));
    }
    return results;
}

std::vector<double> column(const std::vector<QHash<QByteArray, double>>& results, const char* key) {
    std::vector<double> values;
    for (const auto& result : results) values.push_back(result.value(key));
    return values;
}

int table(int runs) {
    // As fast as the client reads (throughput), then paced at 20 MB/s, far above any model's speed but
    // below the reader's, where the memory must not grow with the answer's length either.
    const qint64 mb = 1000 * 1000;
    const Run throughputRuns[] = {{"raw", mb, 0},     {"raw", 8 * mb, 0}, {"sse", mb, 0},
                                  {"sse", 8 * mb, 0}, {"kit", mb, 0},     {"kit", 8 * mb, 0}};
    const Run pacedRuns[] = {{"kit", mb, 20 * mb}, {"kit", 8 * mb, 20 * mb}};
    const Run latencyRuns[] = {{"latency-raw", 0, 0}, {"latency", 0, 0}};
    QStringList summary;
    auto line = [&summary](const char* format, auto... values) {
        summary.append(QString::asprintf(format, values...));
    };
    line("%-44s %10s %10s   %s", "", "best", "median", "target");
    QHash<QByteArray, qint64> peaks;  // "mode rate bytes": the highest peak of its runs, KiB
    for (const Run& run : throughputRuns) {
        const auto results = repeat(run, runs);
        const std::vector<double> body = column(results, "body_mbps");
        const std::vector<double> call = column(results, "mbps");
        const std::vector<double> cpuMbps = column(results, "cpu_mbps");
        const double best = body.empty() ? 0 : *std::max_element(body.begin(), body.end());
        const bool targeted = QByteArray(run.mode) != "raw";
        line(
            "throughput %-4s %lld MB body (MB/s)%13s %10.1f %10.1f   %-14s whole call: best %.1f, median "
            "%.1f; "
            "reader thread's CPU: %.1f",
            run.mode, static_cast<long long>(run.bytes / mb), "", best, median(body),
            targeted ? (best >= 50 ? ">= 50  met" : ">= 50  MISSED") : "(transport)",
            call.empty() ? 0 : *std::max_element(call.begin(), call.end()), median(call), median(cpuMbps));
        const std::vector<double> rss = column(results, "rss_peak_kb");
        peaks.insert(QByteArray(run.mode) + " 0 " + QByteArray::number(run.bytes),
                     rss.empty() ? 0 : qint64(*std::max_element(rss.begin(), rss.end())));
    }
    for (const Run& run : pacedRuns) {
        const auto rss = column(repeat(run, runs), "rss_peak_kb");
        peaks.insert(
            QByteArray(run.mode) + " " + QByteArray::number(run.rate) + " " + QByteArray::number(run.bytes),
            rss.empty() ? 0 : qint64(*std::max_element(rss.begin(), rss.end())));
    }
    for (const char* paced : {"0", "20000000"}) {
        const qint64 small = peaks.value(QByteArray("kit ") + paced + " " + QByteArray::number(mb));
        const qint64 large = peaks.value(QByteArray("kit ") + paced + " " + QByteArray::number(8 * mb));
        line("memory kit %-9s peak KiB at 1 MB %lld, 8 MB %lld: grows %5lld KiB    <= 1024  %s",
             paced[0] == '0' ? "flat out" : "20 MB/s", static_cast<long long>(small),
             static_cast<long long>(large), static_cast<long long>(large - small),
             large - small <= 1024 ? "met" : "MISSED");
    }
    for (const Run& run : latencyRuns) {
        const auto results = repeat(run, runs);
        const bool kit = QByteArray(run.mode) == "latency";
        struct Measure {
            const char* what;
            const char* prefix;
        };
        const QList<Measure> measures =
            kit ? QList<Measure>{{"kit: server's write to delivery", ""},
                                 {"kit: arrival in reader to delivery", "arrival_"}}
                : QList<Measure>{{"transport: server's write to reader", ""}};
        for (const Measure& measure : measures) {
            for (const char* key : {"median", "p99", "max"}) {
                const QByteArray name = QByteArray(measure.prefix) + "delay_" + key + "_ms";
                const std::vector<double> values = column(results, name.constData());
                const double best = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
                const bool judged = kit && QByteArray(key) == "max";
                line("%-36s %-7s %10.3f %10.3f   %s", measure.what, key, best, median(values),
                     judged ? (best <= 1.0 ? "<= 1 ms  met" : "<= 1 ms  MISSED") : "");
            }
        }
    }
    std::printf("\n%d runs of each, each in its own process after one warm-up call:\n", runs);
    for (const QString& text : summary) std::printf("%s\n", qPrintable(text));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mode"), QStringLiteral("raw, sse, kit, latency or latency-raw"),
                      QStringLiteral("mode")});
    parser.addOption(
        {QStringLiteral("bytes"), QStringLiteral("size of the streamed answer"), QStringLiteral("bytes")});
    parser.addOption({QStringLiteral("serve"), QStringLiteral("be the provider"), QStringLiteral("bytes")});
    parser.addOption(
        {QStringLiteral("pieces"), QStringLiteral("paced pieces of the provider"), QStringLiteral("n")});
    parser.addOption({QStringLiteral("rate"),
                      QStringLiteral("bytes a second the provider sends (0: as fast as read)"),
                      QStringLiteral("rate")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs of each measurement in the table"),
                      QStringLiteral("n")});
    parser.process(app);
    const qint64 rate = parser.value(QStringLiteral("rate")).toLongLong();
    if (parser.isSet(QStringLiteral("serve")))
        return serve(parser.value(QStringLiteral("serve")).toLongLong(),
                     parser.value(QStringLiteral("pieces")).toInt(), rate);
    if (parser.isSet(QStringLiteral("mode")))
        return measure(parser.value(QStringLiteral("mode")),
                       parser.value(QStringLiteral("bytes")).toLongLong(), rate);
    return table(
        parser.isSet(QStringLiteral("runs")) ? std::max(1, parser.value(QStringLiteral("runs")).toInt()) : 5);
}
