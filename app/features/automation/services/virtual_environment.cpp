/*
 * Prepares, uses and deletes the one virtual environment folder. The manager's prepare() makes a
 * VirtualEnvironment, whose create() reuses or builds the folder, sets up the variables for child
 * processes and checks the interpreter; after that the manager marks it prepared and hands it out.
 * Callers that arrive meanwhile wait on the same Operation. Clean-up withdraws the environment
 * first, waits until its children are gone, and deletes the folder unless generation_ shows that
 * it was asked for again.
 */
#include "app/features/automation/services/virtual_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

#include "app/common/console.h"
#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/python/process_registry.h"

namespace app {

namespace {

using norv::python::ChildLaunch;
using norv::python::CompletedRun;
using norv::python::runToCompletion;

QString environmentFlagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A child of the environment that leaves nothing behind but its output.
ChildLaunch environmentChild(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment, const QString& folder) {
    ChildLaunch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.environment = environment;
    // The same path is what the manager's cleanup() gives to waitUntilUnused(), so it must be the
    // environment's directory() as it stands.
    launch.environmentFolder = folder;
    return launch;
}

}  // namespace

// With HOME=/home/u this gives /home/u/.venvs/venv_shared_environment. name() reads no member, so
// it can be called while directory_ is still being built.
VirtualEnvironment::VirtualEnvironment()
    : directory_(qEnvironmentVariable("HOME") + QStringLiteral("/.venvs/venv_") + name()) {}

// isDir() and isFile() follow symbolic links, hence the separate link tests: a link to a real
// environment elsewhere is refused, and so is a plain folder without pyvenv.cfg.
bool VirtualEnvironment::isVirtualEnvironmentFolder(const QString& folder) {
    const QFileInfo info(folder);
    return !info.isSymLink() && info.isDir() &&
           !QFileInfo(folder + QStringLiteral("/pyvenv.cfg")).isSymLink() &&
           QFileInfo(folder + QStringLiteral("/pyvenv.cfg")).isFile();
}

QCoro::Task<bool> VirtualEnvironment::exists() const {
    // QFileInfo::exists() follows links and is false for a dangling one. The link test makes that
    // count as present too, so create() refuses the place instead of building there.
    const bool present = QFileInfo(directory_).exists() || QFileInfo(directory_).isSymLink();
    printLine(QStringLiteral("Virtual environment exists at ") + directory_ + QStringLiteral(": ") +
              environmentFlagText(present));
    co_return present;
}

// The first answer is kept for the life of the object, the fallback included, so a later change of
// PATH does not alter it.
QString VirtualEnvironment::detectPythonPath() {
    if (!detectedPython_.isEmpty()) return detectedPython_;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (found.isEmpty()) {
        detectedPython_ = QStringLiteral("/usr/bin/python3");
        printLine(QStringLiteral("Using default Python path: /usr/bin/python3"));
    } else {
        detectedPython_ = found;
        printLine(QStringLiteral("Found Python3 at: ") + found);
    }
    return detectedPython_;
}

QCoro::Task<> VirtualEnvironment::create() {
    try {
        auto checking = exists();
        if (co_await checking) {
            if (!isVirtualEnvironmentFolder(directory_))
                throw std::runtime_error(
                    (directory_ + QStringLiteral(" is not a virtual environment; it is left as it is"))
                        .toStdString());
            printLine(QStringLiteral("Using existing virtual environment"));
            // The variables and ready_ must be set before the check. Otherwise verifyEnvironment()
            // would get the interpreter from PATH and the plain process environment, and so look
            // at the wrong Python.
            setupEnvironmentVariables();
            ready_ = true;
            auto verifying = verifyEnvironment();
            co_await verifying;
            co_return;
        }
        printLine(QStringLiteral("Creating new virtual environment..."));
        const QString python = detectPythonPath();
        // --system-site-packages lets code in the environment also import what is installed for
        // the base interpreter.
        const QStringList arguments = {QStringLiteral("-m"), QStringLiteral("venv"),
                                       QStringLiteral("--system-site-packages"), directory_};
        printLine(QStringLiteral("Executing: ") + python + u' ' + arguments.join(u' '));
        // Makes the parent folder alone; the environment's own folder is left for venv to create.
        QDir().mkpath(QFileInfo(directory_).absolutePath());
        // Runs with the process environment, since the environment's own variables are not set up
        // until the folder exists.
        auto creating = runToCompletion(
            environmentChild(python, arguments, QProcessEnvironment::systemEnvironment(), directory_));
        const CompletedRun run = co_await creating;
        // A crashed run counts as failed whatever its exit code says.
        if (run.exitCode != 0 || run.crashed) {
            const QString standardError = QString::fromUtf8(run.standardError).trimmed();
            printLine(QStringLiteral("Virtual environment creation failed!"));
            printLine(QStringLiteral("stdout: ") + QString::fromUtf8(run.standardOutput));
            printLine(QStringLiteral("stderr: ") + standardError);
            // What the failed creation left is ours: the folder did not exist before.
            if (isVirtualEnvironmentFolder(directory_)) {
                auto removing = cleanup();
                co_await removing;
            }
            // With nothing on standard error and exit code 1, the text ends in "exit code 1", so
            // the message is not left without a cause.
            throw std::runtime_error(
                (QStringLiteral("Virtual environment creation failed: ") +
                 (standardError.isEmpty() ? QStringLiteral("exit code %1").arg(run.exitCode) : standardError))
                    .toStdString());
        }
        printLine(QStringLiteral("Virtual environment created successfully"));
        setupEnvironmentVariables();
        ready_ = true;
        auto verifying = verifyEnvironment();
        co_await verifying;
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Error in virtual environment creation: ") +
                  QString::fromUtf8(error.what()));
        // Passed on after logging, so that prepare() can drop this object and give the error to
        // its waiting callers.
        throw;
    }
}

