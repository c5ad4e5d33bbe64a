/*
 * Opens real QFileDialogs through the FileSelector client and plays the user: finds the dialog
 * under the test window, types into its name field, then accepts or rejects it. A request travels
 * from the client over the Messenger to the plug-in, and its task stays pending until the dialog
 * closes, so each test starts the call, works the dialog and only then waits for the answer. A
 * cancelled dialog answers with an empty optional, not an error. The filter texts are tested
 * apart, through the static nameFilters, without a dialog.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/file_selector.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::wait;

class FileSelectorPluginTest : public ::testing::Test {
protected:
    // The plug-in gets a child widget, not the window itself, so that the tests can check that
    // dialogs attach to the top-level window. The picture must exist on disk because an open
    // dialog accepts only existing files.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window.resize(900, 700);
        view = new QWidget(&window);
        window.show();
        plugin = std::make_unique<FileSelectorPlugin>(&messenger, view);
        picture = dir.filePath(QStringLiteral("photo.png"));
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a png, the dialog does not care");
    }

    // The dialog the plug-in opened over the window, once it is shown.
    QFileDialog* openDialog() {
        // Searched for again on every poll, because the dialog may not exist yet right after the
        // call was sent.
        QFileDialog* found = nullptr;
        (void)test::waitUntil([&] {
            found =
                window.findChild<QFileDialog*>(QString::fromLatin1(FileSelectorPlugin::kDialogObjectName));
            return found && found->isVisible();
        });
        return found;
    }

    // Types the path into the dialog's file name field, as the user would.
    static void type(QFileDialog* dialog, const QString& path) {
        // The object name is the one Qt's own dialog gives its name field, so this works only with
        // the widget-based dialog and not with a native one. A failed assertion here leaves only
        // this helper; the calling test goes on.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(path);
    }
    static QString typed(QFileDialog* dialog) {
        // ASSERT macros need a function that returns void, so a missing field shows up as an empty
        // text instead.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return field ? field->text() : QString();
    }

    // Members are destroyed from the bottom up: the plug-in goes before the window and the
    // messenger it uses, and the folder goes last.
    QTemporaryDir dir;
    Messenger messenger;
    QWidget window;
    // Owned by window through Qt's parent link, so it is never deleted by hand.
    QWidget* view = nullptr;
    std::unique_ptr<FileSelectorPlugin> plugin;
    QString picture;
};

TEST_F(FileSelectorPluginTest, OpenFileShowsTheDialogAndAnswersWithTheChoice) {
    struct Case {
        const char* name;
        bool accept;
        std::optional<QString> expected;
    };
    // Built inside the test because picture gets its value only in SetUp.
    const Case cases[] = {
        {"accepted", true, picture},
        {"cancelled", false, std::nullopt},
    };
    FileSelector client(&messenger);
    FileTypeGroup images;
    images.label = QStringLiteral("Images");
    // One extension comes with a dot and one without; both must end up as plain patterns, "*.png
    // *.jpg", in the filter checked below.
    images.extensions = {QStringLiteral("png"), QStringLiteral(".jpg")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = client.openFile({images}, dir.path(), QStringLiteral("열기"));
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Not blocking: the test's own loop runs while the dialog is up, and the call is still waiting.
        EXPECT_FALSE(task.isReady());
        // A widget that is its own window() is a separate top-level window, while parentWidget()
        // still ties it to the test window. Window modality then blocks that window alone.
        EXPECT_EQ(dialog->window(), dialog);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Images (*.png *.jpg)")});
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("열기"));
        if (c.accept) {
            type(dialog, picture);
            // QFileDialog declares accept() protected, while in QDialog it is public. The cast
            // only opens the access: the call is virtual and still runs the file dialog's own
            // checks.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        const std::optional<QString> chosen = wait(std::move(task));
        EXPECT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen && c.expected) {
            // Compared in canonical form, since the temporary folder may be reached through a
            // symbolic link and then has two valid spellings.
            EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(*c.expected).canonicalFilePath());
        }
        // The closed dialog has to be gone before the next round. Otherwise openDialog could keep
        // finding the old, hidden one by the same object name and never see the new one.
        EXPECT_TRUE(test::waitUntil([&] { return !window.findChild<QFileDialog*>(); }));
    }
}

TEST_F(FileSelectorPluginTest, OpenFilesAnswersWithEveryChosenPath) {
    const QString second = dir.filePath(QStringLiteral("second.png"));
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another");
    // Closed explicitly so that the content is on disk before the dialog lists the folder.
    file.close();
    FileSelector client(&messenger);
    auto task = client.openFiles({}, dir.path());
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // Several files are written as quoted names with a space between them. They are relative, so
    // they resolve against the folder passed to openFiles.
    type(dialog, QStringLiteral("\"photo.png\" \"second.png\""));
    static_cast<QDialog*>(dialog)->accept();
    const std::optional<QStringList> chosen = wait(std::move(task));
    ASSERT_TRUE(chosen.has_value());
    QStringList names;
    for (const QString& path : *chosen) names.append(QFileInfo(path).fileName());
    // The order of the chosen paths is not part of what is tested, so the names are sorted before
    // the comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{"photo.png", "second.png"}));

    // Called without groups or a folder this time, which also covers the default arguments.
    auto cancelled = client.openFiles();
    QFileDialog* again = openDialog();
    ASSERT_NE(again, nullptr);
    again->reject();
    EXPECT_FALSE(wait(std::move(cancelled)).has_value());
}

TEST_F(FileSelectorPluginTest, GetSaveLocationSuggestsTheNameAndGivesThePath) {
    FileSelector client(&messenger);
    FileTypeGroup text;
    text.label = QStringLiteral("Text");
    text.extensions = {QStringLiteral("txt")};
    auto task = client.getSaveLocation(QStringLiteral("notes.txt"), {text}, dir.path());
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Text (*.txt)")});
    const QString target = dir.filePath(QStringLiteral("saved.txt"));
    // Read before type() overwrites the field, as this is the only moment the suggested name can
    // be seen.
    EXPECT_EQ(typed(dialog), QStringLiteral("notes.txt"));
    type(dialog, target);
    static_cast<QDialog*>(dialog)->accept();
    const std::optional<QString> chosen = wait(std::move(task));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), QStringLiteral("saved.txt"));
    // The folder and the name are checked separately because saved.txt does not exist: choosing a
    // location creates no file, and canonicalFilePath() of a missing file is empty.
    EXPECT_EQ(QDir(QFileInfo(*chosen).path()).canonicalPath(), QDir(dir.path()).canonicalPath());

    auto cancelled = client.getSaveLocation(QStringLiteral("x.txt"));
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(typed(dialog), QStringLiteral("x.txt"));
    dialog->reject();
    EXPECT_FALSE(wait(std::move(cancelled)).has_value());
}

// Each group is given as the map that would arrive over the channel, so a key can be left out
// entirely. The check is a function because not every expected filter can be written as one fixed
// text.
TEST_F(FileSelectorPluginTest, NameFiltersFollowTheGroups) {
    struct Case {
        const char* name;
        QVariantMap group;
        std::function<bool(const QString&)> check;
    };
    const Case cases[] = {
        {"extensions with or without a dot",
         QVariantMap{{"label", "Pictures"}, {"extensions", QVariantList{"png", ".gif"}}},
         [](const QString& f) { return f == QStringLiteral("Pictures (*.png *.gif)"); }},
        {"mime types add their patterns",
         QVariantMap{{"label", "PNG"}, {"mimeTypes", QVariantList{"image/png"}}},
         [](const QString& f) { return f == QStringLiteral("PNG (*.png)"); }},
        {"a wildcard mime type covers its family",
         QVariantMap{{"label", "Images"}, {"mimeTypes", QVariantList{"image/*"}}},
         [](const QString& f) {
             return f.startsWith(QStringLiteral("Images (")) && f.contains(QStringLiteral("*.jpg")) &&
                    f.contains(QStringLiteral("*.png"));
         }},
        {"no label: the patterns name the group", QVariantMap{{"extensions", QVariantList{"pdf"}}},
         [](const QString& f) { return f == QStringLiteral("*.pdf (*.pdf)"); }},
        {"nothing to match: every file", QVariantMap{{"label", "All"}},
         [](const QString& f) { return f == QStringLiteral("All (*)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList filters = FileSelectorPlugin::nameFilters(QVariantList{c.group});
        ASSERT_EQ(filters.size(), 1);
        EXPECT_TRUE(c.check(filters.first())) << filters.first().toStdString();
    }
}

TEST_F(FileSelectorPluginTest, BadCallsAreRefused) {
    const MethodChannel channel(QString::fromLatin1(channel_names::kFileSelector), &messenger);
    try {
        // A text stands where a list of groups is expected. The call itself returns a task; the
        // exception comes out of wait().
        wait(channel.invokeMethod(QStringLiteral("openFile"), QVariantMap{{"acceptedTypeGroups", "png"}}));
        ADD_FAILURE() << "accepted a text as type groups";
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code, QString::fromLatin1(error_codes::kInvalidArgument));
    }
    // The arguments are refused before a dialog is created, so the user never sees one.
    EXPECT_EQ(window.findChild<QFileDialog*>(), nullptr);
    // A method the plug-in does not handle is reported as missing, which differs from a known
    // method with bad arguments.
    EXPECT_THROW(wait(channel.invokeMethod(QStringLiteral("openDirectory"))), MissingPluginException);
}

TEST_F(FileSelectorPluginTest, AnOpenDialogIsCancelledWhenThePluginGoes) {
    FileSelector client(&messenger);
    auto task = client.openFile();
    // The dialog has to be up first, so that the plug-in is destroyed with a request really in
    // progress.
    ASSERT_NE(openDialog(), nullptr);
    plugin.reset();
    // The caller gets the same empty answer as after a user's cancel. Without it the task would
    // wait forever.
    EXPECT_FALSE(wait(std::move(task)).has_value());
    EXPECT_EQ(window.findChild<QFileDialog*>(), nullptr);
}

}  // namespace
}  // namespace norv
