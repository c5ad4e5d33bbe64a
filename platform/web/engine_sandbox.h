#pragma once

#include <QByteArray>
#include <QString>

namespace norv::web {

// What decides whether the web engine's sandbox can run here.
struct SandboxFacts {
    // The program runs as root: the engine refuses to start its sandbox then, and ends the program.
    bool root = false;
    // The system lets this process make a user namespace, which the sandbox is built on; without one the
    // engine aborts the program on its first page.
    bool userNamespaces = true;
    // What the user set: QTWEBENGINE_DISABLE_SANDBOX and QTWEBENGINE_CHROMIUM_FLAGS.
    QByteArray disableVariable;
    QByteArray chromiumFlags;
};

// Why web views have to run without the engine's sandbox on a machine with `facts`; empty where the
// sandbox can run, or where the user has switched it off already.
QString sandboxObstacle(const SandboxFacts& facts);

// The facts of this process and machine.
SandboxFacts currentSandboxFacts();

// Called before the engine starts: where its sandbox cannot run, web views run without it (the console
// says so, once), instead of the engine ending the whole program.
void runEngineWithoutSandboxWhereNeeded();

}  // namespace norv::web
