// The rules of the buckets that hold private files, through the embedded transport and through the http
// transport to the fake hosted project, with the application's declarations. The hosted migrations answer the
// same cases in hosted_schema_test.cpp.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/storage_error.h"
#include "platform/net/http_client.h"
#include "tests/platform/backend/storage_rule_cases.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace norv::test::storage_rules {
namespace {

using backend::BackendClient;
using backend::StorageError;

// The test parameter: each test of the suite runs once for each value.
enum class Transport { Embedded, Hosted };

std::string caseName(Transport transport) {
    return transport == Transport::Embedded ? "Embedded" : "Hosted";
}

// GoogleTest finds this overload through the enum's namespace and shows the name in messages
// instead of a raw value.
void PrintTo(Transport transport, std::ostream* out) {
    *out << caseName(transport);
}

// Shared by the three accounts, because signInAs must repeat what SetUp signed up with.
const QString kRulesPassword = QStringLiteral("pw-secret-1");

// Builds the same users, spaces and objects behind either transport, then plays a table of cases
// against them. Each test gets its own folder, so what one table writes or removes does not reach
// the other.
class StorageRulesTest : public ::testing::TestWithParam<Transport> {
protected:
    // The order matters: accounts first, because spaces and memberships need their ids, then
    // spaces with their memberships, and objects last, because the member's upload into team-space
    // depends on belonging to it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString schema = sourcePath(QStringLiteral("backend/schema"));
        auto sessions = std::make_shared<backend::MemorySessionStorage>();
        // The hosted client speaks to a fake project with its own folder; the embedded one opens a
        // local folder directly. Both get the same schema.
        if (GetParam() == Transport::Hosted) {
            host = std::make_unique<FakeHostedBackend>(dir.filePath(QStringLiteral("hosted")), schema);
            client = std::make_unique<BackendClient>(
                backend::createBackend(host->url().toString(), schema, sessions, host->anonKey()));
        } else {
            client = std::make_unique<BackendClient>(backend::createBackend(
                QStringLiteral("embedded:") + dir.filePath(QStringLiteral("local")), schema, sessions));
        }
        // Anonymous has no account and so no entry in ids.
        for (const Actor actor : {Actor::Owner, Actor::Member, Actor::Stranger}) {
            const QString name = QString::fromLatin1(actorName(actor));
            const auto signedUp =
                wait(client->auth().signUp(name + QStringLiteral("@mail.test"), kRulesPassword));
            ASSERT_TRUE(signedUp.session);
            ids[actor] = signedUp.session->userId();
            // Signing up also signs in, so the users row below is inserted by the user it
            // describes, and current has to follow.
            current = actor;
            wait(client->from(QStringLiteral("users"))
                     .insert(QJsonObject{{"id", ids[actor]}, {"user_name", name}})
                     .execute());
        }
        signInAs(Actor::Owner);
        for (const SpaceFixture& space : kSpaces) {
            // Memberships refer to the row's generated id, not to the storage id that names the
            // folder.
            const QString id = wait(client->from(QStringLiteral("spaces"))
                                        .insert(QJsonObject{{"owner_id", ids[Actor::Owner]},
                                                            {"title", space.storageId},
                                                            {"visibility", space.visibility},
                                                            {"storage_id", space.storageId}})
                                        .select(QStringLiteral("id"))
                                        .single()
                                        .execute())
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString();
            wait(client->from(QStringLiteral("space_members"))
                     .insert(QJsonObject{{"space_id", id}, {"user_id", ids[Actor::Member]}})
                     .execute());
        }
        for (const ObjectFixture& object : kObjects) {
            signInAs(object.uploader);
            wait(client->storage().from(object.bucket).upload(fill(object.key), contentOf(object.key)));
        }
    }

    // `text` with the users' ids in place of "{owner}" and "{stranger}".
    QString fill(QString text) const {
        // Replaces each occurrence, so "{owner}/{owner}_a.pdf" gets the id twice. Text without
        // placeholders comes back unchanged.
        return text.replace(QStringLiteral("{owner}"), ids.value(Actor::Owner))
            .replace(QStringLiteral("{stranger}"), ids.value(Actor::Stranger));
    }
    // Gives the same bytes for a key with placeholders and for the filled one, so callers may pass
    // either.
    QByteArray contentOf(const QString& key) const { return "content of " + fill(key).toUtf8(); }

