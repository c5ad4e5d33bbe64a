-- Indexes for the filters and orders of the app's list queries (the "indexes" of ../../schema/).

create index if not exists notes_creator_id_created_at_idx on public.notes (creator_id, created_at);
create index if not exists folders_creator_id_created_at_idx on public.folders (creator_id, created_at);
create index if not exists mentions_to_user_id_created_at_idx on public.mentions (to_user_id, created_at);
create index if not exists merge_requests_creator_id_created_at_idx on public.merge_requests (creator_id, created_at);
create index if not exists merge_requests_original_note_id_idx on public.merge_requests (original_note_id);
create index if not exists note_relations_creator_id_idx on public.note_relations (creator_id);
create index if not exists note_relations_source_note_id_idx on public.note_relations (source_note_id);
create index if not exists note_relations_target_note_id_idx on public.note_relations (target_note_id);
create index if not exists user_follows_follower_id_following_id_idx on public.user_follows (follower_id, following_id);
