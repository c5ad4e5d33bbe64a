#pragma once

namespace norv::backend {

class EmbeddedTransport;

// The procedures of the spaces and PDF tables: `match_space_documents` and `match_pdf_documents` (exact
// cosine search over the chunks the caller may read, from vectors kept in memory) and
// `delete_space_complete` (a space with its members, files and chunks, by its owner only) and
// `delete_space_file` (one stored source's chunks and row together, by the space's owner only).
void registerVectorProcedures(EmbeddedTransport& transport);

}  // namespace norv::backend
