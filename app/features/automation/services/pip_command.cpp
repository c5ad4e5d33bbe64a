/*
 * Turns the text of a pip cell into one install in the shared environment and gives the result as
 * a value, with either the output or the error set.
 */
#include "app/features/automation/services/pip_command.h"

#include <exception>

#include "app/features/automation/services/cell_run_rules.h"
#include "app/features/automation/services/virtual_environment.h"

namespace app {

QCoro::Task<PipCommandOutcome> runPipCommand(QString code, PipWords words) {
    const std::optional<QString> package = extractPackageName(code, words);
    if (!package) co_return PipCommandOutcome{std::nullopt, QStringLiteral("Invalid pip command format")};
    try {
        auto installing = VirtualEnvironmentManager::instance().installPackage(*package);
        // The install prepares the environment when needed, so a failed preparation also ends
        // under "Installation error: ".
        co_await installing;
    } catch (const std::exception& error) {
        co_return PipCommandOutcome{std::nullopt,
                                    QStringLiteral("Installation error: ") + QString::fromUtf8(error.what())};
    }
    co_return PipCommandOutcome{QStringLiteral("Successfully installed ") + *package, std::nullopt};
}

}  // namespace app
