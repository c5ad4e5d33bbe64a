/*
 * Follows a model name from the catalogue to its provider, its key, its chat model and the
 * dropdown that offers it. The catalogue tests build models without calling them; the key tests
 * ask the embedded backend for keys as a signed-in user; the chat tests send one message per model
 * to a fake server and look for the key in what arrives. Console output is captured along the way,
 * since a key must not turn up in a log line. The dropdown tests check colours, entries and the
 * reported choice, the last one from rendered pixels.
 */
#include "app/common/services/llm_model_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/common/env.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/theme.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/llm/chat_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

// The providers a model may belong to: each has its key routine and its base address.
const QStringList kProviders = {QStringLiteral("openai"), QStringLiteral("openRouter"),
                                QStringLiteral("grok"), QStringLiteral("anthropic"),
                                QStringLiteral("gemini")};

// The catalogue itself is the product's; what is checked is that every name of it is wired through: to a
// known provider, and to a chat model of that provider and of the model id the catalogue gives.
TEST(LlmModelCatalogueTest, NamesMapToProvidersModelsAndChatModels) {
    const QStringList names = LLMModelService::modelNames();
    ASSERT_FALSE(names.isEmpty());
    // A set drops duplicates, so the two sizes agree only when each name is listed once.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "a name is listed twice";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString provider = LLMModelService::getProvider(name);
        EXPECT_TRUE(kProviders.contains(provider)) << provider.toStdString();
        const QString modelId = LLMModelService::getActualModelName(name);
        EXPECT_FALSE(modelId.isEmpty());
        // The model is only asked about itself here, never invoked, so the key can be any text.
        const auto model = LLMModelService::createChatModel(QStringLiteral("k"), name);
        EXPECT_EQ(model->providerName(), provider);
        EXPECT_EQ(model->model(), modelId);
        // The temperature used when the caller gives none; the call after the loop passes 0.2 and
        // must get that back.
        EXPECT_EQ(model->temperature(), 1.0);
    }
    EXPECT_EQ(
        LLMModelService::createChatModel(QStringLiteral("k"), QStringLiteral("Grok-4"), 0.2)->temperature(),
        0.2);

    // The service takes catalogue names, so each of its lookups has to refuse this lower-case one.
    const QString lower = QStringLiteral("gemini-2.5-pro");
    // Turns a failure into its text for comparison. A call that does not throw gives "no failure",
    // which matches none of the expected texts, and another type of exception passes through and
    // fails the test.
    const auto message = [](auto call) -> std::string {
        try {
            call();
        } catch (const LlmModelError& error) {
            return error.what();
        }
        return "no failure";
    };
    // Two wordings are in use: the provider and key lookups say "Unsupported model selected",
    // while the model id lookup and createChatModel say "Unknown or unsupported model".
    EXPECT_EQ(message([&] { LLMModelService::getProvider(lower); }),
              "Unsupported model selected: gemini-2.5-pro");
    EXPECT_EQ(message([&] { LLMModelService::getActualModelName(lower); }),
              "Unknown or unsupported model: gemini-2.5-pro");
    EXPECT_EQ(message([&] { LLMModelService::createChatModel(QStringLiteral("k"), lower); }),
              "Unknown or unsupported model: gemini-2.5-pro");
    // getApiKey gives a task, so its failure is collected by waiting for it.
    EXPECT_EQ(message([&] { wait(LLMModelService::getApiKey(lower)); }),
              "Unsupported model selected: gemini-2.5-pro");
}

class ApiKeyTest : public AppFixture {
protected:
    // The key functions answer 401 without a signed-in user, so each test starts with an account.
    // The base set-up has to come first, because it provides the backend the account is added to.
    void SetUp() override {
        AppFixture::SetUp();
        addUser(kEmail, QStringLiteral("ann"));
    }
    // Replaces the whole keys file in the backend's folder, so a key left out of `keys` is gone
    // afterwards. A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }
    // For lookups that must fail: waits for the LlmModelError and gives its text, to be compared
    // with missing().
    static std::string failure(const QString& model) {
        return failureOf<LlmModelError>(LLMModelService::getApiKey(model)).what();
    }

