/*
 * Checks how the shared Python environment is prepared, reused, filled and deleted, mostly with
 * real child processes, and how the text of a cell is judged. The first group goes through the one
 * VirtualEnvironmentManager, so the folder and the manager's state pass from test to test, and
 * SetUp prepares again what a test left deleted. The second group builds VirtualEnvironment
 * objects directly in a temporary home of its own. The last tests call plain functions on strings
 * and start nothing.
 */
#include "app/features/automation/services/virtual_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/features/automation/services/cell_run_rules.h"
#include "platform/python/process_registry.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using fixture::PythonHome;
using fixture::ScopedHome;
using norv::python::ChildLaunch;
using norv::python::ProcessRegistry;
using norv::python::runToCompletion;
using norv::test::wait;

// The shared environment of this program, prepared once in its temporary home.
class SharedEnvironment : public ::testing::Test {
protected:
    // Runs before each test, so one that ends with the folder deleted does not break its
    // successor. PythonHome is set up before the manager is asked, because the environment has to
    // land in that home.
    void SetUp() override {
        PythonHome::instance();
        environment = wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
    }

    std::shared_ptr<VirtualEnvironment> environment;
};

TEST_F(SharedEnvironment, LivesInTheHomeFolderAndSetsTheChildrensEnvironment) {
    EXPECT_EQ(environment->directory(), PythonHome::instance().venv());
    EXPECT_TRUE(QFileInfo::exists(environment->directory() + "/pyvenv.cfg"));
    // With the environment's bin folder first in PATH, a bare python3 or pip resolves there.
    // PYTHONNOUSERSITE keeps the user's own site-packages out, and PIP_REQUIRE_VIRTUALENV makes
    // pip refuse to work outside an environment.
    const QProcessEnvironment map = environment->getEnvironment();
    EXPECT_EQ(map.value("VIRTUAL_ENV"), PythonHome::instance().venv());
    EXPECT_TRUE(map.value("PATH").startsWith(PythonHome::instance().venv() + "/bin:"));
    EXPECT_EQ(map.value("PYTHONNOUSERSITE"), "1");
    EXPECT_EQ(map.value("PIP_REQUIRE_VIRTUALENV"), "1");
    EXPECT_EQ(wait(environment->getPythonExecutablePath()), PythonHome::instance().venv() + "/bin/python3");
    EXPECT_EQ(wait(VirtualEnvironmentManager::instance().getPythonPath()),
              PythonHome::instance().venv() + "/bin/python3");
    // The checks above compare strings; sys.prefix is the interpreter's own answer, and in a
    // virtual environment it is that folder and not the base installation.
    ChildLaunch launch;
    launch.program = wait(environment->getPythonExecutablePath());
    launch.arguments = {"-c", "import sys; print(sys.prefix)"};
    launch.environment = map;
    EXPECT_EQ(QString::fromUtf8(wait(runToCompletion(launch)).standardOutput).trimmed(),
              PythonHome::instance().venv());
}

TEST_F(SharedEnvironment, ConcurrentCallersWaitForOnePreparation) {
    // SetUp has left a ready environment, which would answer the three calls below without any
    // preparation, so it is deleted first.
    wait(VirtualEnvironmentManager::instance().cleanup());
    ASSERT_FALSE(QFileInfo::exists(PythonHome::instance().venv()));
    auto first = VirtualEnvironmentManager::instance().getVirtualEnvironment();
    auto second = VirtualEnvironmentManager::instance().getVirtualEnvironment();
    auto path = VirtualEnvironmentManager::instance().getPythonPath();
    const auto one = wait(first, 300000);
    // Compares shared pointers: both callers must hold the very same object, not two that name the
    // same folder.
    EXPECT_EQ(wait(second, 300000), one);
    EXPECT_EQ(wait(path, 300000), PythonHome::instance().venv() + "/bin/python3");
    EXPECT_TRUE(VirtualEnvironmentManager::instance().isPrepared());
}

