/*
 * These tests pin down how a profile is converted between its JSON row and the model, and how
 * changed, new and empty profiles are built. They need no backend: rows are written as JSON text,
 * read with fromJson and compared after toJson. Comparing whole objects means that a column that
 * is lost, renamed or changed by accident fails the test. Much of the checking is about telling a
 * missing value from a null, an empty or a zero one.
 */
#include "app/features/users/models/user_profile_model.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using norv::test::jsonObject;

TEST(UserProfileModel, RoundTripsEveryColumn) {
    struct Case {
        const char* name;
        const char* json;
    };
    // The two rows cover both states of each optional column. The lock number 9007199254740991 is
    // 2^53 - 1, the top of the range in which a double holds every integer exactly, so a narrower
    // type or a rounding step would change it.
    const Case cases[] = {
        {"everything set",
         R"({"id": "u1", "email": "a@b.c", "user_name": "ann", "real_name": "Ann Lee", "phone_number": "010",
             "has_avatar": true, "avatar_url": "https://x/a.png", "has_message_lock": true, "message_lock_number": 9007199254740991,
             "has_openai_key": true, "openai_api_key": "o", "has_anthropic_key": true, "anthropic_api_key": "a",
             "has_gemini_key": true, "gemini_api_key": "g", "has_grok_key": true, "grok_api_key": "x",
             "has_openrouter_key": true, "openrouter_api_key": "r", "is_online": true,
             "has_google_calendar_enabled": true, "google_calendar_refresh_token": "t",
             "has_buy_me_a_coffee": true, "buy_me_a_coffee_name": "annlee"})"},
        {"optional values null",
         R"({"id": "u2", "email": "", "user_name": "bo", "real_name": null, "phone_number": null, "has_avatar": false,
             "avatar_url": null, "has_message_lock": false, "message_lock_number": null, "has_openai_key": false,
             "openai_api_key": null, "has_anthropic_key": false, "anthropic_api_key": null, "has_gemini_key": false,
             "gemini_api_key": null, "has_grok_key": false, "grok_api_key": null, "has_openrouter_key": false,
             "openrouter_api_key": null, "is_online": false, "has_google_calendar_enabled": false,
             "google_calendar_refresh_token": null, "has_buy_me_a_coffee": false, "buy_me_a_coffee_name": null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = jsonObject(c.json);
        // Guards the test data itself: a column forgotten in the JSON above would otherwise go
        // unchecked.
        ASSERT_EQ(json.size(), 24);
        const QJsonObject written = UserProfileModel::fromJson(json).toJson();
        EXPECT_EQ(written, json);
        // Ties the column list to what toJson writes, so a new column has to be added to both.
        EXPECT_EQ(QStringList(written.keys()).size(), UserProfileModel::columns().size());
    }
}

TEST(UserProfileModel, AbsentKeysTakeDefaults) {
    // Even a row without any keys can be read: texts become empty, flags false, and the optional
    // fields hold no value.
    const UserProfileModel p = UserProfileModel::fromJson(QJsonObject());
    EXPECT_EQ(p.id, QString());
    EXPECT_EQ(p.email, QString());
    EXPECT_EQ(p.userName, QString());
    EXPECT_FALSE(p.hasAvatar || p.hasMessageLock || p.hasOpenAiKey || p.hasAnthropicKey || p.hasGeminiKey ||
                 p.hasGrokKey || p.hasOpenRouterKey || p.isOnline || p.hasGoogleCalendarEnabled ||
                 p.hasBuyMeACoffee);
    for (const auto& field :
         {p.realName, p.phoneNumber, p.avatarUrl, p.openAiApiKey, p.anthropicApiKey, p.geminiApiKey,
          p.grokApiKey, p.openRouterApiKey, p.googleRefreshToken, p.buyMeACoffeeName})
        EXPECT_FALSE(field.has_value());
    EXPECT_FALSE(p.messageLockNumber.has_value());
    // Written back, every optional column is null.
    const QJsonObject json = p.toJson();
    EXPECT_EQ(json.size(), 24);
    // isNull is false for an absent key, so this also shows that the key is written.
    EXPECT_TRUE(json.value(QStringLiteral("message_lock_number")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("google_calendar_refresh_token")).isNull());
}

TEST(UserProfileModel, WrongTypesFailTheRead) {
    // Each row has a single key, and absent keys are accepted, so the error can only come from the
    // value given. The text 1234 is not converted to a number, and 1.5 is refused because the lock
    // number must be whole.
    const char* rows[] = {
        R"({"has_avatar": "yes"})",        R"({"user_name": 7})",      R"({"message_lock_number": "1234"})",
        R"({"message_lock_number": 1.5})", R"({"avatar_url": false})",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(UserProfileModel::fromJson(jsonObject(row)), ProfileFormatError);
    }
}

