#include "platform/web/engine_sandbox.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDebug>
#include <QtGlobal>
#include <cerrno>

namespace norv::web {

namespace {

constexpr char kDisableVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Whether a child process can be started in a user namespace of its own, as the engine starts its page
// processes. A container or a system setting may forbid it even where the kernel has them.
bool canMakeUserNamespace() {
    // A bare clone: the child only ends, so nothing of the parent's threads or locks matters to it.
    const long child = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0) _exit(0);
    if (child < 0) return false;
    int status = 0;
    while (waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

QString sandboxObstacle(const SandboxFacts& facts) {
    if (!facts.disableVariable.isEmpty() || facts.chromiumFlags.contains("--no-sandbox")) return QString();
    if (facts.root) return QStringLiteral("the program runs as root");
    if (!facts.userNamespaces)
        return QStringLiteral("this system does not let the program make user namespaces");
    return QString();
}

SandboxFacts currentSandboxFacts() {
    SandboxFacts facts;
    facts.disableVariable = qgetenv(kDisableVariable);
    facts.chromiumFlags = qgetenv(kFlagsVariable);
    facts.root = geteuid() == 0;
    // Only asked when it matters: the probe starts a process.
    if (!facts.root && facts.disableVariable.isEmpty() && !facts.chromiumFlags.contains("--no-sandbox"))
        facts.userNamespaces = canMakeUserNamespace();
    return facts;
}

void runEngineWithoutSandboxWhereNeeded() {
    static const bool decided = [] {
        const QString obstacle = sandboxObstacle(currentSandboxFacts());
        if (!obstacle.isEmpty()) {
            qputenv(kDisableVariable, "1");
            qWarning().noquote() << QStringLiteral("Web views run without the engine's sandbox: ") + obstacle;
        }
        return true;
    }();
    Q_UNUSED(decided);
}

}  // namespace norv::web
