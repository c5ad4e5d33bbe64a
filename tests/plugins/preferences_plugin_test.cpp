/*
 * Checks stored preferences through the whole round trip: a Preferences client keeps a cache and
 * sends its changes over a Messenger to a PreferencesPlugin, the host, which saves them as JSON.
 * Tests look at three places: the writing client's cache, a second client loaded from the host,
 * and the file itself. Restarting the host on the same path shows what really reached the disk.
 * The later fixtures start the host over damaged files, and exercise the process-wide instance on
 * the default messenger, whose state has to be reset around each test.
 */
#include "plugins/preferences/preferences_plugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/preferences.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/file_modes.h"
#include "tests/support/json.h"

namespace norv {
namespace {

using test::readJson;

// Collects warnings so that a test can check what the plug-in printed.
class WarningCapture {
public:
    // Replaces Qt's process-wide message handler for the lifetime of this object. Messages of
    // other types are dropped meanwhile, so the scope should be kept short.
    WarningCapture() { previous_ = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function as handler, which has no object to write to. The
    // list outlives the capture and keeps growing, so a test clears it first.
    static inline QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg) lines.append(message);
    }
    QtMessageHandler previous_;
};

class PreferencesPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The config folder does not exist yet; the host has to make it when it saves.
        path_ = dir_.filePath("config/preferences.json");
        startHost();
    }

    // make_unique builds the new plug-in before the assignment destroys the old one. Call
    // stopHost() first when a host is running, so that two never share the messenger and the file.
    void startHost() { plugin_ = std::make_unique<PreferencesPlugin>(&messenger_, path_); }
    void stopHost() { plugin_.reset(); }

    // A client that has read everything the host holds.
    std::unique_ptr<Preferences> loadedClient() {
        // The getters answer at once from the client's cache, so a client that has not been
        // reloaded would not show what the host holds.
        auto client = std::make_unique<Preferences>(&messenger_);
        test::wait(client->reload());
        return client;
    }

    // The order matters on destruction: the plug-in goes first, while its messenger and its folder
    // still exist.
    QTemporaryDir dir_;
    QString path_;
    Messenger messenger_;
    std::unique_ptr<PreferencesPlugin> plugin_;
};