TEST_F(SharedEnvironment, AnExistingEnvironmentIsReusedWithItsContents) {
    QFile marker(environment->directory() + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Building the environment anew would write pyvenv.cfg again, so an unchanged time shows
    // reuse.
    const QDateTime created = QFileInfo(environment->directory() + "/pyvenv.cfg").lastModified();
    // A second object knows nothing of the first, so create() has to recognise the environment
    // from what is on disk.
    VirtualEnvironment again;
    wait(again.create());
    EXPECT_TRUE(again.isReady());
    EXPECT_TRUE(marker.exists());
    EXPECT_EQ(QFileInfo(environment->directory() + "/pyvenv.cfg").lastModified(), created);
    marker.remove();
}

TEST_F(SharedEnvironment, CleanUpWaitsForTheLastChildAndANewPreparationCancelsIt) {
    ChildLaunch launch;
    launch.program = wait(environment->getPythonExecutablePath());
    // Sleeps far longer than the test takes, so the child ends through stop() and the test decides
    // when.
    launch.arguments = {"-c", "import time\ntime.sleep(600)"};
    launch.environment = environment->getEnvironment();
    launch.environmentFolder = environment->directory();
    auto child = ProcessRegistry::instance().start(launch);

    auto cancelled = VirtualEnvironmentManager::instance().cleanup();
    // The environment counts as unprepared as soon as cleanup is asked for, although the child
    // still runs.
    EXPECT_FALSE(VirtualEnvironmentManager::instance().isPrepared());
    const auto reused = wait(VirtualEnvironmentManager::instance().getVirtualEnvironment());
    child->stop();
    // The cancelled cleanup still completes, so its caller is not left waiting; it just leaves the
    // folder in place.
    wait(cancelled);
    EXPECT_TRUE(QFileInfo::exists(reused->directory() + "/pyvenv.cfg"))
        << "a new preparation cancels the deletion";

    child = ProcessRegistry::instance().start(launch);
    auto cleaning = VirtualEnvironmentManager::instance().cleanup();
    // Gives the cleanup a chance to run on too early. Without it, the checks below could hold
    // merely because no event had been handled yet.
    EXPECT_TRUE(norv::test::flushEvents());
    EXPECT_FALSE(cleaning.isReady());
    EXPECT_TRUE(QFileInfo::exists(reused->directory()));
    child->stop();
    wait(cleaning);
    EXPECT_FALSE(QFileInfo::exists(reused->directory()));
}

TEST_F(SharedEnvironment, InstallsAPackageFromALocalWheel) {
    QTemporaryDir wheels;
    ASSERT_TRUE(fixture::writeWheel(wheels.path(), "norvdemo"));
    // pip reads options from PIP_ variables too: no package index is asked, and wheels are looked
    // for in the temporary folder, so the install needs no network.
    qputenv("PIP_NO_INDEX", "1");
    qputenv("PIP_FIND_LINKS", wheels.path().toUtf8());
    // The map is made from the process environment at preparation.
    wait(VirtualEnvironmentManager::instance().cleanup());
    environment = wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);

    wait(VirtualEnvironmentManager::instance().installPackage("norvdemo"), 120000);
    ChildLaunch launch;
    launch.program = wait(environment->getPythonExecutablePath());
    // VALUE shows that the module from the wheel was imported, and the path that it was installed
    // below the environment's own folder.
    launch.arguments = {
        "-c", "import norvdemo, sys; print(norvdemo.VALUE, norvdemo.__file__.startswith(sys.prefix))"};
    launch.environment = environment->getEnvironment();
    EXPECT_EQ(wait(runToCompletion(launch)).standardOutput, "42 True\n");

    try {
        wait(VirtualEnvironmentManager::instance().installPackage("norvmissing"), 120000);
        FAIL() << "the install did not fail";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Failed to install norvmissing: "))
            << error.what();
    }
    try {
        // pip would read a word with leading dashes as an option, here one that names another
        // index. The message differs from that of a failed install, which tells a refused name
        // from one that pip could not find.
        wait(VirtualEnvironmentManager::instance().installPackage("--index-url=http://127.0.0.1:9/"));
        FAIL() << "an option was handed to pip";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Invalid pip command format");
    }
    // The variables belong to the whole test process and would reach environments prepared by
    // later tests.
    qunsetenv("PIP_NO_INDEX");
    qunsetenv("PIP_FIND_LINKS");
}

// Preparations in a home of their own, with the folder in a given state beforehand.
class OtherHome : public ::testing::Test {
protected:
    void SetUp() override { PythonHome::instance(); }
    QString venv() const { return home.path() + "/.venvs/venv_shared_environment"; }

    QTemporaryDir home;
};

TEST_F(OtherHome, AFailedCreationFailsWithItsErrorAndFallsBackToNothing) {
    QTemporaryDir bin;
    // A python3 that fails at once with a line on stderr; that line must come back behind the
    // error's prefix, without its line break.
    fixture::writeProgram(bin.filePath("python3"),
                          "#!/bin/sh\necho 'ensurepip is not available' >&2\nexit 1\n");
    ScopedHome scoped(home.path(), bin.path());
    VirtualEnvironment environment;
    try {
        wait(environment.create());
        FAIL() << "the creation did not fail";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Virtual environment creation failed: ensurepip is not available");
    }
    EXPECT_FALSE(environment.isReady());
    EXPECT_FALSE(QFileInfo::exists(venv()));
}

