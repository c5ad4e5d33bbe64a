/*
 * Checks the functions that hand out service keys: where a key is looked up, what a missing key
 * answers, who may ask and that no key reaches the log. One table, kKeyFunctions, drives the
 * clearing, filling and restoring of the environment as well as the expected replies, so a new key
 * function is covered by adding a row. SetUp empties the variables first, after which a test fills
 * the environment, the keys file or both and then calls. A log capture lives as long as the
 * fixture, and tests search it at their end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/functions_client.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"

namespace norv::backend {
namespace {

using norv::test::wait;

// `fields` is a list because one function may answer with several values, as the proxy function
// does with its login and its endpoint.
struct KeyFunction {
    const char* name;
    QList<std::pair<QString, const char*>> fields;  // reply field, environment variable
};

const QList<KeyFunction> kKeyFunctions = {
    {"get-openai-key", {{"apiKey", "OPENAI_API_KEY"}}},
    {"get-anthropic-key", {{"apiKey", "ANTHROPIC_API_KEY"}}},
    {"get-gemini-key", {{"apiKey", "GEMINI_API_KEY"}}},
    {"get-grok-key", {{"apiKey", "GROK_API_KEY"}}},
    {"get-openrouter-key", {{"apiKey", "OPENROUTER_API_KEY"}}},
    {"get-upstage-key", {{"apiKey", "UPSTAGE_API_KEY"}}},
    {"get-iproyal-proxy", {{"proxyAuth", "IPROYAL_PROXY_AUTH"}, {"proxyEndpoint", "IPROYAL_PROXY_ENDPOINT"}}},
    {"get-google-client-secret", {{"clientSecret", "GOOGLE_CLIENT_SECRET"}}},
};

// Every message Qt logs while it lives.
class LogCapture {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function pointer as message handler, which has no object to
    // write to. The list therefore outlives a capture and has to be cleared between tests.
    static inline QStringList messages;

private:
    // Messages are stored and not passed on to the previous handler, so they don't appear in the
    // test output while a capture lives.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        messages.append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// Clears the key variables for the test (a developer's own keys must not leak in) and restores them.
class KeyFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const KeyFunction& f : kKeyFunctions) {
            for (const auto& field : f.fields) {
                // A variable that is set but empty is saved too, so TearDown can tell it from one
                // that was not set at all.
                if (qEnvironmentVariableIsSet(field.second))
                    saved.insert(field.second, qgetenv(field.second));
                qunsetenv(field.second);
            }
        }
        // The key functions are given no tables, so they have to work without any; the caller id
        // just has to be non-empty.
        functions = std::make_shared<EmbeddedFunctions>(
            nullptr, dir.path(), [] { return QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"); },
            [](QString) -> QCoro::Task<void> { co_return; });
        LogCapture::messages.clear();
    }
    // Unsetting comes first: it removes what the test put in, including variables that were unset
    // before it, and then the saved values return.
    void TearDown() override {
        for (const KeyFunction& f : kKeyFunctions)
            for (const auto& field : f.fields) qunsetenv(field.second);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) qputenv(it.key(), it.value());
    }

    void writeKeysFile(const QByteArray& text) {
        // The file closes when this object goes out of scope, so the text is on disk before the
        // next call reads it. Truncating matters when a shorter text replaces a longer one.
        QFile file(EmbeddedFunctions::keysFile(dir.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QCoro::Task<FunctionResponse> call(const char* name) {
        return FunctionsClient(functions).invoke(QString::fromLatin1(name));
    }
    // Sets every key variable to "env-secret-<NAME>"; returns the values.
    static QStringList putEveryKeyInTheEnvironment() {
        // A value carries its variable's name, so a reply built from the wrong variable differs
        // from the expected one.
        QStringList keys;
        for (const KeyFunction& f : kKeyFunctions) {
            for (const auto& field : f.fields) {
                keys.append(QStringLiteral("env-secret-%1").arg(QString::fromLatin1(field.second)));
                qputenv(field.second, keys.last().toUtf8());
            }
        }
        return keys;
    }
    void expectNoKeyLogged(const QStringList& keys) {
        for (const QString& message : LogCapture::messages)
            for (const QString& key : keys) EXPECT_FALSE(message.contains(key)) << message.toStdString();
    }

    QTemporaryDir dir;
    // Keys compare by address, not by text. That works because they are the pointers held in
    // kKeyFunctions, which outlives the fixture.
    QMap<const char*, QByteArray> saved;
    std::shared_ptr<EmbeddedFunctions> functions;
    LogCapture log;
};

TEST_F(KeyFunctionsTest, KeysComeFromTheEnvironment) {
    const QStringList keys = putEveryKeyInTheEnvironment();
    for (const KeyFunction& f : kKeyFunctions) {
        SCOPED_TRACE(f.name);
        const FunctionResponse response = wait(call(f.name));
        EXPECT_EQ(response.status, 200);
        QJsonObject expected;
        for (const auto& field : f.fields)
            expected.insert(field.first,
                            QStringLiteral("env-secret-%1").arg(QString::fromLatin1(field.second)));
        // Compares the whole object, so a field too many fails as well as a wrong value.
        EXPECT_EQ(response.data.toObject(), expected);
    }
    expectNoKeyLogged(keys);
}

TEST_F(KeyFunctionsTest, KeysFileServesWhatTheEnvironmentLacksAndIsReadAgainOnEveryCall) {
    QJsonObject file;
    for (const KeyFunction& f : kKeyFunctions)
        for (const auto& field : f.fields)
            file.insert(QString::fromLatin1(field.second),
                        QStringLiteral("file-%1").arg(QString::fromLatin1(field.second)));
    writeKeysFile(QJsonDocument(file).toJson());
    qputenv("OPENAI_API_KEY", "env-openai");
    qputenv("GEMINI_API_KEY", "");  // set but empty counts as missing
    qputenv("IPROYAL_PROXY_AUTH", "env-auth");

    struct Case {
        const char* function;
        QJsonObject reply;
    };
    // The file holds all variables and the environment three, one of them empty. The choice is
    // made per field: the proxy reply joins its login from the environment with its endpoint from
    // the file.
    const QList<Case> cases = {
        {"get-openai-key", {{"apiKey", "env-openai"}}},
        {"get-gemini-key", {{"apiKey", "file-GEMINI_API_KEY"}}},
        {"get-upstage-key", {{"apiKey", "file-UPSTAGE_API_KEY"}}},
        {"get-iproyal-proxy", {{"proxyAuth", "env-auth"}, {"proxyEndpoint", "file-IPROYAL_PROXY_ENDPOINT"}}},
        {"get-google-client-secret", {{"clientSecret", "file-GOOGLE_CLIENT_SECRET"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(wait(call(c.function)).data.toObject(), c.reply);
    }

    // The same EmbeddedFunctions object answers before and after the rewrite, so the new value
    // shows that the file's content is not kept between calls.
    writeKeysFile(R"({"UPSTAGE_API_KEY": "file-rotated"})");
    EXPECT_EQ(wait(call("get-upstage-key")).data.toObject(), QJsonObject({{"apiKey", "file-rotated"}}));
    expectNoKeyLogged({"env-openai", "file-", "env-auth"});
}

TEST_F(KeyFunctionsTest, MissingKeyAnswersAnErrorStatusNamingTheVariable) {
    struct Case {
        const char* label;
        QByteArray keysFile;  // empty: no file
        const char* function;
        const char* missing;
    };
    // SetUp emptied the environment, so the file alone decides. The half-filled proxy row must
    // name the absent part, and the malformed file must neither yield a key nor put its text in
    // the log.
    const QList<Case> cases = {
        {"no file", {}, "get-openai-key", "OPENAI_API_KEY"},
        {"file without it", R"({"ANTHROPIC_API_KEY": "file-anthropic"})", "get-openai-key", "OPENAI_API_KEY"},
        {"empty in the file", R"({"GROK_API_KEY": ""})", "get-grok-key", "GROK_API_KEY"},
        {"no text in the file", R"({"GROK_API_KEY": 42})", "get-grok-key", "GROK_API_KEY"},
        {"half of the proxy", R"({"IPROYAL_PROXY_AUTH": "file-auth"})", "get-iproyal-proxy",
         "IPROYAL_PROXY_ENDPOINT"},
        {"malformed file", R"({"OPENAI_API_KEY": "file-openai-broken)", "get-openai-key", "OPENAI_API_KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder, so the file of the case before has to go first; otherwise a
        // "no file" case would depend on its place in the list.
        QFile::remove(EmbeddedFunctions::keysFile(dir.path()));
        if (!c.keysFile.isEmpty()) writeKeysFile(c.keysFile);
        const QString missing = QString::fromLatin1(c.missing);
        try {
            wait(call(c.function));
            ADD_FAILURE() << "answered without the key";
        } catch (const FunctionsHttpError& error) {
            EXPECT_EQ(error.status, 500);
            EXPECT_EQ(error.response.data,
                      QJsonValue(QJsonObject{{"error", missing + " is not configured"}}));
        }
    }
    expectNoKeyLogged({"file-anthropic", "file-auth", "file-openai"});
}

TEST_F(KeyFunctionsTest, KeysGoOnlyToASignedInCaller) {
    const QStringList keys = putEveryKeyInTheEnvironment();
    // The environment holds all keys at this point, so the 401 comes from the missing sign-in and
    // not from a missing key.
    auto anonymous = std::make_shared<EmbeddedFunctions>(
        nullptr, dir.path(), [] { return QString(); }, [](QString) -> QCoro::Task<void> { co_return; });
    for (const KeyFunction& f : kKeyFunctions) {
        SCOPED_TRACE(f.name);
        try {
            wait(FunctionsClient(anonymous).invoke(QString::fromLatin1(f.name)));
            ADD_FAILURE() << "answered a caller who is not signed in";
        } catch (const FunctionsHttpError& error) {
            EXPECT_EQ(error.status, 401);
            for (const QString& key : keys) EXPECT_FALSE(error.response.data.toObject().contains(key));
            EXPECT_EQ(error.response.data, QJsonValue(QJsonObject{{"error", "Not signed in"}}));
        }
    }
    expectNoKeyLogged(keys);
}

}  // namespace
}  // namespace norv::backend
