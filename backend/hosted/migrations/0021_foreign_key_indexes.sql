-- An index on every foreign key that a cascade or a policy follows, so that deleting a row finds the
-- rows that name it without reading the whole table: without one, deleting a post with many comments
-- or a deep reply chain takes time quadratic in its comments. mentions.comment_id is no foreign key,
-- but the app looks mentions up by the comment they answer.

create index if not exists automation_template_usage_user_id_idx on public.automation_template_usage (user_id);
create index if not exists comments_parent_id_idx on public.comments (parent_id);
create index if not exists custom_script_usage_user_id_idx on public.custom_script_usage (user_id);
create index if not exists like_comments_board_id_idx on public.like_comments (board_id);
create index if not exists llm_chat_messages_user_id_idx on public.llm_chat_messages (user_id);
create index if not exists mentions_from_user_id_idx on public.mentions (from_user_id);
create index if not exists mentions_comment_id_idx on public.mentions (comment_id);
create index if not exists merge_requests_previous_version_note_id_idx on public.merge_requests (previous_version_note_id);
create index if not exists merge_requests_forked_note_id_idx on public.merge_requests (forked_note_id);
create index if not exists note_comments_creator_id_idx on public.note_comments (creator_id);
create index if not exists note_comments_parent_id_idx on public.note_comments (parent_id);
create index if not exists note_forks_creator_id_idx on public.note_forks (creator_id);
create index if not exists note_forks_original_note_id_idx on public.note_forks (original_note_id);
create index if not exists note_likes_user_id_idx on public.note_likes (user_id);
