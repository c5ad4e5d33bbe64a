#include "platform/backend/embedded/embedded_transport.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <atomic>
#include <optional>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/file_change_wake.h"
#include "platform/state/errors.h"
#include "platform/system/owner_only.h"

namespace norv::backend {

namespace {

struct Subscriber {
    QString table;
    // Lives on the subscriber's thread; deleted only after the entry left the table (under the mutex).
    QObject* context = nullptr;
    std::function<void()> onChange;
};

struct RowSubscriber {
    QString table;
    QStringList columns;
    std::function<void(const RowChanges&)> onChanges;
};

}  // namespace

// State the caller's thread and the worker both reach.
struct EmbeddedTransport::Shared {
    QMutex mutex;
    QHash<quint64, Subscriber> subscribers;
    QHash<quint64, RowSubscriber> rowSubscribers;
    quint64 nextId = 1;
    QHash<QString, Procedure> procedures;
    // Bumped whenever row subscribers come or go, so the worker brings the engine's watched columns in step.
    quint64 rowSubscribersVersion = 0;
    // Times other processes' writes were looked for (before requests, and on the database files' notices).
    std::atomic<quint64> externalChecks{0};

    // The columns row subscribers want images of, by table, if they changed since `version`.
    std::optional<QHash<QString, QStringList>> watchedColumns(quint64& version) {
        QMutexLocker lock(&mutex);
        if (version == rowSubscribersVersion) return std::nullopt;
        version = rowSubscribersVersion;
        QHash<QString, QStringList> columns;
        for (const RowSubscriber& s : std::as_const(rowSubscribers)) {
            if (s.columns.isEmpty()) continue;
            QStringList& list = columns[s.table];
            for (const QString& column : s.columns)
                if (!list.contains(column)) list.append(column);
        }
        return columns;
    }

    // The tables in the order given, as notifyRows() tells them.
    void notify(const QStringList& tables) {
        QMutexLocker lock(&mutex);
        for (const QString& table : tables) {
            for (const Subscriber& s : std::as_const(subscribers))
                if (s.table == table) QMetaObject::invokeMethod(s.context, s.onChange, Qt::QueuedConnection);
        }
    }
    // Called on the worker, before the write's answer is delivered; under the mutex, so that a subscription
    // that was removed gets no call afterwards. Tables are told in the order given: the subscribers of a
    // table the request wrote hear of it before those of the tables its triggers wrote, so that the readers
    // of what the user changed read first.
    void notifyRows(const QList<std::pair<QString, RowChanges>>& changes) {
        if (changes.isEmpty()) return;
        QMutexLocker lock(&mutex);
        for (const auto& [table, rows] : changes) {
            for (const RowSubscriber& s : std::as_const(rowSubscribers))
                if (s.table == table) s.onChanges(rows);
        }
    }
    // Other connections' writes: which rows they touched is not known.
    void notifyOthers(const QStringList& tables) {
        QList<std::pair<QString, RowChanges>> changes;
        for (const QString& table : tables) {
            changes.append({table, RowChanges()});
            changes.last().second.everything = true;
        }
        notifyRows(changes);
        notify(tables);
    }
    bool hasSubscribers() {
        QMutexLocker lock(&mutex);
        return !subscribers.isEmpty() || !rowSubscribers.isEmpty();
    }
    bool hasRowSubscribers() {
        QMutexLocker lock(&mutex);
        return !rowSubscribers.isEmpty();
    }
};

class EmbeddedTransport::Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void open(const QString& databaseFile, const QString& schemaFolder) {
        databaseFile_ = databaseFile;
        try {
            engine_ = std::make_unique<EmbeddedEngine>(databaseFile, schemaFolder);
        } catch (...) {
            openError_ = std::current_exception();
        }
    }

