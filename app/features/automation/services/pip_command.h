#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/features/automation/services/cell_run_rules.h"

namespace app {

// What a pip cell ends with: the installed package's message, or the error.
struct PipCommandOutcome {
    std::optional<QString> output;
    std::optional<QString> error;
};

// Installs the package of a "pip install <package>" cell into the shared environment: "Successfully
// installed <package>", or the error "Invalid pip command format" (no package word) or "Installation error: "
// and the failure. Never throws.
QCoro::Task<PipCommandOutcome> runPipCommand(QString code, PipWords words = PipWords::SingleSpaces);

}  // namespace app
