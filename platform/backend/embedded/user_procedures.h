#pragma once

namespace norv::backend {

class EmbeddedTransport;

// `search_users(query_text)`: the profiles other than the caller's whose user name or e-mail holds the
// query as a substring (any letter case, every character literal), at most 50, ordered by user name.
// Each row carries only `id`, `user_name`, `email`, `has_avatar` and `avatar_url`. Nobody signed in, or
// an empty query, finds nothing.
void registerUserProcedures(EmbeddedTransport& transport);

}  // namespace norv::backend
