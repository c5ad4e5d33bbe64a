/*
 * Runs the clipboard client and the plug-in against each other over one in-process Messenger, with
 * the application's real QClipboard at the far end. Text set through the client is checked in Qt,
 * and content placed through Qt is read back through the client. Malformed arguments go over a raw
 * MethodChannel, past the typed client.
 */
#include "plugins/clipboard/clipboard_plugin.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/clipboard.h"
#include "platform/system/error_codes.h"
#include "tests/support/await_task.h"

namespace norv {
namespace {

using test::wait;

class ClipboardPluginTest : public ::testing::Test {
protected:
    // The clipboard belongs to the application and outlives the fixture, so it is emptied before
    // and after each test. The first checks of NoTextMeansNullAndNoStrings rely on that.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // Declared first so that it is destroyed last, after the plug-in and the client that hold its
    // address.
    Messenger messenger_;
    ClipboardPlugin plugin_{&messenger_};
    Clipboard client_{&messenger_};
};

TEST_F(ClipboardPluginTest, TextRoundTrip) {
    for (const QString& text : {QStringLiteral("회의록 복사"), QStringLiteral("line 1\nline 2\t탭")}) {
        wait(client_.setText(text));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        EXPECT_EQ(wait(client_.getText()), text);
        EXPECT_TRUE(wait(client_.hasStrings()));
    }
}

TEST_F(ClipboardPluginTest, TextPutThereByOthersIsRead) {
    QGuiApplication::clipboard()->setText(QStringLiteral("다른 프로그램"));
    EXPECT_EQ(wait(client_.getText()), QStringLiteral("다른 프로그램"));
}

TEST_F(ClipboardPluginTest, NoTextMeansNullAndNoStrings) {
    EXPECT_EQ(wait(client_.getText()), std::nullopt);
    EXPECT_FALSE(wait(client_.hasStrings()));

    // setMimeData takes ownership of this object, so the test must not delete it.
    auto* image = new QMimeData;
    image->setData("image/png", QByteArray("\x89PNG", 4));
    QGuiApplication::clipboard()->setMimeData(image);
    EXPECT_EQ(wait(client_.getText()), std::nullopt);
    EXPECT_FALSE(wait(client_.hasStrings()));

    // Setting a null text succeeds but leaves nothing that counts as a string.
    wait(client_.setText(QString()));
    EXPECT_FALSE(wait(client_.hasStrings()));
}

TEST_F(ClipboardPluginTest, OtherFormatsAndBadTextAreRefused) {
    const MethodChannel channel(channel_names::kClipboard, &messenger_);
    EXPECT_EQ(test::failureOf<PlatformException>(
                  channel.invokeMethod("getData", QVariantMap{{"format", "image/png"}}))
                  .code,
              error_codes::kUnsupportedFormat);
    EXPECT_EQ(
        test::failureOf<PlatformException>(channel.invokeMethod("setData", QVariantMap{{"text", 5}})).code,
        error_codes::kInvalidArgument);
}

}  // namespace
}  // namespace norv
