-- Row-level policies equal to the "rules" of backend/schema/*.json; an operation without a rule has
-- no policy and is denied. Policies apply to every role; auth.uid() is null for the anonymous key.

alter table private.users enable row level security;
drop policy if exists users_select on private.users;
drop policy if exists users_insert on private.users;
drop policy if exists users_update on private.users;
drop policy if exists users_delete on private.users;
create policy users_select on private.users for select
  using (true);
create policy users_insert on private.users for insert
  with check (id = auth.uid());
create policy users_update on private.users for update
  using (id = auth.uid())
  with check (id = auth.uid());
create policy users_delete on private.users for delete
  using (id = auth.uid());

alter table public.notes enable row level security;
drop policy if exists notes_select on public.notes;
drop policy if exists notes_insert on public.notes;
drop policy if exists notes_update on public.notes;
drop policy if exists notes_delete on public.notes;
create policy notes_select on public.notes for select
  using (creator_id = auth.uid() OR is_shared);
create policy notes_insert on public.notes for insert
  with check (creator_id = auth.uid());
create policy notes_update on public.notes for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy notes_delete on public.notes for delete
  using (creator_id = auth.uid());

alter table public.folders enable row level security;
drop policy if exists folders_select on public.folders;
drop policy if exists folders_insert on public.folders;
drop policy if exists folders_update on public.folders;
drop policy if exists folders_delete on public.folders;
create policy folders_select on public.folders for select
  using (creator_id = auth.uid());
create policy folders_insert on public.folders for insert
  with check (creator_id = auth.uid());
create policy folders_update on public.folders for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy folders_delete on public.folders for delete
  using (creator_id = auth.uid());

alter table public.note_forks enable row level security;
drop policy if exists note_forks_select on public.note_forks;
drop policy if exists note_forks_insert on public.note_forks;
drop policy if exists note_forks_update on public.note_forks;
drop policy if exists note_forks_delete on public.note_forks;
create policy note_forks_select on public.note_forks for select
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM notes n WHERE n.id = note_forks.original_note_id AND n.creator_id = auth.uid()));
create policy note_forks_insert on public.note_forks for insert
  with check (creator_id = auth.uid() AND EXISTS (SELECT 1 FROM notes n WHERE n.id = note_forks.original_note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy note_forks_delete on public.note_forks for delete
  using (creator_id = auth.uid());

alter table public.merge_requests enable row level security;
drop policy if exists merge_requests_select on public.merge_requests;
drop policy if exists merge_requests_insert on public.merge_requests;
drop policy if exists merge_requests_update on public.merge_requests;
drop policy if exists merge_requests_delete on public.merge_requests;
create policy merge_requests_select on public.merge_requests for select
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid()));
create policy merge_requests_insert on public.merge_requests for insert
  with check (creator_id = auth.uid() AND status = 'open' AND EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy merge_requests_update on public.merge_requests for update
  using (status IN ('open', 'merged', 'rejected') AND EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid()))
  with check (status IN ('open', 'merged', 'rejected') AND EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid()));
create policy merge_requests_delete on public.merge_requests for delete
  using (creator_id = auth.uid());

alter table public.note_likes enable row level security;
drop policy if exists note_likes_select on public.note_likes;
drop policy if exists note_likes_insert on public.note_likes;
drop policy if exists note_likes_update on public.note_likes;
drop policy if exists note_likes_delete on public.note_likes;
create policy note_likes_select on public.note_likes for select
  using (EXISTS (SELECT 1 FROM notes n WHERE n.id = note_likes.note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy note_likes_insert on public.note_likes for insert
  with check (user_id = auth.uid() AND EXISTS (SELECT 1 FROM notes n WHERE n.id = note_likes.note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy note_likes_delete on public.note_likes for delete
  using (user_id = auth.uid());

alter table public.note_relations enable row level security;
drop policy if exists note_relations_select on public.note_relations;
drop policy if exists note_relations_insert on public.note_relations;
drop policy if exists note_relations_update on public.note_relations;
drop policy if exists note_relations_delete on public.note_relations;
create policy note_relations_select on public.note_relations for select
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM notes n WHERE n.id = note_relations.source_note_id AND n.is_shared));
create policy note_relations_insert on public.note_relations for insert
  with check (creator_id = auth.uid());
create policy note_relations_update on public.note_relations for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy note_relations_delete on public.note_relations for delete
  using (creator_id = auth.uid());

alter table public.mentions enable row level security;
drop policy if exists mentions_select on public.mentions;
drop policy if exists mentions_insert on public.mentions;
drop policy if exists mentions_update on public.mentions;
drop policy if exists mentions_delete on public.mentions;
create policy mentions_select on public.mentions for select
  using (to_user_id = auth.uid() OR from_user_id = auth.uid());
create policy mentions_insert on public.mentions for insert
  with check (from_user_id = auth.uid());
create policy mentions_update on public.mentions for update
  using (to_user_id = auth.uid())
  with check (to_user_id = auth.uid());

alter table public.user_follows enable row level security;
drop policy if exists user_follows_select on public.user_follows;
drop policy if exists user_follows_insert on public.user_follows;
drop policy if exists user_follows_update on public.user_follows;
drop policy if exists user_follows_delete on public.user_follows;
create policy user_follows_select on public.user_follows for select
  using (auth.uid() IS NOT NULL);
create policy user_follows_insert on public.user_follows for insert
  with check (follower_id = auth.uid());
create policy user_follows_delete on public.user_follows for delete
  using (follower_id = auth.uid());