    // Runs `body` on the engine and gives its answer; every failure comes out as a BackendError. The tables
    // it committed to are told their subscribers by notifyCommittedTables(), queued right behind.
    template <typename Run>
    auto run(const Run& body) -> decltype(body(std::declval<EmbeddedEngine&>())) {
        decltype(body(std::declval<EmbeddedEngine&>())) response{};
        std::exception_ptr error;
        // Row subscribers hear of other processes' writes before an answer that may show them.
        if (engine_ && shared_->hasRowSubscribers()) pollOthers();
        try {
            if (!engine_) std::rethrow_exception(openError_);
            if (auto columns = shared_->watchedColumns(watchedVersion_)) engine_->watchColumns(*columns);
            response = body(*engine_);
        } catch (const BackendError&) {
            error = std::current_exception();
        } catch (const std::exception& e) {
            error = std::make_exception_ptr(
                BackendError(norv::describeError(e), QStringLiteral("XX000"), {}, {}, 500));
        } catch (...) {
            error = std::make_exception_ptr(
                BackendError(QStringLiteral("internal error"), QStringLiteral("XX000"), {}, {}, 500));
        }
        if (engine_) shared_->notifyRows(engine_->takeCommittedRows());
        if (error) std::rethrow_exception(error);
        return response;
    }

    // Table subscribers hear of a write after its answer was delivered.
    void notifyCommittedTables() {
        if (engine_) shared_->notify(engine_->takeCommittedTables());
    }

    // Other processes' writes are looked for when the database's files tell of a write, not on a clock: a
    // program nobody uses costs nothing here.
    void startPolling() {
        if (!engine_ || (wake_ && wake_->active())) return;
        engine_->pollExternalChanges();  // what happened before anyone listened is not news
        if (!wake_) {
            // Other connections commit to the write-ahead log; the database file itself changes only when
            // the log is copied back into it.
            wake_ = new embedded::FileChangeWake(
                {databaseFile_, databaseFile_ + QStringLiteral("-wal")}, [this] { pollOthers(); },
                embedded::FileChangeWake::Timing{.followIntervalMs = kPollIntervalMs,
                                                 .fallbackIntervalMs = kFallbackPollIntervalMs},
                this);
        }
        wake_->start();
    }

private:
    void pollOthers() {
        if (!shared_->hasSubscribers()) {
            if (wake_) wake_->stop();
            return;
        }
        shared_->externalChecks.fetch_add(1, std::memory_order_relaxed);
        try {
            shared_->notifyOthers(engine_->pollExternalChanges());
        } catch (const BackendError& error) {
            qWarning("embedded backend: change poll failed: %s", error.what());
        }
    }

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<EmbeddedEngine> engine_;
    std::exception_ptr openError_;
    quint64 watchedVersion_ = 0;
    QString databaseFile_;
    embedded::FileChangeWake* wake_ = nullptr;  // made on the worker thread, a child
};

namespace {

class EmbeddedSubscription : public ChangeSubscription {
public:
    EmbeddedSubscription(std::function<void()> remove, QObject* context)
        : remove_(std::move(remove)), context_(context) {}
    ~EmbeddedSubscription() override {
        remove_();
        delete context_;  // drops notices already queued for it
    }

private:
    std::function<void()> remove_;
    QObject* context_;
};

}  // namespace

EmbeddedTransport::EmbeddedTransport(const QString& dataFolder, const QString& schemaFolder)
    : shared_(std::make_shared<Shared>()),
      worker_(QStringLiteral("norv-embedded-backend"), std::make_unique<Worker>(shared_)) {
    owner_only::makeFolder(dataFolder);
    const QString file = databaseFile(dataFolder);
    worker_.post([dataFolder, file, schemaFolder](Worker& worker) {
        // Password hashes, sessions, keys, sign-in links and uploads: earlier versions left them readable by
        // everyone.
        owner_only::tightenTree(dataFolder);
        worker.open(file, schemaFolder);
    });
}

// The worker thread lets the requests already queued finish, so no caller waits on a promise that never
// settles; the engine closes with the worker.
EmbeddedTransport::~EmbeddedTransport() = default;

QString EmbeddedTransport::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/backend");
}

QString EmbeddedTransport::databaseFile(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("norvendale.sqlite3"));
}

template <typename Answer, typename Body>
QCoro::Task<Answer> EmbeddedTransport::requestAnswer(Body body) {
    auto answering = worker_.call([body = std::move(body)](Worker& worker) { return worker.run(body); });
    // Queued right behind the request, so its answer reaches the caller before the change notices.
    worker_.post([](Worker& worker) { worker.notifyCommittedTables(); });
    co_return co_await answering;
}

template <typename Body>
QCoro::Task<Response> EmbeddedTransport::request(Body body) {
    return requestAnswer<Response>(std::move(body));
}

QCoro::Task<Response> EmbeddedTransport::execute(Query query) {
    const QString user = userId();
    return request(
        [query = std::move(query), user](EmbeddedEngine& engine) { return engine.execute(query, user); });
}

