/*
 * Checks the text of the desktop entry for several program paths, then the installation of that
 * entry and its icon below a temporary data folder. The installer finds the folder through
 * XDG_DATA_HOME, so a test must redirect that variable before it calls the installer. The
 * installer answers with a text, which is empty on success and describes the problem otherwise.
 */
#include "host/desktop_entry.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace norv::host::test {
namespace {

// Points the user's data folder (XDG_DATA_HOME) at a temporary one while it lives.
class ScopedDataHome {
public:
    // The old value is read in the initializer list, before the body overwrites it. The
    // environment belongs to the whole process, so nested objects must end in reverse order to
    // restore it.
    explicit ScopedDataHome(const QString& folder) : previous_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either ends
    // up unset. The XDG rules treat the two alike.
    ~ScopedDataHome() {
        if (previous_.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previous_);
    }

private:
    QByteArray previous_;
};

// A file that can't be opened reads as empty text, so a missing entry fails the comparison with
// the expected text instead of stopping the test.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(DesktopEntry, ExecStartsTheProgramWithALinkArgument) {
    // A plain path stays bare and a space calls for quotes. In the third path, "%" is doubled
    // because a single one starts a field code, and "$" gets two backslashes in the file: one for
    // the quoting of Exec and one for the escaping of string values.
    const struct {
        QString program;
        QString exec;
    } cases[] = {
        {QStringLiteral("/opt/norvendale/Norvendale"), QStringLiteral("Exec=/opt/norvendale/Norvendale %u")},
        {QStringLiteral("/home/ann/My Apps/Norvendale"),
         QStringLiteral("Exec=\"/home/ann/My Apps/Norvendale\" %u")},
        {QStringLiteral("/home/ann/100%$/Norvendale"),
         QStringLiteral("Exec=\"/home/ann/100%%\\\\$/Norvendale\" %u")},
    };
    for (const auto& c : cases) {
        const QStringList lines = desktopEntryText(c.program).split(u'\n');
        EXPECT_TRUE(lines.contains(c.exec)) << lines.join(u'\n').toStdString();
    }
    const QStringList lines = desktopEntryText(QStringLiteral("/opt/n/Norvendale")).split(u'\n');
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const char* line : {"Type=Application", "Name=Norvendale", "Icon=norvendale", "Categories=Office;"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
}

TEST(DesktopEntry, IsWrittenWhenMissingOrOutdatedAndLeftAloneOtherwise) {
    QTemporaryDir dir;
    // Declared after the folder, so it is destroyed first and the variable no longer names the
    // folder when that is deleted.
    ScopedDataHome home(dir.path());
    const QString entry = dir.filePath(QStringLiteral("applications/norvendale.desktop"));
    const QString icon = dir.filePath(QStringLiteral("icons/hicolor/256x256/apps/norvendale.png"));
    const QString program = QStringLiteral("/opt/norvendale/Norvendale");

    EXPECT_EQ(installDesktopEntry(program), QString());
    EXPECT_EQ(readText(entry), desktopEntryText(program));
    // Both icon files are opened under ASSERT: if neither could be read, two empty results would
    // compare equal and hide a missing icon.
    QFile source(programIconFile());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile installed(icon);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), source.readAll());

    // Unchanged: not written again.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    // Dating the files three days back makes a rewrite visible even within the same second.
    // ReadWrite matters: WriteOnly would truncate the files, and the installer would then rightly
    // find them outdated.
    for (const QString& path : {entry, icon}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(installDesktopEntry(program), QString());
    EXPECT_EQ(QFileInfo(entry).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_EQ(QFileInfo(icon).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // The program moved: the entry follows it.
    const QString moved = QStringLiteral("/srv/apps/Norvendale");
    EXPECT_EQ(installDesktopEntry(moved), QString());
    EXPECT_EQ(readText(entry), desktopEntryText(moved));
}

TEST(DesktopEntry, AnUnwritableDataFolderIsReportedNotThrown) {
    QTemporaryDir dir;
    // A file where the folder of the entries would be.
    QFile blocker(dir.filePath(QStringLiteral("applications")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedDataHome home(dir.path());
    EXPECT_TRUE(
        installDesktopEntry(QStringLiteral("/opt/n/Norvendale")).startsWith(QStringLiteral("cannot write")));
}

}  // namespace
}  // namespace norv::host::test
