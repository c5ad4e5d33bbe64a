/*
 * Keeps one long-lived Python session in the shared virtual environment and runs code in it on
 * demand. execute() starts the session first when it is not ready: start() gets the environment
 * from VirtualEnvironmentManager, puts its interpreter, variables and folder into a SessionLaunch
 * and hands that to the wrapped session. A failed start is logged, not thrown, so execute() asks
 * isReady() again afterwards.
 */
#include "app/features/automation/services/global_python_session.h"

#include <QPointer>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/automation/services/virtual_environment.h"
#include "platform/python/python_scripts.h"

namespace app {

namespace {

norv::python::SessionOptions globalOptions() {
    norv::python::SessionOptions options;
    options.timeoutText = QStringLiteral("Global execution timeout");
    options.logName = QStringLiteral("Global Python");
    options.log = [](const QString& line) { printLine(line); };
    return options;
}

}  // namespace

GlobalPythonSession::GlobalPythonSession(QObject* parent) : QObject(parent), session_(globalOptions()) {
    // Passes the inner session's signal on, so listeners connect to this object and need not reach
    // into session_.
    connect(&session_, &norv::python::PythonSession::readyChanged, this, &GlobalPythonSession::readyChanged);
}

QCoro::Task<> GlobalPythonSession::start() {
    if (session_.isReady()) co_return;
    // The screen that holds this session can go while the environment is being made.
    const QPointer<GlobalPythonSession> self(this);
    norv::python::SessionLaunch launch;
    try {
        auto preparing = VirtualEnvironmentManager::instance().getVirtualEnvironment();
        const std::shared_ptr<VirtualEnvironment> environment = co_await preparing;
        // The guard is tested after each wait in this coroutine; once it is null, no member may be
        // touched.
        if (!self) co_return;
        auto resolving = environment->getPythonExecutablePath();
        launch.interpreter = co_await resolving;
        if (!self) co_return;
        launch.environment = environment->getEnvironment();
        launch.environmentFolder = environment->directory();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Failed to start global Python session: ") +
                  QString::fromUtf8(error.what()));
        // A normal return: the session stays not ready, which is what execute() tests for.
        co_return;
    }
    printLine(QStringLiteral("=== Global Python Session Environment Debug ==="));
    printLine(QStringLiteral("Global Python executable: ") + launch.interpreter);
    printLine(QStringLiteral("Global Virtual environment: ") + launch.environmentFolder);
    printLine(QStringLiteral("Global Current PATH: ") + launch.environment.value(QStringLiteral("PATH")));
    auto starting = session_.start(launch);
    const bool ready = co_await starting;
    if (!self) co_return;
    if (ready)
        printLine(QStringLiteral("Global Python session ready!"));
    else
        printLine(QStringLiteral("Failed to start global Python session: ") + session_.lastStartError());
}

QCoro::Task<norv::python::SessionResult> GlobalPythonSession::execute(QString code) {
    if (!session_.isReady()) {
        const QPointer<GlobalPythonSession> self(this);
        auto starting = start();
        co_await starting;
        // `self` comes first in the test, so session_ is not read through an object that went away
        // during the start.
        if (!self || !session_.isReady()) throw std::runtime_error("Failed to start global Python session");
    }
    // Code of 100 characters or fewer is logged whole; 250 characters give the first 100 and
    // "...".
    printLine(QStringLiteral("Code to execute: ") +
              (code.size() > 100 ? code.left(100) + QStringLiteral("...") : code));
    try {
        auto running = session_.execute(std::move(code));
        co_return co_await running;
    } catch (const std::exception& error) {
        // The failed start above is thrown outside this try, so it reaches the caller without this
        // prefix.
        throw std::runtime_error("Global execution error: " + std::string(error.what()));
    }
}

QCoro::Task<> GlobalPythonSession::clearVariables() {
    // Goes through execute(), so it starts a session that is not ready and can throw the same
    // errors.
    auto clearing = execute(norv::python::clearVariablesScript());
    co_await clearing;
}

QCoro::Task<> GlobalPythonSession::close() {
    auto closing = session_.close();
    co_await closing;
}

}  // namespace app
