#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace app {

// What a pip cell ends with: the installed package's message, or the error.
struct PipCommandOutcome {
    std::optional<QString> output;
    std::optional<QString> error;
};

// Installs the package of a "pip install <package>" cell into the shared environment: "Successfully
// installed <package>", or the error "Invalid pip command format" (no package word) or "Installation error: "
// and the failure. Never throws.
QCoro::Task<PipCommandOutcome> runPipCommand(QString code);

}  // namespace app
