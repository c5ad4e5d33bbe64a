/*
 * Checks the folder lookups end to end: a PathProvider client asks over a Messenger, and the
 * PathProviderPlugin on that messenger answers. The fixture first points HOME and the XDG
 * variables into a temporary folder, so expected paths can be written out and the user's own
 * folders stay untouched. A test then waits for the client's task, or takes the PlatformException
 * out of it, and compares the result with the disk.
 */
#include "plugins/path_provider/path_provider_plugin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/channels/messenger.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/error_codes.h"
#include "platform/system/path_provider.h"
#include "tests/support/await_task.h"
#include "tests/support/file_modes.h"

namespace norv {
namespace {

using test::wait;

// Points the desktop's folder variables into a temporary home for one test.
class ScopedEnvironment {
public:
    // The flag is saved beside the value because qgetenv() returns an empty array both for an
    // unset variable and for an empty one. The name is kept as a pointer, so it must outlive this
    // object, as a string literal does.
    void set(const char* name, const QByteArray& value) {
        saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value);
    }
    // Undone newest first, so a name set twice gets its first value back: with A replaced by B and
    // then C, this puts back B, then A.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (std::get<2>(*it))
                qputenv(std::get<0>(*it), std::get<1>(*it));
            else
                qunsetenv(std::get<0>(*it));
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

class PathProviderPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        environment_.set("HOME", home_.path().toUtf8());
        environment_.set("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        environment_.set("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        environment_.set("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
        // QFile::open() does not create missing parent folders.
        ASSERT_TRUE(QDir().mkpath(home_.filePath("config")));
        QFile dirs(home_.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/문서\"\nXDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n");
    }

    // Members are destroyed from the last up: client and plug-in go before the messenger they
    // point to, and the variables are restored before the folder is deleted.
    QTemporaryDir home_;
    ScopedEnvironment environment_;
    Messenger messenger_;
    PathProviderPlugin plugin_{&messenger_};
    PathProvider client_{&messenger_};
};

TEST_F(PathProviderPluginTest, ApplicationFoldersAreCreatedUnderTheDesktopsFolders) {
    const test::ScopedUmask everyoneReads;
    const QString app = QCoreApplication::applicationName();
    struct Case {
        const char* name;
        QCoro::Task<QString> (PathProvider::*get)() const;
        QString expected;
    };
    const Case cases[] = {
        {"support", &PathProvider::getApplicationSupportDirectory, home_.filePath("data/" + app)},
        {"cache", &PathProvider::getApplicationCacheDirectory, home_.filePath("cache/" + app)},
    };
    for (const Case& c : cases) {
        // The folder must be missing beforehand, or the checks below would not show that the
        // lookup created it.
        ASSERT_FALSE(QFileInfo::exists(c.expected)) << c.name;
        const QString path = wait((client_.*c.get)());
        EXPECT_EQ(path, c.expected) << c.name;
        EXPECT_TRUE(QFileInfo(path).isDir()) << c.name;
        EXPECT_EQ(test::fileMode(path), 0700) << c.name;  // the backend's data lives in the support folder
        // Asking again with the folder present answers the same.
        EXPECT_EQ(wait((client_.*c.get)()), c.expected) << c.name;
    }
}

TEST_F(PathProviderPluginTest, UserFoldersComeFromTheDesktopSettingsAndAreNotCreated) {
    EXPECT_EQ(wait(client_.getApplicationDocumentsDirectory()), home_.filePath("문서"));
    EXPECT_EQ(wait(client_.getDownloadsDirectory()), home_.filePath("받은 파일"));
    EXPECT_FALSE(QFileInfo::exists(home_.filePath("문서")));
}

TEST_F(PathProviderPluginTest, TemporaryFolderExists) {
    const QString path = wait(client_.getTemporaryDirectory());
    EXPECT_TRUE(QDir::isAbsolutePath(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(QFileInfo(path).isWritable());
}

TEST_F(PathProviderPluginTest, LibraryFolderIsAClearError) {
    const PlatformException error = test::failureOf<PlatformException>(client_.getLibraryDirectory());
    EXPECT_EQ(error.code, error_codes::kUnsupported);
    EXPECT_TRUE(error.message.contains("Linux")) << error.message.toStdString();
}

TEST_F(PathProviderPluginTest, AnUncreatableFolderFails) {
    // The fixture's XDG_CACHE_HOME names this path, so no application folder can be made beneath
    // it.
    QFile blocker(home_.filePath("cache"));  // a file where the cache folder should go
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PlatformException error =
        test::failureOf<PlatformException>(client_.getApplicationCacheDirectory());
    EXPECT_EQ(error.code, error_codes::kWriteFailed);
}

}  // namespace
}  // namespace norv
