/*
 * Hands a procedure's calls to the engine: its raw connection, or a query run as the context's
 * user.
 */
#include "platform/backend/embedded/procedure_context.h"

#include "platform/backend/embedded/embedded_engine.h"

namespace norv::backend {

embedded::SqliteConnection& ProcedureContext::connection() {
    return engine_.connection();
}

Response ProcedureContext::execute(const Query& query) {
    return engine_.run(query, userId_);
}

}  // namespace norv::backend
