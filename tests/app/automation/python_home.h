#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace app::fixture {

// Writes `text` as an executable file.
inline void writeProgram(const QString& path, const QByteArray& text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The test program's home: a temporary HOME for the whole program (the shared environment is made in it
// once), and a PATH whose python3 is the machine's interpreter itself, not a launcher script in front of it.
class PythonHome {
public:
    static PythonHome& instance() {
        static PythonHome home;
        return home;
    }
    QString path() const { return home_.path(); }
    QString venv() const { return home_.path() + QStringLiteral("/.venvs/venv_shared_environment"); }
    QString binFolder() const { return bin_.path(); }

private:
    PythonHome() {
        qputenv("HOME", home_.path().toUtf8());
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python)) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QFile::link(python, bin_.filePath(QStringLiteral("python3")));
        qputenv("PATH", (bin_.path() + u':' + qEnvironmentVariable("PATH")).toUtf8());
    }
    QTemporaryDir home_;
    QTemporaryDir bin_;
};

// Sets HOME (and optionally puts a folder first on PATH) for one test, and restores both.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home, const QString& firstOnPath = {})
        : home_(qgetenv("HOME")), path_(qgetenv("PATH")) {
        qputenv("HOME", home.toUtf8());
        if (!firstOnPath.isEmpty()) qputenv("PATH", (firstOnPath + u':' + QString::fromUtf8(path_)).toUtf8());
    }
    ~ScopedHome() {
        qputenv("HOME", home_);
        qputenv("PATH", path_);
    }

private:
    QByteArray home_;
    QByteArray path_;
};

// Writes a wheel of one module `name` (its __init__ sets VALUE = 42) into `folder`, through the machine's
// interpreter's zipfile module.
inline bool writeWheel(const QString& folder, const QString& name) {
    const QString script = QStringLiteral(
        "import sys, zipfile, hashlib, base64\n"
        "folder, name = sys.argv[1], sys.argv[2]\n"
        "files = {name + '/__init__.py': b'VALUE = 42\\n',\n"
        "  name + '-1.0.dist-info/METADATA': ('Metadata-Version: 2.1\\nName: %s\\nVersion: 1.0\\n' % "
        "name).encode(),\n"
        "  name + '-1.0.dist-info/WHEEL': b'Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: "
        "true\\nTag: "
        "py3-none-any\\n'}\n"
        "record = ''\n"
        "for path, data in files.items():\n"
        "    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b'=').decode()\n"
        "    record += '%s,sha256=%s,%d\\n' % (path, digest, len(data))\n"
        "record += name + '-1.0.dist-info/RECORD,,\\n'\n"
        "files[name + '-1.0.dist-info/RECORD'] = record.encode()\n"
        "with zipfile.ZipFile('%s/%s-1.0-py3-none-any.whl' % (folder, name), 'w') as wheel:\n"
        "    for path, data in files.items():\n"
        "        wheel.writestr(path, data)\n");
    return QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script, folder, name}) == 0;
}

}  // namespace app::fixture
