/*
 * Loads each embedded Python script on first use and returns the same cached text afterwards.
 */
#include "platform/python/python_scripts.h"

#include <QFile>

namespace norv::python {

namespace {

QString readScript(const QString& name) {
    QFile file(QStringLiteral(":/norv/python/") + name);
    // qFatal ends the program, so a missing resource never reaches Python as an empty script.
    if (!file.open(QIODevice::ReadOnly)) qFatal("the script resource %s is missing", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

}  // namespace

const QString& sessionBootstrapScript() {
    // Initialised once, even when threads race here; the returned reference holds until static
    // destruction.
    static const QString script = readScript(QStringLiteral("session_bootstrap.py"));
    return script;
}

const QString& clearVariablesScript() {
    static const QString script = readScript(QStringLiteral("clear_variables.py"));
    return script;
}

const QString& listVariablesScript() {
    static const QString script = readScript(QStringLiteral("list_variables.py"));
    return script;
}

}  // namespace norv::python
