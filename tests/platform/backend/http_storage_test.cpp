/*
 * Checks the HTTP storage transport against a local fake server, from the bytes it sends to the
 * results and errors it hands back. A table of calls runs through one parameterized test, which
 * compares the recorded request with the expected method, encoded target, headers and body.
 * Further tests build public URLs with no server at all, and drive a StorageClient on top of the
 * transport to see answers decoded. The failure tests pass their calls through one helper that
 * turns a thrown StorageError into a value to compare.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

#include "platform/backend/http/http_storage_transport.h"
#include "platform/backend/storage_client.h"
#include "platform/backend/storage_error.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

const QString kStorageAnonKey = QStringLiteral("anon-key");

using backend::HttpStorageTransport;
using backend::StorageError;
using backend::StorageTransport;
using Response = FakeHttpServer::Response;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One call and the request it must produce. The listed headers are a minimum: extra ones go
// unnoticed, which is why a header that must stay away has its own field.
struct StorageRequestCase {
    const char* name;
    QString token;  // the signed-in user's; empty: nobody
    std::function<QCoro::Task<void>(StorageTransport&)> call;
    QByteArray method;
    QByteArray target;
    // Expected values only; the test looks each one up by name, so their order does not matter.
    Headers headers;  // expected, besides apikey and authorization
    QByteArray body;
    QByteArray absentHeader;  // a header that must not be sent
};

// Empty arguments stand for values the caller left out. The table expects an empty type to be sent
// as application/octet-stream and an empty cache control to send no header.
backend::UploadHeaders uploadHeaders(QString type, QString cache, bool upsert) {
    backend::UploadHeaders headers;
    headers.contentType = std::move(type);
    headers.cacheControl = std::move(cache);
    headers.upsert = upsert;
    return headers;
}

// Each value differs from the default seen in the "list with the defaults" row (limit 100, offset
// 0, name, asc, no search), so an option that the transport ignored would show up in the body.
backend::SearchOptions searchOptions() {
    backend::SearchOptions options;
    options.limit = 10;
    options.offset = 5;
    options.sortBy.column = QStringLiteral("updated_at");
    options.sortBy.order = QStringLiteral("desc");
    options.search = QStringLiteral("ava");
    return options;
}

// Targets are written as they travel, percent-encoded, and JSON bodies are compared byte for byte.
// Their keys are therefore in the sorted order that QJsonObject writes, and without spaces.
const QList<StorageRequestCase> kStorageRequests = {
    {"upload with type and cache control",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) {
         return discardResult(
             t.upload(QStringLiteral("avatars"), QStringLiteral("6f1c2a56/avatar.png"), "PNG!",
                      uploadHeaders(QStringLiteral("image/png"), QStringLiteral("max-age=3600"), false)));
     },
     "POST",
     "/storage/v1/object/avatars/6f1c2a56/avatar.png",
     {{"content-type", "image/png"}, {"cache-control", "max-age=3600"}, {"x-upsert", "false"}},
     "PNG!",
     {}},
    {"upsert of a hostile key",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) {
         // The slash stays a separator while everything else outside the plain characters is
         // escaped. A space becomes %20, the plus sign %2B, and ü turns into its two UTF-8 bytes,
         // %C3%BC. An unescaped ? or # would cut the key short, since a URL's path ends there.
         return discardResult(t.upload(QStringLiteral("note-images"),
                                       QStringLiteral("notes/my file (1),'a'+%&?#ü.png"), "x",
                                       uploadHeaders({}, {}, true)));
     },
     "POST",
     "/storage/v1/object/note-images/notes/my%20file%20%281%29%2C%27a%27%2B%25%26%3F%23%C3%BC.png",
     {{"content-type", "application/octet-stream"}, {"x-upsert", "true"}},
     "x",
     "cache-control"},
    {"download as the signed-in user",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) {
         // A download has no body, so no content type may be announced. The comma in the key is
         // escaped even though a URL path would permit it.
         return discardResult(t.download(QStringLiteral("avatars"), QStringLiteral("a b/c,d.png")));
     },
     "GET",
     "/storage/v1/object/authenticated/avatars/a%20b/c%2Cd.png",
     {},
     "",
     "content-type"},
    {"download with nobody signed in",
     QString(),
     [](StorageTransport& t) {
         // The authenticated route is used even without a user; only the bearer token changes, to
         // the anon key.
         return discardResult(t.download(QStringLiteral("avatars"), QStringLiteral("c.png")));
     },
     "GET",
     "/storage/v1/object/authenticated/avatars/c.png",
     {},
     "",
     {}},
    {"list with every option",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) {
         // The folder argument travels as "prefix" in the body, while the bucket is part of the
         // target.
         return discardResult(t.list(QStringLiteral("avatars"), QStringLiteral("6f1c2a56"), searchOptions()));
     },
     "POST",
     "/storage/v1/object/list/avatars",
     {{"content-type", "application/json"}},
     R"({"limit":10,"offset":5,"prefix":"6f1c2a56","search":"ava","sortBy":{"column":"updated_at","order":"desc"}})",
     {}},
    {"list with the defaults",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) { return discardResult(t.list(QStringLiteral("avatars"), {}, {})); },
     "POST",
     "/storage/v1/object/list/avatars",
     {{"content-type", "application/json"}},
     R"({"limit":100,"offset":0,"prefix":"","sortBy":{"column":"name","order":"asc"}})",
     {}},
    {"remove several keys",
     QStringLiteral("jwt-a"),
     [](StorageTransport& t) {
         // All keys go into one DELETE with a JSON body. They are escaped as JSON and not as URLs,
         // so the quotes get backslashes and the space and é stay as they are.
         return discardResult(t.remove(QStringLiteral("avatars"),
                                       {QStringLiteral("a/1.png"), QStringLiteral("a/\"é\" 2.png")}));
     },
     "DELETE",
     "/storage/v1/object/avatars",
     {{"content-type", "application/json"}},
     R"({"prefixes":["a/1.png","a/\"é\" 2.png"]})",
     {}},
};

// Named in test output by what the case is about.
void PrintTo(const StorageRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpStorageRequestTest : public ::testing::TestWithParam<StorageRequestCase> {};

// Runs one table row against a fresh server and then inspects what the server recorded.
TEST_P(HttpStorageRequestTest, SendsExactlyWhatTheServiceExpects) {
    const StorageRequestCase& expected = GetParam();
    FakeHttpServer server;
    // The answers must be ones the transport can decode, because an error thrown by the call would
    // end the test before the request is examined.
    server.setFallback([](const FakeHttpServer::Request& request) {
        if (request.method == "GET") return Response::text(200, "bytes", "image/png");
        // Listing is a POST like uploading, so only the path tells the two apart; both list and
        // remove expect an array.
        if (request.path.startsWith(QStringLiteral("/storage/v1/object/list/")) || request.method == "DELETE")
            return Response::json(200, "[]");
        return Response::json(200, R"({"Id":"c7c2","Key":"k"})");
    });
    // The token is supplied through a callback. An empty string from it means that nobody is
    // signed in.
    HttpStorageTransport transport(server.url(QStringLiteral("/")), kStorageAnonKey,
                                   [&] { return expected.token; });

    wait(expected.call(transport));

    // Stops here if nothing arrived, since first() on an empty list is invalid. More than one
    // request, such as a retry, fails as well.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, expected.method);
    EXPECT_EQ(request.target, expected.target);
    EXPECT_EQ(request.header("apikey"), "anon-key");
    // The apikey header always carries the anon key, whereas the bearer is the user's token when
    // there is one: "Bearer jwt-a" for a signed-in row, "Bearer anon-key" for the row with an
    // empty token.
    EXPECT_EQ(request.header("authorization"),
              "Bearer " + (expected.token.isEmpty() ? kStorageAnonKey : expected.token).toUtf8());
    for (const auto& [name, value] : expected.headers)
        EXPECT_EQ(request.header(name), value) << name.constData();
    // Most rows leave this empty, and then there is no header to look for.
    if (!expected.absentHeader.isEmpty()) {
        EXPECT_FALSE(request.headers.contains(expected.absentHeader));
    }
    EXPECT_EQ(request.body, expected.body);
}

INSTANTIATE_TEST_SUITE_P(Calls, HttpStorageRequestTest, ::testing::ValuesIn(kStorageRequests),
                         norv::test::CaseName());

TEST(HttpStorageTransportTest, PublicUrlsAreBuiltWithoutARequest) {
    struct Case {
        QString base, bucket, path, url;
    };
    // The second base ends in a slash and must not produce a double one before "storage". The
    // third keeps its port and plain http. Paths are escaped by the same rules as request targets,
    // so ? becomes %3F.
    const QList<Case> cases = {
        {QStringLiteral("https://proj.example.co"), QStringLiteral("avatars"),
         QStringLiteral("6f1c2a56/avatar.png"),
         QStringLiteral("https://proj.example.co/storage/v1/object/public/avatars/6f1c2a56/avatar.png")},
        {QStringLiteral("https://proj.example.co/"), QStringLiteral("note-images"),
         QStringLiteral("n/a b(1)&ü?.png"),
         QStringLiteral(
             "https://proj.example.co/storage/v1/object/public/note-images/n/a%20b%281%29%26%C3%BC%3F.png")},
        {QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("avatars"), QStringLiteral("x.png"),
         QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/avatars/x.png")},
    };
    for (const Case& c : cases) {
        // No server runs in this test, and the token callback is left empty because a public URL
        // carries no credentials.
        HttpStorageTransport transport(QUrl(c.base), kStorageAnonKey, {});
        EXPECT_EQ(transport.publicUrl(c.bucket, c.path), c.url);
    }
}

// Goes through StorageClient instead of calling the transport directly, so path clean-up, default
// headers and the decoding of answers are covered together.
TEST(HttpStorageTransportTest, AnswersReachTheStorageClient) {
    FakeHttpServer server;
    // Routes match the cleaned path. The upload below passes "/u1//avatar.png" and finds this
    // route only if the client drops the leading slash and merges the double one.
    server.route("POST", QStringLiteral("/storage/v1/object/avatars/u1/avatar.png"),
                 Response::json(200, R"({"Id":"c7c2e7a4","Key":"avatars/u1/avatar.png"})"));
    // The length is given explicitly because the data contains a zero byte; built from the literal
    // alone, the array would end after "PNG" and hold 4 bytes instead of 6.
    server.route("GET", QStringLiteral("/storage/v1/object/authenticated/avatars/u1/avatar.png"),
                 Response::text(200, QByteArray("\x89PNG\0\1", 6), "image/png"));
    // The first entry has a null id and null metadata, which marks a folder; the second is a
    // stored object.
    server.route(
        "POST", QStringLiteral("/storage/v1/object/list/avatars"),
        Response::json(
            200,
            R"([{"name":"thumbs","id":null,"updated_at":null,"created_at":null,"last_accessed_at":null,"metadata":null},
                   {"name":"avatar.png","id":"c7c2e7a4","updated_at":"2025-03-02T10:15:30.123Z","created_at":"2025-03-02T10:15:30.123Z",
                    "last_accessed_at":"2025-03-02T10:15:30.123Z","metadata":{"size":6,"mimetype":"image/png"}}])"));
    server.route(
        "DELETE", QStringLiteral("/storage/v1/object/avatars"),
        Response::json(200,
                       R"([{"name":"u1/avatar.png","id":"c7c2e7a4","bucket_id":"avatars","owner":"u1"}])"));
    backend::StorageClient client(std::make_shared<HttpStorageTransport>(
        server.url(QStringLiteral("/")), kStorageAnonKey, [] { return QStringLiteral("jwt"); }));
    const auto bucket = client.from(QStringLiteral("avatars"));

    const backend::UploadResult uploaded = wait(bucket.upload(QStringLiteral("/u1//avatar.png"), "bytes"));
    EXPECT_EQ(uploaded.id, QStringLiteral("c7c2e7a4"));
    EXPECT_EQ(uploaded.path, QStringLiteral("u1/avatar.png"));
    EXPECT_EQ(uploaded.fullPath, QStringLiteral("avatars/u1/avatar.png"));
    // No upload headers were passed, so these are the client's defaults. The type must come from
    // the .png name, since the content is just the text "bytes". Read before the next call,
    // because last() moves on with every request.
    EXPECT_EQ(server.requests().last().header("cache-control"), "max-age=3600");
    EXPECT_EQ(server.requests().last().header("content-type"), "image/png");

    // Compares all six bytes, so a body treated as text and cut at the zero byte would fail.
    EXPECT_EQ(wait(bucket.download(QStringLiteral("u1/avatar.png"))), QByteArray("\x89PNG\0\1", 6));

    const QList<backend::FileObject> listed = wait(bucket.list(QStringLiteral("u1")));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].isFolder());
    EXPECT_EQ(listed[0].name, QStringLiteral("thumbs"));
    EXPECT_FALSE(listed[1].isFolder());
    EXPECT_EQ(listed[1].metadata.value(QStringLiteral("size")).toInt(), 6);

    const QList<backend::FileObject> removed = wait(bucket.remove({QStringLiteral("/u1/avatar.png")}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].owner, QStringLiteral("u1"));
    // The leading slash is gone from the key in the body too, as it was from the upload path.
    EXPECT_EQ(server.requests().last().body, R"({"prefixes":["u1/avatar.png"]})");
}

// Runs a call that must fail and returns its error for comparison. Any other exception type passes
// through and fails the test by itself.
StorageError failureOf(const std::function<QCoro::Task<void>()>& call) {
    try {
        // The call is made inside the try block, so an error is caught whether it is thrown while
        // starting the task or while waiting for it.
        wait(call());
    } catch (const StorageError& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail with a StorageError";
    // ADD_FAILURE does not leave the function, so a placeholder is returned and the caller carries
    // on with its remaining checks.
    return StorageError({}, {});
}

// Error answers of the service become the errors the embedded storage raises for the same case.
TEST(HttpStorageTransportTest, ErrorAnswersMatchTheEmbeddedErrors) {
    // The status here is that of the HTTP response, which can differ from the statusCode inside
    // the body.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        StorageError expected;
    };
    // The code in the body wins over the HTTP status: "missing object" arrives as 400 but yields
    // an error with 404. A numeric statusCode such as 413 becomes the string "413", and a missing
    // code stays empty. When the body is not JSON, as with the gateway page, the whole text
    // becomes the message and the HTTP status, 502, is used.
    const QList<Case> cases = {
        {"duplicate", 400,
         R"({"statusCode":"409","code":"ResourceAlreadyExists","error":"Duplicate","message":"The resource already exists"})",
         StorageError::alreadyExists()},
        {"missing object", 400,
         R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})",
         StorageError::objectNotFound()},
        {"missing bucket", 400,
         R"({"statusCode":"404","code":"NoSuchBucket","error":"Bucket not found","message":"Bucket not found"})",
         StorageError::bucketNotFound()},
        {"denied", 400,
         R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"new row violates row-level security policy"})",
         StorageError::accessDenied()},
        {"bad key", 400,
         R"({"statusCode":"400","code":"InvalidKey","error":"InvalidKey","message":"Invalid key: a/ü.png"})",
         StorageError::invalidKey(QStringLiteral("a/ü.png"))},
        {"older server without code", 400,
         R"({"statusCode":"404","error":"not_found","message":"Object not found"})",
         StorageError(QStringLiteral("Object not found"), QStringLiteral("404"), {},
                      QStringLiteral("not_found"))},
        {"numeric status code", 400,
         R"({"statusCode":413,"code":"EntityTooLarge","error":"Payload too large","message":"The object exceeded the maximum allowed size"})",
         StorageError(QStringLiteral("The object exceeded the maximum allowed size"), QStringLiteral("413"),
                      QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large"))},
        {"gateway page", 502, "<html>Bad gateway</html>",
         StorageError(QStringLiteral("<html>Bad gateway</html>"), QStringLiteral("502"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.setFallback([&](const FakeHttpServer::Request&) { return Response::json(c.status, c.body); });
        HttpStorageTransport transport(server.url(QStringLiteral("/")), kStorageAnonKey, {});
        // The same answer goes to all four operations, so none of them can decode errors in its
        // own way. The lambdas hold the transport by reference and must run within this iteration.
        const QList<std::function<QCoro::Task<void>()>> calls = {
            [&] {
                return discardResult(transport.upload(QStringLiteral("b"), QStringLiteral("k"), "x", {}));
            },
            [&] { return discardResult(transport.download(QStringLiteral("b"), QStringLiteral("k"))); },
            [&] { return discardResult(transport.list(QStringLiteral("b"), {}, {})); },
            [&] { return discardResult(transport.remove(QStringLiteral("b"), {QStringLiteral("k")})); },
        };
        for (const auto& call : calls) {
            const StorageError error = failureOf(call);
            // Comparing the JSON form checks the error's serialized fields at once, and a mismatch
            // prints them together. The HTTP status is compared separately.
            EXPECT_EQ(error.toJson(), c.expected.toJson());
            EXPECT_EQ(error.httpStatus(), c.expected.httpStatus());
        }
    }
}

// A connection closed without a response has no HTTP status, so the error reports "0". The message
// is only required to be non-empty, which leaves its wording open.
TEST(HttpStorageTransportTest, NoAnswerFailsWithStatusZero) {
    FakeHttpServer server;
    server.setFallback([](const FakeHttpServer::Request&) { return Response::dropConnection(); });
    HttpStorageTransport transport(server.url(QStringLiteral("/")), kStorageAnonKey, {});
    const StorageError error = failureOf(
        [&] { return discardResult(transport.download(QStringLiteral("b"), QStringLiteral("k"))); });
    EXPECT_EQ(error.statusCode, QStringLiteral("0"));
    EXPECT_FALSE(error.message.isEmpty());
}

}  // namespace
}  // namespace norv::test
