/*
 * Checks how chooseComposition picks between OpenGL and software drawing from the device nodes in
 * a folder and from environment variables. Its decision is written into those variables, which
 * makes the process environment the state shared by all these tests. The fixture therefore saves
 * and clears them before each test and restores them afterwards.
 */
#include "platform/web/web_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <optional>

namespace norv::web {
namespace {

const char* const kNames[] = {"QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"};

// Each case starts from an environment without the composition's variables and leaves the test
// program's as it found them.
class ChooseCompositionTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            // An optional keeps a variable that was unset apart from one set to an empty value, as
            // qgetenv returns an empty array for both.
            saved_.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qunsetenv(name);
        }
        ASSERT_TRUE(folder_.isValid());
    }
    void TearDown() override {
        // Entries were appended in the order of kNames, so one index serves both lists.
        for (qsizetype i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                qputenv(kNames[i], *saved_[i]);
            else
                qunsetenv(kNames[i]);
        }
    }

    // Fakes a device folder by creating an empty file for each node name and returns its path.
    // Files from earlier calls in the same test stay in place.
    QString devices(const QStringList& nodes) {
        for (const QString& node : nodes) {
            QFile file(folder_.filePath(node));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return folder_.path();
    }

    QTemporaryDir folder_;
    QList<std::optional<QByteArray>> saved_;
};

TEST_F(ChooseCompositionTest, WithoutAGraphicsDeviceWindowsComposeInSoftware) {
    for (const QString& folder : {devices({QStringLiteral("by-path")}), QStringLiteral("/no/such/folder")}) {
        // The previous round has set these two itself; left in place, they would look like the
        // user's choice in the next.
        qunsetenv("QT_XCB_GL_INTEGRATION");
        qunsetenv("QT_QUICK_BACKEND");
        chooseComposition(folder);
        EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "none") << qPrintable(folder);
        EXPECT_EQ(qgetenv("QT_QUICK_BACKEND"), "software") << qPrintable(folder);
        EXPECT_TRUE(composesInSoftware());
        // A web view joins any window without a switch of its composition.
        QWidget window;
        EXPECT_TRUE(isComposedForWebViews(&window));
        EXPECT_FALSE(isComposedForWebViews(nullptr));
    }
}

TEST_F(ChooseCompositionTest, AGraphicsDeviceKeepsOpenGL) {
    for (const QString& node : {QStringLiteral("renderD128"), QStringLiteral("card0")}) {
        // A new folder for each node, so that renderD128 and card0 must each be enough alone.
        QTemporaryDir folder;
        QFile file(folder.filePath(node));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        chooseComposition(folder.path());
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) << qPrintable(node);
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) << qPrintable(node);
        EXPECT_FALSE(composesInSoftware());
    }
}

TEST_F(ChooseCompositionTest, WhatTheUserSetWins) {
    // With no device here, software would be chosen if no variable were set. So the one variable
    // set below is what prevents it.
    const QString folder = devices({});
    for (const char* name : kNames) {
        // Clears what the previous round set, leaving exactly one variable for chooseComposition
        // to find.
        for (const char* other : kNames) qunsetenv(other);
        qputenv(name, "opengl");
        chooseComposition(folder);
        for (const char* other : kNames)
            if (other != name) {
                EXPECT_FALSE(qEnvironmentVariableIsSet(other)) << name << " kept " << other;
            }
        EXPECT_EQ(qgetenv(name), "opengl");
    }
}

}  // namespace
}  // namespace norv::web