QCoro::Task<std::optional<ColumnRows>> EmbeddedTransport::selectColumns(Query query) {
    const QString user = userId();
    return requestAnswer<std::optional<ColumnRows>>([query = std::move(query), user](EmbeddedEngine& engine) {
        return engine.selectColumns(query, user);
    });
}

QCoro::Task<bool> EmbeddedTransport::selectColumnPieces(Query query, qsizetype rowsPerPiece,
                                                        std::function<void(ColumnRows)> piece) {
    const QString user = userId();
    return requestAnswer<bool>(
        [query = std::move(query), user, rowsPerPiece, piece = std::move(piece)](EmbeddedEngine& engine) {
            return engine.selectColumnPieces(query, user, rowsPerPiece, piece);
        });
}

QCoro::Task<Response> EmbeddedTransport::rpc(RpcCall call) {
    const QString user = userId();
    Procedure procedure;
    {
        QMutexLocker lock(&shared_->mutex);
        procedure = shared_->procedures.value(call.function);
    }
    return request([call = std::move(call), user, procedure](EmbeddedEngine& engine) {
        return engine.rpc(call, user, procedure);
    });
}

QCoro::Task<QJsonValue> EmbeddedTransport::runOnWorker(
    std::function<QJsonValue(embedded::SqliteConnection&)> work) {
    auto thrown = std::make_shared<std::exception_ptr>();
    auto running = request([work = std::move(work), thrown](EmbeddedEngine& engine) {
        // A procedure call gives the transaction; the result is wrapped so that a set is not reshaped as
        // rows.
        Procedure procedure = [&](ProcedureContext& context, const QJsonObject&) -> QJsonValue {
            QJsonObject wrapped;
            wrapped.insert(QStringLiteral("v"), work(context.connection()));
            return wrapped;
        };
        try {
            return engine.rpc(RpcCall{QStringLiteral("_worker"), {}, {}}, {}, procedure);
        } catch (...) {
            *thrown = std::current_exception();  // already rolled back; keeps the error's type
            return Response{};
        }
    });
    const Response response = co_await running;
    if (*thrown) std::rethrow_exception(*thrown);
    co_return response.data.toObject().value(QStringLiteral("v"));
}

template <typename Entry>
std::unique_ptr<ChangeSubscription> EmbeddedTransport::listen(QHash<quint64, Entry> Shared::*entries,
                                                              Entry entry, QObject* context) {
    quint64 id;
    {
        QMutexLocker lock(&shared_->mutex);
        id = shared_->nextId++;
        ((*shared_).*entries).insert(id, std::move(entry));
        ++shared_->rowSubscribersVersion;
    }
    worker_.post([](Worker& worker) { worker.startPolling(); });
    std::weak_ptr<Shared> weak = shared_;
    return std::make_unique<EmbeddedSubscription>(
        [weak, id, entries] {
            if (auto shared = weak.lock()) {
                QMutexLocker lock(&shared->mutex);
                ((*shared).*entries).remove(id);
                ++shared->rowSubscribersVersion;
            }
        },
        context);
}

std::unique_ptr<ChangeSubscription> EmbeddedTransport::subscribe(const QString& table,
                                                                 std::function<void()> onChange) {
    auto* context = new QObject;  // belongs to the caller's thread, where notices are delivered
    return listen(&Shared::subscribers, Subscriber{table, context, std::move(onChange)}, context);
}

std::unique_ptr<ChangeSubscription> EmbeddedTransport::subscribeRows(
    const QString& table, const QStringList& columns, std::function<void(const RowChanges&)> onChanges) {
    return listen(&Shared::rowSubscribers, RowSubscriber{table, columns, std::move(onChanges)}, nullptr);
}

void EmbeddedTransport::setUserId(const QString& userId) {
    QMutexLocker lock(&mutex_);
    userId_ = userId;
}

quint64 EmbeddedTransport::externalChecks() const {
    return shared_->externalChecks.load(std::memory_order_relaxed);
}

QString EmbeddedTransport::userId() const {
    QMutexLocker lock(&mutex_);
    return userId_;
}

void EmbeddedTransport::registerProcedure(const QString& name, Procedure procedure) {
    QMutexLocker lock(&shared_->mutex);
    shared_->procedures.insert(name, std::move(procedure));
}

}  // namespace norv::backend
