/*
 * Checks which links and files the URL launcher plug-in opens and which it refuses. The client and
 * the plug-in share one Messenger, so a call travels from client to plug-in and, if let through,
 * on through QDesktopServices to a recorder that stands in for the desktop. The tests then compare
 * the recorded URLs, or the error code of a failed call and an empty record. The file tests first
 * point the cache folder at a temporary one. Malformed arguments are sent over a bare method
 * channel, past the typed client.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/opened_files.h"
#include "platform/system/url_launcher.h"
#include "tests/support/await_task.h"

namespace norv {
namespace {

using test::wait;

// Takes the place of the desktop for every scheme the tests use, so nothing is really opened.
class LaunchedUrlRecorder : public QObject {
    Q_OBJECT
public:
    // The refused schemes are listed too, so a link wrongly let through would land in the record.
    // A test that uses a new scheme needs it added here.
    static constexpr const char* kSchemes[] = {"http", "https",      "mailto", "file", "javascript",
                                               "ftp",  "norvendale", "data",   "tel"};
    LaunchedUrlRecorder() {
        // Qt calls the handler by slot name, so "open" must match a slot of this class that takes
        // a QUrl.
        for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~LaunchedUrlRecorder() override {
        // Handlers are registered for the whole process, so one left behind would point at a
        // destroyed object.
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

struct UrlCase {
    const char* url;
    bool allowed;
};

const UrlCase kUrls[] = {
    {"https://example.com/도움말?q=1#top", true},
    {"http://example.com", true},
    {"HTTPS://EXAMPLE.COM/Path", true},
    {"mailto:support@example.com?subject=%EB%AC%B8%EC%9D%98", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"norvendale://settings", false},
    {"ftp://example.com/file", false},
    {"data:text/html,<script>alert(1)</script>", false},
    {"tel:+821012345678", false},
    {"", false},
    {"example.com", false},
    {"http://", false},
    {"https:///only-a-path", false},
    {"http://exa mple.com", false},
    {"mailto:", false},
    {"://no-scheme", false},
};

class UrlLauncherPluginTest : public ::testing::Test {
protected:
    // Declared first because the plug-in and the client are built with its address; it is also
    // destroyed last.
    Messenger messenger_;
    UrlLauncherPlugin plugin_{&messenger_};
    UrlLauncher client_{&messenger_};
    LaunchedUrlRecorder desktop_;
};

TEST_F(UrlLauncherPluginTest, OnlyWebAndMailLinksAreOpened) {
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.url);
        desktop_.opened.clear();
        EXPECT_EQ(wait(client_.canLaunch(c.url)), c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(wait(client_.launch(c.url)));
            // Stops the test on a wrong count, since front() needs a non-empty list.
            ASSERT_EQ(desktop_.opened.size(), 1);
            EXPECT_EQ(desktop_.opened.front(), QUrl(c.url));
        } else {
            // For a refused link canLaunch answers false, while launch fails with an error.
            const PlatformException error = test::failureOf<PlatformException>(client_.launch(c.url));
            EXPECT_EQ(error.code, error_codes::kUnsupportedScheme);
            EXPECT_TRUE(desktop_.opened.isEmpty());
        }
    }
}

TEST_F(UrlLauncherPluginTest, AMissingOrNonTextUrlIsRefused) {
    const MethodChannel channel(channel_names::kUrlLauncher, &messenger_);
    // No arguments, a number where text belongs, and a map without the key.
    for (const QVariant& arguments :
         {QVariant(), QVariant(QVariantMap{{"url", 7}}), QVariant(QVariantMap{})}) {
        EXPECT_FALSE(wait(channel.invokeMethod("canLaunch", arguments)).toBool());
        EXPECT_EQ(test::failureOf<PlatformException>(channel.invokeMethod("launch", arguments)).code,
                  error_codes::kUnsupportedScheme);
    }
    EXPECT_TRUE(desktop_.opened.isEmpty());
}

// A cache folder of the test's own, so the opened-files folder lies in a temporary folder.
class OpenFileTest : public UrlLauncherPluginTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        savedCache_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
        ASSERT_TRUE(QDir().mkpath(openedFilesFolder()));
        // Proves that the override took effect; otherwise the tests would write into the user's
        // real cache folder.
        ASSERT_TRUE(openedFilesFolder().startsWith(home_.path()));
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", savedCache_); }

    QString write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // EXPECT, not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir home_;
    QTemporaryDir elsewhere_;
    QByteArray savedCache_;
};

TEST_F(OpenFileTest, APlainFileOfTheOpenedFilesFolderOpens) {
    const QString pdf = write(openedFilesFolder() + "/a1/보고서.pdf", "%PDF-1.4\n%%EOF\n");
    const QString text = write(openedFilesFolder() + "/b2/notes.txt", "just text\n");
    for (const QString& path : {pdf, text}) {
        SCOPED_TRACE(path.toStdString());
        desktop_.opened.clear();
        EXPECT_TRUE(wait(client_.openFile(path)));
        ASSERT_EQ(desktop_.opened.size(), 1);
        EXPECT_EQ(desktop_.opened.front(), QUrl::fromLocalFile(path));
    }
}

TEST_F(OpenFileTest, PathsOutsideTheFolderLinksFoldersAndRunnableFilesAreRefused) {
    const QString folder = openedFilesFolder();
    const QString outside = write(elsewhere_.filePath("report.pdf"), "%PDF-1.4\n");
    // Lies right above the folder, so both its own path and "/c/../../escaped.pdf" lead to it: the
    // first ".." leaves c, the second leaves the folder.
    const QString escaped = write(QFileInfo(folder).path() + "/escaped.pdf", "%PDF-1.4\n");
    ASSERT_TRUE(QFile::link(outside, folder + "/link.pdf"));
    const QString script = write(folder + "/c/run.sh", "#!/bin/sh\nrm -rf ~\n");
    // A document's name over script content, so the name alone cannot decide.
    const QString disguised = write(folder + "/d/report.pdf", "#!/bin/sh\necho hi\n");
    const QString launcher =
        write(folder + "/e/app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    const QString python = write(folder + "/f/tool.py", "import os\nos.system('id')\n");
    // The literal is split because E is a hex digit and would become part of the \x7f escape; the
    // length 7 counts 1 + 3 + 3 bytes.
    const QString elf = write(folder + "/g/program", QByteArray("\x7f"
                                                                "ELF\x02\x01\x01",
                                                                7) +
                                                         QByteArray(64, 0));
    const QString marked = write(folder + "/h/data.txt", "text\n");
    // Only the execute permission sets this file apart from an ordinary text file.
    QFile::setPermissions(marked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString paths[] = {
        outside,
        escaped,
        folder + "/c/../../escaped.pdf",
        folder + "/link.pdf",
        folder,
        folder + "/c",
        folder + "/missing.pdf",
        "relative/report.pdf",
        "",
        script,
        disguised,
        launcher,
        python,
        elf,
        marked,
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const PlatformException error = test::failureOf<PlatformException>(client_.openFile(path));
        EXPECT_EQ(error.code, error_codes::kFileRefused);
    }
    const MethodChannel channel(channel_names::kUrlLauncher, &messenger_);
    EXPECT_EQ(test::failureOf<PlatformException>(
                  channel.invokeMethod("openFile", QVariantMap{{"path", QVariant(3)}}))
                  .code,
              error_codes::kFileRefused);
    // The record is not cleared between paths, so this covers the whole table and the channel
    // call.
    EXPECT_TRUE(desktop_.opened.isEmpty());
}

}  // namespace
}  // namespace norv

#include "url_launcher_plugin_test.moc"
