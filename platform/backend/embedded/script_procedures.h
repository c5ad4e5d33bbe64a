#pragma once

namespace norv::backend {

class EmbeddedTransport;

// The procedures of the script library: `update_custom_script` (a script's fields and cells replaced in
// the request's one transaction, by its owner only).
void registerScriptProcedures(EmbeddedTransport& transport);

}  // namespace norv::backend