TEST(UserProfileModel, CopyWithChangesOnlyWhatIsGiven) {
    const UserProfileModel base = UserProfileModel::fromJson(jsonObject(
        R"({"id": "u1", "user_name": "ann", "has_message_lock": true, "message_lock_number": 1111, "is_online": false,
            "google_calendar_refresh_token": "old", "buy_me_a_coffee_name": "ann", "real_name": "Ann"})"));
    struct Case {
        const char* name;
        UserProfileChanges changes;
        QJsonObject expectedChanges;
    };
    // Fields left unset in the changes must keep the value from the base profile.
    UserProfileChanges online;
    online.isOnline = true;
    UserProfileChanges lock;
    // false counts as a given value: it has to replace the true of the base and not be taken for a
    // field left out.
    lock.hasMessageLock = false;
    lock.messageLockNumber = 4242;
    UserProfileChanges calendarAndDonation;
    calendarAndDonation.hasGoogleCalendarEnabled = true;
    calendarAndDonation.googleRefreshToken = QStringLiteral("new");
    calendarAndDonation.hasBuyMeACoffee = true;
    calendarAndDonation.buyMeACoffeeName = QStringLiteral("annlee");
    const Case cases[] = {
        {"nothing given", UserProfileChanges(), QJsonObject()},
        {"presence", online, QJsonObject{{"is_online", true}}},
        {"message lock", lock, QJsonObject{{"has_message_lock", false}, {"message_lock_number", 4242}}},
        {"calendar and donation", calendarAndDonation,
         QJsonObject{{"has_google_calendar_enabled", true},
                     {"google_calendar_refresh_token", "new"},
                     {"has_buy_me_a_coffee", true},
                     {"buy_me_a_coffee_name", "annlee"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected row is the base row with only the listed columns replaced. For the lock
        // case, 1111 becomes 4242 while columns such as the refresh token still have to be old.
        QJsonObject expected = base.toJson();
        for (auto it = c.expectedChanges.begin(); it != c.expectedChanges.end(); ++it)
            expected.insert(it.key(), it.value());
        EXPECT_EQ(base.copyWith(c.changes).toJson(), expected);
    }
}

TEST(UserProfileModel, NewAccountAndEmptyProfiles) {
    QJsonObject user;
    user.insert(QStringLiteral("id"), QStringLiteral("u9"));
    user.insert(QStringLiteral("email"), QStringLiteral("new@example.com"));
    const QJsonObject json =
        UserProfileModel::forNewAccount(AuthUser::fromJson(user), QStringLiteral("newbie")).toJson();
    EXPECT_EQ(json.size(), 24);
    EXPECT_EQ(json.value(QStringLiteral("email")), QJsonValue(QStringLiteral("new@example.com")));
    EXPECT_EQ(json.value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("newbie")));
    // A new account starts out online, unlike a row read without the flag, which gives false.
    EXPECT_EQ(json.value(QStringLiteral("is_online")), QJsonValue(true));
    // These columns start with the literal text undefined, not with null, so code that only tests
    // for a value would take them as set.
    for (const char* key : {"avatar_url", "openai_api_key", "anthropic_api_key", "gemini_api_key",
                            "grok_api_key", "openrouter_api_key"})
        EXPECT_EQ(json.value(QLatin1String(key)), QJsonValue(QStringLiteral("undefined"))) << key;
    EXPECT_TRUE(json.value(QStringLiteral("google_calendar_refresh_token")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("buy_me_a_coffee_name")).isNull());

    // An account without an address gets the placeholder, so the email of the profile is not left
    // empty.
    QJsonObject noMail;
    noMail.insert(QStringLiteral("id"), QStringLiteral("u10"));
    EXPECT_EQ(UserProfileModel::forNewAccount(AuthUser::fromJson(noMail), QStringLiteral("x")).email,
              QString::fromLatin1(UserProfileModel::kPlaceholderEmail));

    // The empty profile differs from one read from an empty object: its lock number holds 0 and
    // its avatar and donation names hold empty texts, where the other has no value at all.
    const UserProfileModel empty = UserProfileModel::empty();
    EXPECT_EQ(empty.messageLockNumber, 0);
    EXPECT_EQ(empty.avatarUrl, QString());
    EXPECT_EQ(empty.buyMeACoffeeName, QString());
    EXPECT_FALSE(empty.isOnline);
}

}  // namespace
}  // namespace app