    void signInAs(Actor actor) {
        // Consecutive cases of one actor share a sign-in. This relies on current changing with
        // each change of session.
        if (actor == current) return;
        if (actor == Actor::Anonymous)
            wait(client->auth().signOut());
        else
            wait(client->auth().signInWithPassword(
                QString::fromLatin1(actorName(actor)) + QStringLiteral("@mail.test"), kRulesPassword));
        current = actor;
    }

    // Turns what happened into the text that the table expects, so that a refusal, a listing and a
    // success can all be compared as strings.
    QString outcome(const QString& bucketName, const Case& c) {
        const auto bucket = client->storage().from(bucketName);
        const QString path = fill(c.path);
        try {
            switch (c.act) {
                case Act::Read:
                    // Wrong content matches neither "yes" nor "no". A "yes" read therefore works
                    // only for objects from SetUp that no earlier case has replaced.
                    return wait(bucket.download(path)) == contentOf(c.path) ? kYes
                                                                            : QStringLiteral("other bytes");
                case Act::List: {
                    QStringList names;
                    // The order of the names counts, as they are joined as they come. A folder
                    // closed to the caller is expected to give an empty list, not an error.
                    for (const auto& entry : wait(bucket.list(path))) names.append(entry.name);
                    return names.join(u',');
                }
                case Act::Write:
                    // Without upsert, so these cases use keys that do not exist yet.
                    wait(bucket.upload(path, "written"));
                    return kYes;
                case Act::Replace: {
                    backend::FileOptions options;
                    options.upsert = true;
                    wait(bucket.upload(path, "replaced", options));
                    return kYes;
                }
                case Act::Remove:
                    // A refused removal is expected to leave the list of removed objects empty
                    // instead of throwing.
                    return wait(bucket.remove({path})).isEmpty() ? kNo : kYes;
            }
        } catch (const StorageError& error) {
            // Refused reads look like missing objects, refused writes like a policy's refusal.
            const bool refused = c.act == Act::Read ? error.statusCode == QStringLiteral("404")
                                                    : error.statusCode == QStringLiteral("403");
            // An unexpected status is returned with its message, which matches no expectation and
            // so shows the cause in the failure.
            return refused ? kNo : error.statusCode + u' ' + error.message;
        }
        return {};
    }

    void runCases(const QString& bucket, const QList<Case>& cases) {
        // A failed case does not stop the run, so later cases may fail only because an earlier
        // write or removal went wrong.
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(bucket, c));
            signInAs(c.actor);
            EXPECT_EQ(outcome(bucket, c), fill(c.expected));
        }
    }

    // Members are destroyed in reverse order: the client goes first, then the host it talks to,
    // and the folder under both last.
    QTemporaryDir dir;
    // Stays null for the embedded transport.
    std::unique_ptr<FakeHostedBackend> host;
    std::unique_ptr<BackendClient> client;
    QMap<Actor, QString> ids;
    // Matches a new client, whose session storage starts empty.
    Actor current = Actor::Anonymous;
};

TEST_P(StorageRulesTest, SpaceFilesAreOpenToWhoMayReadTheSpaceAndWrittenByItsPeople) {
    runCases(QStringLiteral("space_files"), kSpaceFileCases);
}

TEST_P(StorageRulesTest, PdfDocumentsAreListedAndReadByTheirOwnerAloneAndNotServedAtAPublicAddress) {
    runCases(QStringLiteral("pdf-documents"), kPdfDocumentCases);
    // The table's refused replacements and removals leave the owner's file in place, so the
    // request below asks for an object that exists.
    signInAs(Actor::Anonymous);
    const QString key = fill(QStringLiteral("{owner}/{owner}_a.pdf"));
    const QString address = client->storage().from(QStringLiteral("pdf-documents")).getPublicUrl(key);
    HttpClient http;
    const HttpResponse served = wait(http.get(QUrl(address)));
    // Any status but 200 will do, and the body is checked too, so that the content cannot slip out
    // with an error status.
    EXPECT_NE(served.status, 200);
    EXPECT_NE(served.body, contentOf(key));
}

INSTANTIATE_TEST_SUITE_P(Transports, StorageRulesTest,
                         ::testing::Values(Transport::Embedded, Transport::Hosted), CaseName());

}  // namespace
}  // namespace norv::test::storage_rules
