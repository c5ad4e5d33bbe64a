-- collab: comments on notes (note_comments) as declared in ../../schema/, and the fork copies of merged
-- requests readable by the readers of their shared note, like the requests themselves (0007).

-- A comment's replies go with it, at every depth; a note's comments go with the note.
create table if not exists public.note_comments (
  id uuid not null default gen_random_uuid() primary key,
  note_id uuid not null references public.notes (id) on delete cascade,
  creator_id uuid not null references private.users (id) on delete cascade,
  content text not null default '',
  created_at timestamptz not null default now(),
  parent_id uuid references public.note_comments (id) on delete cascade,
  is_anonymous boolean not null default false
);

grant select, insert, update, delete on public.note_comments to anon, authenticated, service_role;

-- Read where the note is read; written by its creator on a note they may read; deleted by its creator.
alter table public.note_comments enable row level security;
drop policy if exists note_comments_select on public.note_comments;
drop policy if exists note_comments_insert on public.note_comments;
drop policy if exists note_comments_delete on public.note_comments;
create policy note_comments_select on public.note_comments for select
  using (EXISTS (SELECT 1 FROM notes n WHERE n.id = note_comments.note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy note_comments_insert on public.note_comments for insert
  with check (creator_id = auth.uid() AND EXISTS (SELECT 1 FROM notes n WHERE n.id = note_comments.note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
create policy note_comments_delete on public.note_comments for delete using (creator_id = auth.uid());

create index if not exists note_comments_note_id_created_at_idx on public.note_comments (note_id, created_at);

drop policy if exists note_forks_select on public.note_forks;
create policy note_forks_select on public.note_forks for select
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM notes n WHERE n.id = note_forks.original_note_id AND (n.creator_id = auth.uid() OR (n.is_shared AND EXISTS (SELECT 1 FROM merge_requests r WHERE r.status = 'merged' AND (r.forked_note_id = note_forks.id OR r.previous_version_note_id = note_forks.id))))));

do $$
begin
  execute 'alter table public.note_comments replica identity full';
  if not exists (select 1 from pg_publication_tables
                 where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'note_comments') then
    execute 'alter publication supabase_realtime add table public.note_comments';
  end if;
end
$$;
