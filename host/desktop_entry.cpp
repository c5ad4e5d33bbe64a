/*
 * Builds the text of a menu entry for a program path and brings the user's copies of the entry and
 * icon up to date. In the Exec line the path is escaped twice, first as a command argument and
 * then as a string of the file. Installing compares contents before writing, so a repeated call
 * with nothing changed leaves both files alone.
 */
#include "host/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "app/common/assets.h"

namespace norv::host {

namespace {

// A value as the file stores it: backslashes and line breaks escaped.
QString stringValue(QString value) {
    // Backslashes go first: replaced later, the ones added for line breaks and tabs would be
    // doubled too.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    value.replace(u'\r', QStringLiteral("\\r"));
    return value;
}

// A path as one argument of an Exec key: quoted when it holds a character the key reserves, then escaped
// as any string value of the file.
QString execArgument(const QString& path) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = path;
    // A single % starts a field code in an Exec key, so a literal one is doubled.
    argument.replace(u'%', QStringLiteral("%%"));
    if (std::any_of(argument.begin(), argument.end(), [](QChar c) { return kReserved.contains(c); })) {
        QString quoted;
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
            quoted += c;
        }
        argument = u'"' + quoted + u'"';
    }
    // The backslashes added for quoting are escaped once more as file text: /opt/a$b becomes
    // "/opt/a\$b" and is stored as "/opt/a\\$b".
    return stringValue(argument);
}

}  // namespace

QString programIconFile() {
    return app::assetPath(QStringLiteral("icon/Norvendale_logo.png"));
}

QIcon programIcon() {
    return QIcon(programIconFile());
}

QString desktopEntryText(const QString& program) {
    // One arg call fills both places, so a %2 inside the path is not replaced in turn; %u is no
    // place marker and stays for the launcher to fill.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Norvendale\n"
               "Comment=Notes, AI assistant, automation and calendar\n"
               "Comment[ko]=노트, AI 어시스턴트, 자동화와 캘린더\n"
               "Icon=norvendale\n"
               "TryExec=%1\n"
               "Exec=%2 %u\n"
               "Terminal=false\n"
               "Categories=Office;\n"
               "StartupWMClass=Norvendale\n")
        .arg(stringValue(program), execArgument(program));
}

QString installDesktopEntry(const QString& program, const QString& iconFile) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QFile icon(iconFile);
    if (!icon.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the icon ") + iconFile;
    const struct {
        QString path;
        QByteArray content;
    } files[] = {
        {data + QStringLiteral("/icons/hicolor/256x256/apps/norvendale.png"), icon.readAll()},
        // The icon first: a menu that sees the entry finds its icon.
        {data + QStringLiteral("/applications/norvendale.desktop"), desktopEntryText(program).toUtf8()},
    };
    for (const auto& file : files) {
        QFile present(file.path);
        if (present.open(QIODevice::ReadOnly) && present.readAll() == file.content) continue;
        QDir().mkpath(QFileInfo(file.path).absolutePath());
        // The new content takes the file's place only at commit, so a failed write leaves the
        // previous file as it was.
        QSaveFile out(file.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size() ||
            !out.commit())
            return QStringLiteral("cannot write ") + file.path;
    }
    return {};
}

}  // namespace norv::host