TEST_F(PreferencesPluginTest, TypedValuesComeBackWithTheirType) {
    auto client = loadedClient();
    EXPECT_TRUE(test::wait(client->setBool("bool", true)));
    EXPECT_TRUE(test::wait(client->setInt("int", 42)));
    // The largest qint64, 9223372036854775807, has no exact double: passing through one would
    // round it up by 1 and fail the comparison below.
    EXPECT_TRUE(test::wait(client->setInt("big", std::numeric_limits<qint64>::max())));
    // A whole number on purpose: it must stay a double, and getInt() on this key gives nullopt
    // below.
    EXPECT_TRUE(test::wait(client->setDouble("whole double", 3.0)));
    EXPECT_TRUE(test::wait(client->setDouble("nan", std::nan(""))));
    EXPECT_TRUE(test::wait(client->setString("string", QStringLiteral("글꼴 크기"))));
    EXPECT_TRUE(test::wait(client->setString("digits", QStringLiteral("7"))));
    EXPECT_TRUE(test::wait(client->setStringList("list", {"a", "", "나"})));
    EXPECT_TRUE(test::wait(client->setStringList("empty list", {})));

    // Read by a second client, so the values went through the host and back.
    auto fresh = loadedClient();
    EXPECT_EQ(fresh->getBool("bool"), true);
    EXPECT_EQ(fresh->getInt("int"), 42);
    EXPECT_EQ(fresh->getInt("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(fresh->getDouble("whole double"), 3.0);
    // Asserted before the value is dereferenced. NaN equals nothing, itself included, so the next
    // line has to ask isnan() instead of comparing.
    ASSERT_TRUE(fresh->getDouble("nan").has_value());
    EXPECT_TRUE(std::isnan(*fresh->getDouble("nan")));
    EXPECT_EQ(fresh->getString("string"), QStringLiteral("글꼴 크기"));
    EXPECT_EQ(fresh->getStringList("list"), QStringList({"a", "", "나"}));
    EXPECT_EQ(fresh->getStringList("empty list"), QStringList());

    // A value of another type is not converted.
    EXPECT_EQ(fresh->getDouble("int"), std::nullopt);
    EXPECT_EQ(fresh->getInt("whole double"), std::nullopt);
    EXPECT_EQ(fresh->getInt("digits"), std::nullopt);
    EXPECT_EQ(fresh->getString("list"), std::nullopt);
    EXPECT_EQ(fresh->getBool("missing"), std::nullopt);
    EXPECT_TRUE(fresh->containsKey("empty list"));
    EXPECT_FALSE(fresh->containsKey("missing"));
    // The nine keys set above; asking for "missing" did not add one.
    EXPECT_EQ(fresh->getKeys().size(), 9);
}

TEST_F(PreferencesPluginTest, ValuesSurviveANewHostOnTheSameFile) {
    auto client = loadedClient();
    test::wait(client->setInt("zoom", 125));
    test::wait(client->setDouble("ratio", 0.25));
    test::wait(client->setStringList("recent", {"/home/a.txt", "/home/b.txt"}));
    // The new host shares no memory with the old one, so what the fresh client reads can have come
    // from the file alone. The ratio 0.25 is exact in binary, so it can be compared with plain
    // equality.
    stopHost();
    startHost();

    auto fresh = loadedClient();
    EXPECT_EQ(fresh->getInt("zoom"), 125);
    EXPECT_EQ(fresh->getDouble("ratio"), 0.25);
    EXPECT_EQ(fresh->getStringList("recent"), QStringList({"/home/a.txt", "/home/b.txt"}));
}

TEST_F(PreferencesPluginTest, SettersChangeTheCacheBeforeTheHostAnswers) {
    auto client = loadedClient();
    // A QCoro task runs on call up to its first suspension. Nothing is awaited before the cache is
    // read, so the new value must have been put there in that first stretch, and the same holds
    // for the removal.
    QCoro::Task<bool> pending = client->setString("theme", "dark");
    EXPECT_EQ(client->getString("theme"), QStringLiteral("dark"));
    QCoro::Task<bool> removal = client->remove("theme");
    EXPECT_FALSE(client->containsKey("theme"));
    EXPECT_TRUE(test::wait(pending));
    EXPECT_TRUE(test::wait(removal));
}

TEST_F(PreferencesPluginTest, RemoveAndClear) {
    auto client = loadedClient();
    test::wait(client->setBool("a", true));
    test::wait(client->setBool("b", false));
    test::wait(client->setBool("c", true));

    EXPECT_TRUE(test::wait(client->remove("a")));
    // Removing a key that does not exist counts as success.
    EXPECT_TRUE(test::wait(client->remove("never set")));
    EXPECT_EQ(loadedClient()->getKeys(), QStringList({"b", "c"}));
    EXPECT_EQ(readJson(path_).keys(), QStringList({"b", "c"}));

    // Clearing leaves a file with an empty object behind; it does not delete the file.
    EXPECT_TRUE(test::wait(client->clear()));
    EXPECT_TRUE(client->getKeys().isEmpty());
    EXPECT_TRUE(loadedClient()->getKeys().isEmpty());
    EXPECT_TRUE(readJson(path_).isEmpty());
    EXPECT_TRUE(QFile::exists(path_));
}

TEST_F(PreferencesPluginTest, RepliesComeOnlyOnceTheValueIsOnDiskAndTheLastWriteWins) {
    auto client = loadedClient();
    constexpr int kWrites = 200;
    std::vector<QCoro::Task<bool>> writes;
    // All 200 calls are made before one is awaited, so they queue up and the host may save several
    // of them together.
    for (int i = 1; i <= kWrites; ++i) writes.push_back(client->setInt("counter", i));

    for (int i = 1; i <= kWrites; ++i) {
        // writes[i - 1] stored the value i. Once it has answered, the file must hold at least i:
        // after the first answer 1 is allowed, and so is 200 if the later writes were saved with
        // it. A missing entry reads as 0 and fails too.
        ASSERT_TRUE(test::wait(writes[i - 1]));
        // The file holds this write or a later one, never an older one.
        const qint64 onDisk = readJson(path_).value("counter").toObject().value("value").toInteger();
        ASSERT_GE(onDisk, i);
    }
    EXPECT_EQ(readJson(path_).value("counter").toObject().value("value").toInteger(), kWrites);
    EXPECT_EQ(loadedClient()->getInt("counter"), kWrites);
}

TEST_F(PreferencesPluginTest, WritesLeaveOnlyACompleteFile) {
    auto client = loadedClient();
    std::vector<QCoro::Task<bool>> writes;
    // The remainder spreads 300 writes over key0 to key19, 15 for each, with strings of 0 to 299
    // characters, so the file keeps changing while it is being read.
    for (int i = 0; i < 300; ++i)
        writes.push_back(client->setString(QString("key%1").arg(i % 20), QString(i, 'x')));

    // Whenever the file is there, while the writes go on, it parses in full.
    int checks = 0;
    // Processing events lets the writes advance between two reads. The file may not exist at
    // first, and such rounds are skipped without being counted.
    while (!writes.back().isReady()) {
        QCoreApplication::processEvents();
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QJsonParseError error;
        QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
        ++checks;
    }
    for (auto& write : writes) EXPECT_TRUE(test::wait(write));
    // Guards against an empty success: without a single read, the loop would have proved nothing.
    EXPECT_GT(checks, 0);
    // Hidden entries are listed as well, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(QFileInfo(path_).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"preferences.json"}));
}

TEST_F(PreferencesPluginTest, PendingWritesReachTheDiskWhenTheHostStops) {
    auto client = std::make_unique<Preferences>(&messenger_);
    auto last = client->setString("language", "ko");
    QCoreApplication::processEvents();  // the host receives the call
    // Destroying the host has to finish the save it has accepted. The file is therefore read
    // straight afterwards, without running the event loop, and the caller still gets its answer
    // although the host is gone.
    stopHost();
    EXPECT_EQ(readJson(path_).value("language").toObject().value("value").toString(), "ko");
    EXPECT_TRUE(test::wait(last));
}

// The file holds the session's tokens.
TEST_F(PreferencesPluginTest, TheFileIsTheOwnersAlone) {
    // Sets the umask for this test, so that the modes below do not depend on the shell the tests
    // run from.
    const test::ScopedUmask everyoneReads;
    auto client = loadedClient();
    EXPECT_TRUE(test::wait(client->setString("session", "tokens")));
    EXPECT_EQ(test::fileMode(path_), 0600);
    EXPECT_EQ(test::fileMode(QFileInfo(path_).absolutePath()), 0700);

    // As an earlier version left it.
    stopHost();
    // Mode 0644, set while no host is running.
    ASSERT_TRUE(QFile::setPermissions(
        path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    startHost();
    // Checked before a client makes a call: starting the host is enough to narrow the mode, no
    // save is needed.
    EXPECT_EQ(test::fileMode(path_), 0600);
    EXPECT_EQ(loadedClient()->getString("session"), "tokens");
    // This client was made before the restart. It reaches the new host because it is tied to the
    // messenger and not to a plug-in object.
    EXPECT_TRUE(test::wait(client->setString("session", "refreshed")));
    EXPECT_EQ(test::fileMode(path_), 0600);
}

TEST_F(PreferencesPluginTest, AnUnsavableFileFailsTheCaller) {
    // SetUp() already started a host on the usual path; it has to go before path_ changes.
    stopHost();
    QFile blocker(dir_.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    path_ = dir_.filePath("blocker/preferences.json");  // a folder that is a file
    startHost();

    // Loading still succeeds with an unusable path. The failure shows up at the first write, as an
    // exception instead of a false result.
    auto client = loadedClient();
    const PlatformException error = test::failureOf<PlatformException>(client->setBool("x", true));
    EXPECT_EQ(error.code, error_codes::kWriteFailed);
}

TEST_F(PreferencesPluginTest, ArgumentsOfTheWrongTypeAreRefused) {
    // Uses the raw channel, because the typed setters of Preferences could not send these
    // arguments.
    const MethodChannel channel(channel_names::kPreferences, &messenger_);
    struct Case {
        const char* method;
        QVariant arguments;
    };
    // Near misses are refused, not converted: "12" and 1.5 are no int, 1 is no bool, and one
    // number among the strings spoils a whole list. The last two leave out the key.
    const Case cases[] = {
        {"setInt", QVariantMap{{"key", "k"}, {"value", "12"}}},
        {"setInt", QVariantMap{{"key", "k"}, {"value", 1.5}}},
        {"setBool", QVariantMap{{"key", "k"}, {"value", 1}}},
        {"setDouble", QVariantMap{{"key", "k"}, {"value", "1.0"}}},
        {"setString", QVariantMap{{"key", "k"}, {"value", QVariant()}}},
        {"setStringList", QVariantMap{{"key", "k"}, {"value", QVariantList{"a", 2}}}},
        {"setString", QVariantMap{{"value", "no key"}}},
        {"remove", QVariantMap{}},
    };
    for (const Case& c : cases) {
        const PlatformException error =
            test::failureOf<PlatformException>(channel.invokeMethod(c.method, c.arguments));
        EXPECT_EQ(error.code, error_codes::kInvalidArgument) << c.method;
    }
    // A refused call must leave no trace, neither in the host's values nor as a file on disk.
    EXPECT_TRUE(loadedClient()->getKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(path_));
}

struct CorruptCase {
    const char* name;
    QByteArray contents;  // empty: the path is a folder, which cannot be read as a file
};

// GoogleTest finds this by argument lookup when it describes a parameter; otherwise it would print
// the raw bytes of the struct.
void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

class CorruptPreferencesTest : public PreferencesPluginTest,
                               public ::testing::WithParamInterface<CorruptCase> {
protected:
    // Replaces the base SetUp() without calling it, because the damaged file must be in place
    // before the host starts. The path lies directly in the temporary folder, so the test can
    // create the file without making a parent first.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("preferences.json");
    }
};

TEST_P(CorruptPreferencesTest, IsSetAsideAndTheHostStartsEmpty) {
    const CorruptCase& c = GetParam();
    if (c.contents.isEmpty()) {
        // Creates a folder at the file's own path.
        ASSERT_TRUE(QDir().mkpath(path_));
    } else {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
    }
    // The list is static and may still hold lines from an earlier parameter.
    WarningCapture::lines.clear();
    {
        // The inner scope limits the capture to the host's start, where the file is read;
        // afterwards warnings are printed as usual.
        WarningCapture capture;
        startHost();
    }
    EXPECT_EQ(WarningCapture::lines.size(), 1);

    auto client = loadedClient();
    EXPECT_TRUE(client->getKeys().isEmpty());
    // The damaged original is kept under this name, byte for byte, so its contents can still be
    // looked at. A folder in the file's place is moved aside as well.
    const QString aside = path_ + ".corrupt";
    if (c.contents.isEmpty()) {
        EXPECT_TRUE(QFileInfo(aside).isDir());
    } else {
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
    }

    // The next save writes a fresh, valid file.
    EXPECT_TRUE(test::wait(client->setBool("fresh", true)));
    EXPECT_TRUE(readJson(path_).contains("fresh"));
}

// Well-formed JSON is not enough: a single entry of the wrong shape sets the whole file aside. An
// int of 5.5 is not cut to 5, and the text "5" is not read as a number.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptPreferencesTest,
    ::testing::Values(CorruptCase{"truncated", R"({"a": {"type": "bool", "val)"},
                      CorruptCase{"not_json", "\x00\x01 garbage"}, CorruptCase{"array", "[1, 2, 3]"},
                      CorruptCase{"untyped_value", R"({"a": 5})"},
                      CorruptCase{"unknown_type", R"({"a": {"type": "color", "value": "#fff"}})"},
                      CorruptCase{"value_of_wrong_type", R"({"a": {"type": "int", "value": "5"}})"},
                      CorruptCase{"int_with_fraction", R"({"a": {"type": "int", "value": 5.5}})"},
                      CorruptCase{"list_of_numbers", R"({"a": {"type": "stringList", "value": [1]}})"},
                      CorruptCase{"unreadable", QByteArray()}),
    norv::test::CaseName());

// The process-wide instance on the default messenger.
class SharedPreferencesTest : public ::testing::Test {
protected:
    // The shared instance lives as long as the process, so one left by another test must go first.
    // No host is started here, because the tests differ in when, or whether, one exists.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Preferences::resetForTests();
    }
    // The instance is dropped while its host is still there, then the host leaves the default
    // messenger for the next test.
    void TearDown() override {
        Preferences::resetForTests();
        plugin_.reset();
    }

    QTemporaryDir dir_;
    std::unique_ptr<PreferencesPlugin> plugin_;
};

TEST_F(SharedPreferencesTest, ConcurrentFirstCallsShareOneLoadedInstance) {
    plugin_ = std::make_unique<PreferencesPlugin>(&defaultMessenger(), dir_.filePath("preferences.json"));
    {
        // A separate client stores the value, so the shared instance can know it only by loading
        // it from the host.
        Preferences writer(&defaultMessenger());
        test::wait(writer.setString("name", "값"));
    }
    QCoro::Task<Preferences*> first = Preferences::instance();
    // Called before the first task is awaited, so it arrives while the load is under way and has
    // to join it instead of starting another.
    QCoro::Task<Preferences*> second = Preferences::instance();
    Preferences* a = test::wait(first);
    Preferences* b = test::wait(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getString("name"), QStringLiteral("값"));
    EXPECT_EQ(test::wait(Preferences::instance()), a);
}

TEST_F(SharedPreferencesTest, AFailedLoadReachesEveryWaiterAndIsRetried) {
    // No plug-in is on the default messenger yet, so the load fails. Both callers must get the
    // exception, and the failure must not be remembered: the call made after the plug-in starts
    // loads afresh.
    QCoro::Task<Preferences*> first = Preferences::instance();
    QCoro::Task<Preferences*> second = Preferences::instance();
    EXPECT_THROW(test::wait(first), MissingPluginException);
    EXPECT_THROW(test::wait(second), MissingPluginException);

    plugin_ = std::make_unique<PreferencesPlugin>(&defaultMessenger(), dir_.filePath("preferences.json"));
    EXPECT_NE(test::wait(Preferences::instance()), nullptr);
}

TEST_F(SharedPreferencesTest, AResetWhileTheLoadRunsFailsEveryWaiterInsteadOfLeavingItWaiting) {
    // The host is present this time, so the failures below come from the reset and not from a
    // missing plug-in.
    plugin_ = std::make_unique<PreferencesPlugin>(&defaultMessenger(), dir_.filePath("preferences.json"));
    QCoro::Task<Preferences*> first = Preferences::instance();
    QCoro::Task<Preferences*> second = Preferences::instance();
    // The instance being loaded goes: the caller that loads it and the one waiting for it both fail.
    Preferences::resetForTests();
    EXPECT_THROW(test::wait(first), std::runtime_error);
    EXPECT_THROW(test::wait(second), std::runtime_error);
    // The reset leaves nothing broken behind: the next call starts a new load and succeeds.
    EXPECT_NE(test::wait(Preferences::instance()), nullptr);
}

}  // namespace
}  // namespace norv