void VirtualEnvironment::setupEnvironmentVariables() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = qEnvironmentVariable("PATH");
    environment.insert(QStringLiteral("VIRTUAL_ENV"), QFileInfo(directory_).absoluteFilePath());
    // The environment's bin folder goes first, so a child that looks up "python3" or "pip3" by
    // name finds these before the system's: /usr/bin becomes <directory>/bin:/usr/bin.
    environment.insert(QStringLiteral("PATH"), binPath() + u':' + path);
    environment.insert(QStringLiteral("PYTHONHOME"), QString());
    environment.insert(QStringLiteral("PYTHONPATH"), QString());
    // Keeps the user's own site-packages folder out of the import path.
    environment.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    // Makes pip refuse to install outside a virtual environment.
    environment.insert(QStringLiteral("PIP_REQUIRE_VIRTUALENV"), QStringLiteral("1"));
    // Keeps Python from writing .pyc files when it imports modules.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    environment_ = environment;
    printLine(QStringLiteral("Setting up environment variables:"));
    printLine(QStringLiteral("Virtual environment path: ") + directory_);
    printLine(QStringLiteral("Bin path: ") + binPath());
    printLine(QStringLiteral("Site packages: ") + directory_ + QStringLiteral("/lib/python3/site-packages"));
}

QProcessEnvironment VirtualEnvironment::getEnvironment() const {
    if (!environment_) {
        printLine(QStringLiteral("Environment: not prepared, using the process environment"));
        return QProcessEnvironment::systemEnvironment();
    }
    const QString path = environment_->value(QStringLiteral("PATH"));
    printLine(QStringLiteral("Environment: VIRTUAL_ENV=") +
              environment_->value(QStringLiteral("VIRTUAL_ENV")) + QStringLiteral(", PATH=") +
              (path.size() > 100 ? path.left(100) + QStringLiteral("...") : path));
    // Returned by value, so a caller can add variables for one child without changing what later
    // children get.
    return *environment_;
}

QCoro::Task<QString> VirtualEnvironment::getPythonExecutablePath() {
    if (ready_) co_return binPath() + QStringLiteral("/python3");
    co_return detectPythonPath();
}

QCoro::Task<QString> VirtualEnvironment::getPipPath() {
    if (ready_) co_return binPath() + QStringLiteral("/pip3");
    co_return QStringLiteral("pip3");
}