TEST_F(OtherHome, AFolderThatIsNotAnEnvironmentIsNeitherUsedNorDeleted) {
    // The folder exists but holds no pyvenv.cfg, so it may be somebody's data: create() must fail
    // instead of building into it, and cleanup() completes without deleting it.
    ASSERT_TRUE(QDir().mkpath(venv()));
    QFile own(venv() + "/notes.txt");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    ScopedHome scoped(home.path());
    VirtualEnvironment environment;
    EXPECT_THROW(wait(environment.create()), std::runtime_error);
    wait(environment.cleanup());
    EXPECT_TRUE(own.exists());
}

TEST_F(OtherHome, ASymbolicLinkInThePlaceOfTheFolderIsNotFollowed) {
    QTemporaryDir elsewhere;
    // The link's target has the file that marks an environment, so the refusal must come from the
    // link itself. The temporary QFile closes at the end of the statement and leaves an empty
    // file.
    QFile(elsewhere.filePath("pyvenv.cfg")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(home.path() + "/.venvs"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), venv()));
    ScopedHome scoped(home.path());
    VirtualEnvironment environment;
    EXPECT_THROW(wait(environment.create()), std::runtime_error);
    wait(environment.cleanup());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("pyvenv.cfg")));
    EXPECT_TRUE(QFileInfo(venv()).isSymLink());
}

TEST(ScenarioPipRules, OnlyAnInstallIsAPackageCommandAndItsWordsAreSplitAtWhiteSpace) {
    EXPECT_TRUE(isPipInstallCommand("  pip install requests"));
    EXPECT_TRUE(isPipInstallCommand("!pip install requests"));
    EXPECT_FALSE(isPipInstallCommand("pip list"));
    EXPECT_FALSE(isPipInstallCommand("pipeline = 1"));
    // A run of blanks or tabs is one break, giving pip, install, requests. Blanks at the start
    // pass isPipInstallCommand but yield no package here, so a command may count as an install and
    // still name nothing.
    EXPECT_EQ(extractPackageName("pip  install\trequests", PipWords::WhiteSpaceRuns), "requests");
    EXPECT_EQ(extractPackageName("  pip install requests", PipWords::WhiteSpaceRuns), std::nullopt);
    EXPECT_EQ(extractPackageName("pip install", PipWords::WhiteSpaceRuns), std::nullopt);
}

struct PipCase {
    const char* name;
    const char* code;
    bool pip;
    std::optional<QString> package;
};

class PipRules : public ::testing::TestWithParam<PipCase> {};

TEST_P(PipRules, TellPipCommandsAndTheirPackage) {
    EXPECT_EQ(isPipCommand(QString::fromUtf8(GetParam().code)), GetParam().pip);
    // Without PipWords::WhiteSpaceRuns the split is stricter: two blanks between pip and install
    // yield no package here, while the test above gets requests out of the same spacing.
    EXPECT_EQ(extractPackageName(QString::fromUtf8(GetParam().code)), GetParam().package);
}

// The word pip must stand by itself, so pipeline is no command. A word beginning with a dash is
// not taken as a package, and the package's name ends at the line break.
INSTANTIATE_TEST_SUITE_P(
    Cells, PipRules,
    ::testing::Values(PipCase{"install", "pip install requests", true, "requests"},
                      PipCase{"notebook form", "!pip install requests", true, "requests"},
                      PipCase{"no package", "pip install", true, std::nullopt},
                      PipCase{"leading blanks", "  pip install requests", true, std::nullopt},
                      PipCase{"an option instead of a package", "pip install -r req.txt", true, std::nullopt},
                      PipCase{"another pip command", "pip list x", true, std::nullopt},
                      PipCase{"a name beginning with pip", "pipeline = 1", false, std::nullopt},
                      PipCase{"code", "print('pip install x')", false, std::nullopt},
                      PipCase{"two blanks between words", "pip  install requests", true, std::nullopt},
                      PipCase{"a line after the package", "pip install requests\nprint(1)", true,
                              "requests"}),
    norv::test::CaseName());

struct ModeCase {
    const char* name;
    const char* code;
    bool graphical;
};

class ModeGuess : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeGuess, SendsGraphicalWorkToAProcessOfItsOwn) {
    EXPECT_EQ(isGraphicalWorkload(QString::fromUtf8(GetParam().code)), GetParam().graphical);
}

// One telling piece of text is enough: app.exec() and run_forever() count without any graphical
// import.
INSTANTIATE_TEST_SUITE_P(Cells, ModeGuess,
                         ::testing::Values(ModeCase{"tkinter", "import tkinter as tk", true},
                                           ModeCase{"upper case Qt", "from PyQt5 import QtWidgets", true},
                                           ModeCase{"application loop", "app.exec()", true},
                                           ModeCase{"event loop forever",
                                                    "asyncio.get_event_loop().run_forever()", true},
                                           ModeCase{"plain code", "x = 1\nprint(x)", false}),
                         norv::test::CaseName());

}  // namespace
}  // namespace app