    ScopedProviderKeys providerKeys;
};

// Builds the full expected text, so a changed wording needs changing in one place: missing("Grok",
// "GROK_API_KEY") starts with "Grok API Key is missing" and names GROK_API_KEY in the brackets.
std::string missing(const char* provider, const char* key) {
    return std::string(provider) + " API Key is missing: the backend hands out none (" + key +
           " in its keys: keys.json of the embedded backend's folder or the environment, a hosted project's "
           "function secrets)";
}

TEST_F(ApiKeyTest, KeysComeFromTheirFunctionAndAMissingOneFailsByProvider) {
    // Each usable value contains the word "secret", which is what the log check at the end
    // searches for. OpenRouter has no entry at all and Grok has one without a usable key; both
    // must end in the same kind of failure.
    writeKeys({{"OPENAI_API_KEY", "sk-openai-secret"},
               {"ANTHROPIC_API_KEY", "sk-anthropic-secret"},
               {"GEMINI_API_KEY", "sk-gemini-secret"},
               {"GROK_API_KEY", ""}});
    norv::test::ConsoleCapture console;
    EXPECT_EQ(wait(LLMModelService::getApiKey(QStringLiteral("OpenAI-4.1"))),
              QStringLiteral("sk-openai-secret"));
    EXPECT_EQ(wait(LLMModelService::getApiKey(QStringLiteral("Claude-3.5-haiku"))),
              QStringLiteral("sk-anthropic-secret"));
    EXPECT_EQ(wait(LLMModelService::getApiKey(QStringLiteral("Gemini-2.5-flash"))),
              QStringLiteral("sk-gemini-secret"));
    // The failure names the key and where it is kept.
    EXPECT_EQ(failure(QStringLiteral("Grok-3-mini")), missing("Grok", "GROK_API_KEY"));
    // Goes through OpenRouter in spite of its name, while OpenAI-4.1 above used the OpenAI key:
    // the catalogue decides on the provider, not the first word of the name.
    EXPECT_EQ(failure(QStringLiteral("OpenAI-4.1-mini")), missing("OpenRouter", "OPENROUTER_API_KEY"));
    EXPECT_EQ(failure(QStringLiteral("Qwen3")), missing("OpenRouter", "OPENROUTER_API_KEY"));
    EXPECT_EQ(console.count(QStringLiteral("🔥API가져오기")), 2);
    // One line for each of the two OpenRouter lookups above, and one for the single Grok lookup.
    EXPECT_EQ(console.count(QStringLiteral("Failed to get default OpenRouter key: ")), 2);
    EXPECT_EQ(console.count(QStringLiteral("Failed to get default Grok key: ")), 1);

    // Signed out, no key is handed out at all.
    wait(auth().signOut());
    // The same model got its key above and the keys file is unchanged, so only the sign-out can be
    // the cause. The caller sees the usual text for a missing key; the status 401 goes to the
    // console.
    EXPECT_EQ(failure(QStringLiteral("OpenAI-4.1")), missing("OpenAI", "OPENAI_API_KEY"));
    EXPECT_TRUE(console.contains(
        QStringLiteral("Failed to get default OpenAI key: get-openai-key answered status 401")));
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

// Every provider on one fake server under its own path; each answers in its own format. A call to a model
// whose provider requires a cap on the answer carries the model's own maximum.
TEST(ChatModelKeysTest, AKeyGoesOnlyToTheProviderItBelongsTo) {
    norv::test::FakeHttpServer server;
    // Answers by path prefix with the smallest reply each format needs to yield the text "ok".
    // OpenAI, OpenRouter and Grok share the last format.
    server.setFallback([](const norv::test::FakeHttpServer::Request& request) {
        if (request.path.startsWith(QStringLiteral("/anthropic")))
            return norv::test::FakeHttpServer::Response::json(
                200, R"({"content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"})");
        if (request.path.startsWith(QStringLiteral("/gemini")))
            return norv::test::FakeHttpServer::Response::json(
                200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})");
        return norv::test::FakeHttpServer::Response::json(
            200, R"({"choices":[{"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})");
    });
    const QString base = server.url(QString()).toString();
    const QList<std::pair<const char*, const char*>> paths = {{"OPENAI_BASE_URL", "/openai"},
                                                              {"OPENROUTER_BASE_URL", "/openrouter"},
                                                              {"GROK_BASE_URL", "/grok"},
                                                              {"ANTHROPIC_BASE_URL", "/anthropic"},
                                                              {"GEMINI_BASE_URL", "/gemini"}};
    QByteArray envText;
    // One line per provider, such as OPENAI_BASE_URL=<server address>/openai/v1, so that the path
    // of a request tells which provider it was meant for.
    for (const auto& [key, path] : paths) envText += QByteArray(key) + '=' + base.toUtf8() + path + "/v1\n";
    // Has to be in force before the models are built in the loop, and stays so until the test
    // ends.
    ScopedEnv env(envText);

    // Keyed by the provider names getProvider gives. The closing slash makes the check cover a
    // whole path segment.
    const QHash<QString, QString> pathOf = {{"openai", "/openai/"},
                                            {"openRouter", "/openrouter/"},
                                            {"grok", "/grok/"},
                                            {"anthropic", "/anthropic/"},
                                            {"gemini", "/gemini/"}};
    norv::test::ConsoleCapture console;
    for (const QString& name : LLMModelService::modelNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString provider = LLMModelService::getProvider(name);
        // Leaves only this model's traffic on the server, so the count of one and first() below
        // speak of this call.
        server.clearRequests();
        // The model's name makes the key differ on each pass; the shared "key-of-" is the marker
        // searched for in the console at the end.
        const QString key = QStringLiteral("key-of-%1").arg(name);
        const auto model = LLMModelService::createChatModel(key, name);
        const norv::llm::ChatResult result =
            wait(model->invoke({norv::llm::ChatMessage::human(QStringLiteral("hi"))}));
        EXPECT_EQ(result.text, QStringLiteral("ok"));
        // Exactly one request: the key went to no second provider, and nothing was sent twice.
        ASSERT_EQ(server.requests().size(), 1);
        const norv::test::FakeHttpServer::Request& request = server.requests().first();
        ASSERT_TRUE(pathOf.contains(provider)) << provider.toStdString();
        EXPECT_TRUE(request.path.startsWith(pathOf.value(provider))) << request.path.toStdString();
        // Providers differ in where the key travels, so target, body and header values are joined
        // and searched together.
        QByteArray sent = request.target + request.body;
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) sent += it.value();
        EXPECT_TRUE(sent.contains(key.toUtf8()));
        // Anthropic requires a cap, and gets the model's own maximum; the others take none.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (provider == QLatin1String("anthropic"))
            EXPECT_GT(body.value(QStringLiteral("max_tokens")).toInt(), 0);
        else
            EXPECT_FALSE(body.contains(QStringLiteral("max_tokens")));
    }
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("key-of-"))) << line.toStdString();
}