// Reports without deciding: missing files are logged as warnings, and an exception from the
// version run is caught here, so create() still succeeds.
QCoro::Task<> VirtualEnvironment::verifyEnvironment() {
    auto resolvingPython = getPythonExecutablePath();
    const QString python = co_await resolvingPython;
    auto resolvingPip = getPipPath();
    const QString pip = co_await resolvingPip;
    printLine(QStringLiteral("Verifying virtual environment..."));
    printLine(QStringLiteral("Python executable: ") + python);
    printLine(QStringLiteral("Pip executable: ") + pip);
    if (!QFileInfo::exists(python))
        printLine(QStringLiteral("Warning: Python executable not found at: ") + python);
    if (!QFileInfo::exists(pip)) printLine(QStringLiteral("Warning: Pip executable not found at: ") + pip);
    try {
        auto checking = runToCompletion(
            environmentChild(python, {QStringLiteral("--version")}, getEnvironment(), directory_));
        const CompletedRun run = co_await checking;
        printLine(QStringLiteral("Python version: ") + QString::fromUtf8(run.standardOutput).trimmed());
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Error checking Python version: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> VirtualEnvironment::cleanup() {
    // Nothing in the folder's place is a normal outcome; a dangling link goes on to the next test
    // and is left in place there.
    if (!QFileInfo(directory_).exists() && !QFileInfo(directory_).isSymLink()) co_return;
    if (!isVirtualEnvironmentFolder(directory_)) {
        printLine(QStringLiteral("Not a virtual environment, left in place: ") + directory_);
        co_return;
    }
    printLine(QStringLiteral("Cleaning up virtual environment: ") + directory_);
    const QString folder = directory_;
    // The tree is removed away from the calling thread, and the lambda has its own copy of the
    // path, so it does not reach back into this object.
    auto deleting = norv::runInBackground([folder] { return QDir(folder).removeRecursively(); });
    co_await deleting;
}

// Built on the first call and kept until the program exits, so all callers share one preparation
// state.
VirtualEnvironmentManager& VirtualEnvironmentManager::instance() {
    static VirtualEnvironmentManager manager;
    return manager;
}

QCoro::Task<std::shared_ptr<VirtualEnvironment>> VirtualEnvironmentManager::getVirtualEnvironment() {
    // Copies: the task's promise moves from whatever lvalue it is given.
    if (current_ && prepared_) co_return std::shared_ptr<VirtualEnvironment>(current_);
    // A clean-up still waiting for the environment's children is cancelled.
    ++generation_;
    // Declared outside the condition: it lives across the suspension.
    const std::shared_ptr<Operation> preparing = preparing_;
    if (preparing) {
        if (!preparing->finished) {
            auto prepared = norv::signalOnce(&preparing->signal, &VirtualEnvironmentSignal::done);
            co_await prepared;
        }
        // Waiting callers get the same exception as the one who began the preparation. prepare()
        // has let go of preparing_ by then, so a later call can try afresh.
        if (preparing->error) std::rethrow_exception(preparing->error);
        co_return std::shared_ptr<VirtualEnvironment>(preparing->environment);
    }
    auto preparation = prepare();
    co_return co_await preparation;
}

QCoro::Task<std::shared_ptr<VirtualEnvironment>> VirtualEnvironmentManager::prepare() {
    const auto operation = std::make_shared<Operation>();
    // Set before the first suspension, so a caller arriving during any of the waits below joins
    // this preparation instead of starting a second one on the same folder.
    preparing_ = operation;
    try {
        // A clean-up that has passed its generation check can no longer be cancelled, so its
        // deletion has to finish first. Otherwise exists() could find a folder that is about to
        // vanish. Whether the deletion failed is not asked: create() judges what is left.
        const std::shared_ptr<Operation> deleting = deleting_;
        if (deleting && !deleting->finished) {
            auto deleted = norv::signalOnce(&deleting->signal, &VirtualEnvironmentSignal::done);
            co_await deleted;
        }
        const auto environment = std::make_shared<VirtualEnvironment>();
        // Set while the environment is still unfinished, which is why other methods test prepared_
        // together with current_.
        current_ = environment;
        auto checking = environment->exists();
        const bool present = co_await checking;
        printLine(QStringLiteral("Virtual environment exists: ") + environmentFlagText(present));
        // The result of exists() is used just for these log lines; create() looks again and
        // decides for itself.
        printLine(present ? QStringLiteral("Using existing virtual environment, calling create() to setup...")
                          : QStringLiteral("Creating virtual environment..."));
        auto creating = environment->create();
        co_await creating;
        auto resolving = environment->getPythonExecutablePath();
        // create() has set ready_ by now, so this is the interpreter inside the environment and
        // not the one on PATH.
        pythonPath_ = co_await resolving;
        printLine(QStringLiteral("Final Python path from getVirtualEnvironment: ") + pythonPath_);
        printLine(QStringLiteral("Environment setup completed: true"));
        prepared_ = true;
        operation->environment = environment;
    } catch (...) {
        // Kept instead of thrown at once, so the steps below still run. Without them the waiting
        // callers would never be woken, and preparing_ would go on holding a failed operation.
        operation->error = std::current_exception();
        current_.reset();
    }
    operation->finished = true;
    // The manager lets go here, but the queued lambda below holds `operation` too, so the signal
    // object lives until done() is delivered.
    if (preparing_ == operation) preparing_.reset();
    // The other callers resume on the next turn of the event loop, not inside this one.
    QMetaObject::invokeMethod(
        &operation->signal, [operation] { emit operation->signal.done(); }, Qt::QueuedConnection);
    if (operation->error) std::rethrow_exception(operation->error);
    co_return std::shared_ptr<VirtualEnvironment>(operation->environment);
}

// cleanup() empties pythonPath_, so the next call prepares the environment again instead of naming
// an interpreter that may be deleted.
QCoro::Task<QString> VirtualEnvironmentManager::getPythonPath() {
    if (pythonPath_.isEmpty()) {
        auto preparing = getVirtualEnvironment();
        co_await preparing;
    }
    co_return QString(pythonPath_);
}

// The name is tested before any preparation, so "--upgrade" fails without creating an environment.
// From a pip cell the user then sees "Installation error: Invalid pip command format".
QCoro::Task<> VirtualEnvironmentManager::installPackage(QString packageName) {
    // A word that pip would read as an option is never handed to it.
    if (packageName.isEmpty() || packageName.startsWith(u'-'))
        throw std::runtime_error("Invalid pip command format");
    auto preparing = getVirtualEnvironment();
    // This local pointer keeps the object alive through the install even if cleanup() drops
    // current_ meanwhile.
    const std::shared_ptr<VirtualEnvironment> environment = co_await preparing;
    auto resolving = environment->getPipPath();
    const QString pip = co_await resolving;
    // The environment's own pip is run, so the package lands there; --no-cache-dir keeps pip from
    // storing downloads in its cache.
    auto installing = runToCompletion(
        environmentChild(pip, {QStringLiteral("install"), packageName, QStringLiteral("--no-cache-dir")},
                         environment->getEnvironment(), environment->directory()));
    const CompletedRun run = co_await installing;
    if (run.exitCode != 0 || run.crashed)
        throw std::runtime_error((QStringLiteral("Failed to install ") + packageName + QStringLiteral(": ") +
                                  QString::fromUtf8(run.standardError))
                                     .toStdString());
}

QCoro::Task<> VirtualEnvironmentManager::cleanup() {
    // While a preparation is still under way prepared_ is false, so clean-up leaves it alone.
    if (!current_ || !prepared_) co_return;
    // Withdrawn before the first wait: a call to getVirtualEnvironment() from here on finds
    // nothing prepared, and so moves generation_ on and prepares a new object.
    const std::shared_ptr<VirtualEnvironment> environment = std::exchange(current_, nullptr);
    pythonPath_.clear();
    prepared_ = false;
    // If generation_ was 4, `mine` is 5. A call to getVirtualEnvironment() during the wait makes
    // it 6, the two differ, and the folder stays.
    const quint64 mine = ++generation_;
    auto unused = norv::python::ProcessRegistry::instance().waitUntilUnused(environment->directory());
    co_await unused;
    if (generation_ != mine) {
        printLine(QStringLiteral("Virtual environment clean-up cancelled: it is in use again"));
        co_return;
    }
    const auto operation = std::make_shared<Operation>();
    // There is no suspension between the generation check and this line, so a preparation either
    // cancels the clean-up or finds the deletion here and waits for it.
    deleting_ = operation;
    try {
        auto deleting = environment->cleanup();
        co_await deleting;
    } catch (...) {
        // Held back until the waiting preparation has been told, then thrown to the caller of
        // cleanup().
        operation->error = std::current_exception();
    }
    operation->finished = true;
    if (deleting_ == operation) deleting_.reset();
    // Emitted directly, so a waiting prepare() may resume inside this call; finished and deleting_
    // must be settled before it.
    emit operation->signal.done();
    if (operation->error) std::rethrow_exception(operation->error);
}

}  // namespace app
