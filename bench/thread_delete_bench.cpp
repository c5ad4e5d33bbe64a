// Times deleting comment threads on the embedded backend: the top of a reply chain N deep, and a post with M
// comments that answer nobody. Each should take well under a second at N = 5,000 and M = 20,000.
//
//   thread_delete_bench [--depth N] [--flat M] [--schema DIR]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_builder.h"

namespace norv::backend {
namespace {

// Caps the rows of one insert, so 20,000 comments go in as 20 requests and a chain of 5,000 as 5.
constexpr int kInsertBatch = 1000;

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// `count` comments of `board`, each answering the one before when `chained`; gives the first one's id.
QString addComments(BackendClient& client, const QString& user, const QString& board, int count,
                    bool chained) {
    // Both outlive the batch loop: `parent` carries a chain over from one insert to the next, so
    // row 1000 answers row 999 of the batch before. `first` stays empty when `count` is zero.
    QString first, parent;
    // The inner loop does the counting. 2,500 comments make batches of 1,000, 1,000 and 500.
    for (int done = 0; done < count;) {
        QJsonArray rows;
        for (; done < count && rows.size() < kInsertBatch; ++done) {
            const QString id = newId();
            if (first.isEmpty()) first = id;
            rows.append(QJsonObject{{"id", id},
                                    {"board_id", board},
                                    {"creator_id", user},
                                    {"parent_id", parent.isEmpty() ? QJsonValue() : QJsonValue(parent)},
                                    {"content", QString::number(done)}});
            if (chained) parent = id;
        }
        // Waiting for each batch keeps the order: the last comment of one insert is answered for
        // before the next insert names it as a parent.
        bench::await(client.from(QStringLiteral("comments")).insert(rows).execute());
    }
    return first;
}

// Milliseconds with their fraction, from building the request to its answer. The callers pass the
// result straight to printf, so the delete runs before its line is printed.
double timedDelete(BackendClient& client, const QString& table, const QString& id) {
    QElapsedTimer timer;
    timer.start();
    bench::await(client.from(table).remove().eq(QStringLiteral("id"), id).execute());
    return double(timer.nsecsElapsed()) / 1e6;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("depth"), QStringLiteral("Replies in the chain."), QStringLiteral("n"),
                      QStringLiteral("5000")});
    parser.addOption({QStringLiteral("flat"), QStringLiteral("Comments of the post."), QStringLiteral("m"),
                      QStringLiteral("20000")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      installedSchemaFolder()});
    parser.process(arguments);
    // Declared before the transport and the client, so it is destroyed after them and the folder
    // outlasts the database in it.
    QTemporaryDir folder;
    auto transport =
        std::make_shared<EmbeddedTransport>(folder.path(), parser.value(QStringLiteral("schema")));
    BackendClient client(transport);
    const QString user = newId();
    // The same id is set on the transport, stored in the users row and named as creator of the
    // posts and comments below, so it has to be in place before they are written.
    transport->setUserId(user);
    bench::await(client.from(QStringLiteral("users"))
                     .insert(QJsonObject{{"id", user}, {"user_name", QStringLiteral("bench")}})
                     .execute());
    const auto post = [&] {
        const QString id = newId();
        bench::await(client.from(QStringLiteral("boards"))
                         .insert(QJsonObject{{"id", id}, {"creator_id", user}})
                         .execute());
        return id;
    };
    const int depth = parser.value(QStringLiteral("depth")).toInt();
    const int flat = parser.value(QStringLiteral("flat")).toInt();

    // This post serves twice: first only its top comment is deleted, then the post itself, once a
    // second chain has been added.
    const QString chained = post();
    const QString top = addComments(client, user, chained, depth, true);
    std::printf("a reply chain %d deep: its top comment deleted in %.1f ms\n", depth,
                timedDelete(client, QStringLiteral("comments"), top));
    // The returned id is not needed here, since the delete goes through the post.
    addComments(client, user, chained, depth, true);
    std::printf("a post with a reply chain %d deep: deleted in %.1f ms\n", depth,
                timedDelete(client, QStringLiteral("boards"), chained));
    const QString wide = post();
    addComments(client, user, wide, flat, false);
    std::printf("a post with %d comments: deleted in %.1f ms\n", flat,
                timedDelete(client, QStringLiteral("boards"), wide));
    // Checks that the deletes took the replies along: no filter is set, so a comment left behind
    // by one of the three deletes shows here and makes the exit code 1.
    const QJsonArray left =
        bench::await(client.from(QStringLiteral("comments")).select(QStringLiteral("id")).execute())
            .toArray();
    std::printf("comments left: %lld\n", static_cast<long long>(left.size()));
    return left.isEmpty() ? 0 : 1;
}

}  // namespace
}  // namespace norv::backend

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return norv::backend::run(app.arguments());
}
