#pragma once

#include <QtGlobal>
#include <ctime>

namespace app {

// With TZ unset, the C library looks at /etc/localtime again on every local time conversion (a stat under a
// process-wide lock; about 15 µs each on a loaded machine), and reading a backend time converts up to three
// times: a list of thousands of rows spends most of its time there. Naming the file makes the library read
// it once; a change of the system's zone is then seen at the next start. Call it first thing in main,
// before any thread starts (it changes the environment).
inline void readLocalZoneFileOnce() {
    if (qEnvironmentVariableIsSet("TZ")) return;
    qputenv("TZ", ":/etc/localtime");
    ::tzset();
}

}  // namespace app