// The first two fields are passed to createModelDropdown; the other two are what must come out.
struct DropdownCase {
    bool commandScreen = false;
    bool dark = false;
    ModelDropdown::Look look;
    QColor menu;
};

TEST(ModelDropdownTest, ListsTheModelsInTheirLookAndReportsTheChoice) {
    // The four combinations of the two flags. The second one sets both and still expects the
    // command screen look, so that flag wins over `dark`.
    const QList<DropdownCase> cases = {
        {.commandScreen = true, .look = ModelDropdown::Look::CommandScreen, .menu = theme::color::grey800},
        {.commandScreen = true,
         .dark = true,
         .look = ModelDropdown::Look::CommandScreen,
         .menu = theme::color::grey800},
        {.dark = true, .look = ModelDropdown::Look::Dark, .menu = theme::color::grey700},
        {.look = ModelDropdown::Look::Light, .menu = theme::color::grey300},
    };
    for (const DropdownCase& c : cases) {
        SCOPED_TRACE(int(c.look));
        QStringList chosen;
        // Made without a parent, so the test owns the dropdown and deletes it on each pass. The
        // callback writes to `chosen`, which is declared earlier and therefore outlives it.
        std::unique_ptr<ModelDropdown> dropdown(
            LLMModelService::createModelDropdown([&](const QString& name) { chosen.append(name); },
                                                 QStringLiteral("Qwen3"), c.commandScreen, c.dark));
        EXPECT_EQ(dropdown->look(), c.look);
        EXPECT_EQ(dropdown->menuColor(), c.menu);
        EXPECT_FALSE(dropdown->hasFrame());
        QStringList items;
        for (int i = 0; i < dropdown->count(); ++i) items.append(dropdown->itemText(i));
        EXPECT_EQ(items, LLMModelService::modelNames());
        EXPECT_EQ(dropdown->currentText(), QStringLiteral("Qwen3"));
        const int grok = int(items.indexOf(QStringLiteral("Grok-4")));
        dropdown->setCurrentIndex(grok);
        // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so it is
        // sent by hand. The single entry in `chosen` also shows that setting the index alone
        // reports nothing.
        emit dropdown->activated(grok);
        EXPECT_EQ(chosen, QStringList{QStringLiteral("Grok-4")});
        if (c.look == ModelDropdown::Look::CommandScreen) {
            // In this look the chosen entry is white and the others are grey. Entry 0 stands for
            // the others, so Grok-4 must not be first in the catalogue.
            EXPECT_EQ(dropdown->itemTextColor(grok), theme::color::white);
            EXPECT_EQ(dropdown->itemTextColor(0), theme::color::grey500);
            EXPECT_EQ(dropdown->iconSize(), QSize(24, 24));
        } else {
            EXPECT_EQ(dropdown->font().pixelSize(), 12);
            // Outside the command screen the choice does not change an entry's colour; only `dark`
            // does.
            const QColor text = c.dark ? theme::color::white : theme::color::black;
            EXPECT_EQ(dropdown->itemTextColor(0), text);
            EXPECT_EQ(dropdown->itemTextColor(grok), text);
        }
    }
}

TEST(ModelDropdownTest, TheChatScreensChosenModelIsWhiteOnItsDarkBoxOverALightHeader) {
    QWidget header;
    // A style sheet set on a parent reaches its children too, so the dropdown's own dark
    // background has to hold against this white.
    header.setStyleSheet(QStringLiteral("background: white;"));
    header.resize(300, 60);
    ModelDropdown* dropdown =
        LLMModelService::createModelDropdown([](const QString&) {}, QStringLiteral("Qwen3"), true);
    // From here the header owns the dropdown and deletes it when the test ends.
    dropdown->setParent(&header);
    dropdown->move(10, 10);
    dropdown->resize(200, 40);
    header.show();
    const QImage image = dropdown->grab().toImage();
    int dark = 0, light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Lightness runs from 0 to 255. Pixels between the two limits, such as the soft edges
            // of letters, count as neither dark nor light.
            const int lightness = image.pixelColor(x, y).lightness();
            dark += lightness < 100 ? 1 : 0;
            light += lightness > 220 ? 1 : 0;
        }
    // Mostly the dark box, with the name drawn light on it.
    EXPECT_GT(dark, image.width() * image.height() / 2);
    EXPECT_GT(light, 20);
}

}  // namespace
}  // namespace app::test
