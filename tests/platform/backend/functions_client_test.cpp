/*
 * Runs FunctionsClient over an in-memory transport to pin down how an answer, a bad status, a
 * relay failure or no answer at all reaches the caller, and checks how FunctionResponse decodes
 * raw bytes and encodes JSON. A test and its client share the fake through a shared_ptr: the test
 * sets the answer or the failure before the call and reads the recorded names and options after
 * it. Calls are coroutines that wait runs to their end, so an error thrown in the transport
 * surfaces at the wait expression, inside the test's try block.
 */
#include "platform/backend/functions_client.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"

namespace norv::backend {
namespace {

using norv::test::wait;

// Answers every call with `answer` (or throws `failure`) and records what it was asked.
class FakeFunctions : public FunctionsTransport {
public:
    QStringList names;
    QList<FunctionInvokeOptions> options;
    FunctionResponse answer;
    std::optional<FunctionsFetchError> failure;

    // The call is recorded before the failure is thrown, so a failed call still shows up in names
    // and options. The throw is kept by the task and rethrown to whoever awaits it. When both are
    // set, the failure wins over the answer.
    QCoro::Task<FunctionResponse> invoke(QString name, FunctionInvokeOptions given) override {
        names.append(name);
        options.append(given);
        if (failure) throw *failure;
        co_return answer;
    }
};

enum class Outcome { Answer, Http, Relay };

TEST(FunctionsClient, StatusesAndRelayHeaderBecomeTheHostedClientsErrors) {
    struct Case {
        int status;
        bool relayHeader;
        Outcome outcome;
    };
    // 199 and 300 sit just outside the success range and 200 and 299 are its ends. The last two
    // rows show that the relay header outranks the status: even a 200 with the header is a relay
    // error.
    const QList<Case> cases = {
        {200, false, Outcome::Answer}, {204, false, Outcome::Answer}, {299, false, Outcome::Answer},
        {199, false, Outcome::Http},   {300, false, Outcome::Http},   {401, false, Outcome::Http},
        {404, false, Outcome::Http},   {500, false, Outcome::Http},   {500, true, Outcome::Relay},
        {200, true, Outcome::Relay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto fake = std::make_shared<FakeFunctions>();
        QHash<QString, QString> headers;
        if (c.relayHeader) headers.insert(QStringLiteral("x-relay-error"), QStringLiteral("true"));
        fake->answer = FunctionResponse::fromBody(c.status, R"({"error":"boom"})",
                                                  QStringLiteral("application/json"), headers);
        const FunctionsClient client(fake);
        // One branch runs per case and compares itself with the expected outcome, so a 300 that
        // came back as a plain answer fails in the try block instead of passing unnoticed.
        try {
            const FunctionResponse response = wait(client.invoke(QStringLiteral("f")));
            EXPECT_EQ(c.outcome, Outcome::Answer);
            EXPECT_EQ(response.status, c.status);
        } catch (const FunctionsRelayError& error) {
            EXPECT_EQ(c.outcome, Outcome::Relay);
            EXPECT_EQ(error.message, QStringLiteral("Relay Error invoking the Edge Function"));
            EXPECT_EQ(error.response.status, c.status);
        } catch (const FunctionsHttpError& error) {
            EXPECT_EQ(c.outcome, Outcome::Http);
            EXPECT_EQ(error.message, QStringLiteral("Edge Function returned a non-2xx status code"));
            // The function's own body is kept for the caller, parsed and as text.
            EXPECT_EQ(error.status, c.status);
            EXPECT_EQ(error.response.data.toObject().value("error").toString(), QStringLiteral("boom"));
            EXPECT_EQ(error.details, QStringLiteral(R"({"error":"boom"})"));
        }
    }
}

TEST(FunctionsClient, PassesNameBodyHeadersAndMethodToTheTransport) {
    auto fake = std::make_shared<FakeFunctions>();
    fake->answer = FunctionResponse::json(200, QJsonObject{{"ok", true}});
    FunctionInvokeOptions options;
    options.body = QJsonObject{{"userId", "u1"}};
    options.headers.insert(QStringLiteral("x-region"), QStringLiteral("eu"));
    options.method = QStringLiteral("GET");
    const FunctionResponse response =
        wait(FunctionsClient(fake).invoke(QStringLiteral("deleteUser"), options));

    EXPECT_EQ(response.data, QJsonValue(QJsonObject{{"ok", true}}));
    // An assertion that stops the test, because the next lines index the recorded options and
    // would read past the end of an empty list.
    ASSERT_EQ(fake->names, QStringList{QStringLiteral("deleteUser")});
    EXPECT_EQ(fake->options[0].body, options.body);
    EXPECT_EQ(fake->options[0].headers, options.headers);
    EXPECT_EQ(fake->options[0].method, QStringLiteral("GET"));

    // Defaults: POST and no body.
    wait(FunctionsClient(fake).invoke(QStringLiteral("get-openai-key")));
    EXPECT_EQ(fake->options[1].method, QStringLiteral("POST"));
    EXPECT_TRUE(fake->options[1].body.isUndefined());
}

TEST(FunctionsClient, NoAnswerIsAFetchErrorAlsoCaughtAsABackendError) {
    auto fake = std::make_shared<FakeFunctions>();
    fake->failure = FunctionsFetchError(QStringLiteral("connection refused"));
    try {
        wait(FunctionsClient(fake).invoke(QStringLiteral("f")));
        ADD_FAILURE() << "the call did not fail";
    } catch (const BackendError& error) {
        // The handler catches the base type by reference, so the object keeps its real type; a
        // null result here would mean that the client threw some other BackendError.
        ASSERT_NE(dynamic_cast<const FunctionsFetchError*>(&error), nullptr);
        EXPECT_EQ(error.message, QStringLiteral("Failed to send a request to the Edge Function"));
        EXPECT_EQ(error.details, QStringLiteral("connection refused"));
        // No response arrived, so there is no HTTP status to report and the field stays 0.
        EXPECT_EQ(error.status, 0);
    }
}

TEST(FunctionResponse, BodiesAreDecodedByContentType) {
    struct Case {
        const char* contentType;
        QByteArray body;
        QJsonValue data;
    };
    // The type is matched without regard to case or parameters, a bare JSON string is a valid
    // body, and a body without a type is read as text. Broken JSON and the binary and event-stream
    // types give null. The two-byte array states its length because its first byte is zero, which
    // would end a C string.
    const QList<Case> cases = {
        {"application/json", R"({"apiKey":"k"})", QJsonObject{{"apiKey", "k"}}},
        {"Application/JSON; charset=utf-8", "[1,2]", QJsonArray{1, 2}},
        {"application/json", R"("plain")", QStringLiteral("plain")},
        {"application/json", "{broken", QJsonValue::Null},
        {"text/plain;charset=UTF-8", "삭제 완료", QStringLiteral("삭제 완료")},
        {"", "no type", QStringLiteral("no type")},
        {"application/octet-stream", QByteArray("\x00\x01", 2), QJsonValue::Null},
        {"application/pdf", "%PDF-1.4", QJsonValue::Null},
        {"text/event-stream", "data: x\n\n", QJsonValue::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        const FunctionResponse response =
            FunctionResponse::fromBody(200, c.body, QString::fromLatin1(c.contentType));
        EXPECT_EQ(response.data, c.data);
        // The raw bytes are kept even where data is null, so a PDF can still be read from body.
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(FunctionResponse, JsonAnswersCarryTheirEncodedBody) {
    struct Case {
        QJsonValue data;
        QByteArray body;
    };
    const QList<Case> cases = {
        {QJsonObject{{"apiKey", "k"}}, R"({"apiKey":"k"})"},
        {QJsonArray{1, "a"}, R"([1,"a"])"},
        {QStringLiteral("text"), R"("text")"},
        {true, "true"},
    };
    for (const Case& c : cases) {
        const FunctionResponse response = FunctionResponse::json(201, c.data);
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.data, c.data);
        EXPECT_EQ(response.contentType, QStringLiteral("application/json"));
        EXPECT_EQ(response.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    }
}

}  // namespace
}  // namespace norv::backend
