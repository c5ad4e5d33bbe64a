#pragma once

#include <sys/types.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include "platform/python/python_session.h"

namespace norv::python::fixture {

// The machine's interpreter itself (not a launcher script in front of it, which can take seconds to start).
inline QString systemPython() {
    if (QFile::exists(QStringLiteral("/usr/bin/python3"))) return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Session options for tests: a ready time-out that a loaded machine never reaches.
inline SessionOptions patientOptions() {
    SessionOptions options;
    options.readyTimeout = std::chrono::minutes(2);
    return options;
}

// A session launcher on the machine's interpreter (or on `program`, a stand-in that is not one).
inline SessionLaunch launcher(QString program = systemPython()) {
    return SessionLaunch{program, QProcessEnvironment::systemEnvironment(), {}};
}

// Whether `pid` names a process that still runs (a zombie waiting for its reaper does not).
inline bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace norv::python::fixture
