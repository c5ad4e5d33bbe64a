#pragma once

#include <QString>

namespace norv::python {

// The Python scripts the application runs, kept as resources of this library.
// The session's server side, passed with "-u -c".
const QString& sessionBootstrapScript();
// Deletes the user's names from the session's namespace; prints one line.
const QString& clearVariablesScript();
// Prints the user's variables as one JSON object.
const QString& listVariablesScript();

}  // namespace norv::python
