#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/async/worker_thread.h"
#include "platform/backend/embedded/embedded_engine.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/transport.h"

namespace norv::backend {

// The backend on a local data folder: SQLite in WAL mode, driven from a worker thread of its own so that
// no disk access stalls the caller; results and change notices come back on the caller's event loop.
// Several processes may share one data folder: their writes reach each other's subscribers.
class EmbeddedTransport : public Transport {
public:
    // Creates the data folder when missing. Opening problems (unwritable folder, malformed
    // declarations) are reported by every request as BackendError.
    EmbeddedTransport(const QString& dataFolder, const QString& schemaFolder);
    ~EmbeddedTransport() override;

    // The user's application data location + "/backend".
    static QString defaultDataFolder();
    // The SQLite file inside a data folder.
    static QString databaseFile(const QString& dataFolder);

    QCoro::Task<Response> execute(Query query) override;
    QCoro::Task<Response> rpc(RpcCall call) override;
    // A select's rows as column values (see EmbeddedEngine::selectColumns); none when the query is not
    // one of those, and then execute() answers it.
    QCoro::Task<std::optional<ColumnRows>> selectColumns(Query query);
    // The same in pieces (see EmbeddedEngine::selectColumnPieces): `piece` is called on the backend's own
    // thread as each is read, and must only hand it on; false when execute() is to answer.
    QCoro::Task<bool> selectColumnPieces(Query query, qsizetype rowsPerPiece,
                                         std::function<void(ColumnRows)> piece);
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                  std::function<void()> onChange) override;
    // Called on the worker thread: for own writes before their answer is delivered, for other processes'
    // writes before the next answer and on each poll.
    std::unique_ptr<ChangeSubscription> subscribeRows(
        const QString& table, const QStringList& columns,
        std::function<void(const RowChanges&)> onChanges) override;

    void setUserId(const QString& userId) override;
    QString userId() const override;

    // `procedure` runs on the worker inside the request's transaction.
    void registerProcedure(const QString& name, Procedure procedure);

    // Runs `work` on the worker inside one write transaction (rolled back when it throws). Whatever it
    // throws reaches the caller unchanged, so services on the same database keep their own error types.
    QCoro::Task<QJsonValue> runOnWorker(std::function<QJsonValue(embedded::SqliteConnection&)> work);

    // Other processes' writes are looked for while anyone is subscribed, when the database's files tell of a
    // write: at once, and then this often for a second, as a commit is published a moment after its last
    // write to the file...
    static constexpr int kPollIntervalMs = 150;
    // ...or this often when the files cannot be watched.
    static constexpr int kFallbackPollIntervalMs = 400;
    // How many times other processes' writes were looked for.
    quint64 externalChecks() const;

private:
    class Worker;
    struct Shared;

    // Runs `body` on the engine on the worker and gives its answer.
    template <typename Body>
    QCoro::Task<Response> request(Body body);
    template <typename Answer, typename Body>
    QCoro::Task<Answer> requestAnswer(Body body);

    // Adds `entry` to the table `entries` of Shared; the handle removes it.
    template <typename Entry>
    std::unique_ptr<ChangeSubscription> listen(QHash<quint64, Entry> Shared::*entries, Entry entry,
                                               QObject* context);

    std::shared_ptr<Shared> shared_;
    WorkerThread<Worker> worker_;
    mutable QMutex mutex_;
    QString userId_;
};

}  // namespace norv::backend
