-- The author of an anonymous post, comment or note comment is known to that author alone: the row keeps
-- creator_id null, and public.anonymous_authors, which each user reads only their own rows of, names the
-- author. A new anonymous row is moved apart as it is written (its creator_id must be null or the caller,
-- and the caller is recorded as its author); the anonymous rows already stored are moved apart here. The
-- author edits and deletes the row through the policies below, which read the author's own row.
-- A reply to an anonymous comment mentions its author through public.mention_anonymous_author, and the
-- replier does not read that mention back, so the replier never learns whom it reached.

create table if not exists public.anonymous_authors (
  id uuid not null default gen_random_uuid() primary key,
  author_id uuid not null references private.users (id) on delete cascade,
  board_id uuid references public.boards (id) on delete cascade,
  comment_id uuid references public.comments (id) on delete cascade,
  note_comment_id uuid references public.note_comments (id) on delete cascade,
  unique (board_id),
  unique (comment_id),
  unique (note_comment_id)
);
create index if not exists anonymous_authors_author_id_idx on public.anonymous_authors (author_id);

grant select, insert, update, delete on public.anonymous_authors to anon, authenticated, service_role;
alter table public.anonymous_authors enable row level security;
drop policy if exists anonymous_authors_select on public.anonymous_authors;
create policy anonymous_authors_select on public.anonymous_authors for select using (author_id = auth.uid());

alter table public.boards alter column creator_id drop not null;
alter table public.comments alter column creator_id drop not null;
alter table public.note_comments alter column creator_id drop not null;

-- Before the insert (and before its policy is checked): an anonymous row names no author.
create or replace function private.anonymous_author_take() returns trigger
language plpgsql
set search_path = pg_catalog, pg_temp
as $$
begin
  if new.is_anonymous then
    if new.creator_id is not null and new.creator_id is distinct from auth.uid() then
      raise exception 'new row violates row-level security policy for table "%"', tg_table_name
        using errcode = '42501';
    end if;
    new.creator_id := null;
  end if;
  return new;
end
$$;

-- After the insert: the caller is recorded as the anonymous row's author, in the column its argument names.
create or replace function private.anonymous_author_keep() returns trigger
language plpgsql security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  if new.is_anonymous and auth.uid() is not null then
    execute format('insert into public.anonymous_authors (author_id, %I) values ($1, $2)', tg_argv[0])
      using auth.uid(), new.id;
  end if;
  return null;
end
$$;
revoke all on function private.anonymous_author_keep() from public;

do $$
declare
  t text;
  k text;
begin
  for t, k in select * from (values ('boards', 'board_id'), ('comments', 'comment_id'),
                                    ('note_comments', 'note_comment_id')) v loop
    execute format('drop trigger if exists anonymous_author_take on public.%I', t);
    execute format('create trigger anonymous_author_take before insert on public.%I '
                   'for each row execute function private.anonymous_author_take()', t);
    execute format('drop trigger if exists anonymous_author_keep on public.%I', t);
    execute format('create trigger anonymous_author_keep after insert on public.%I '
                   'for each row execute function private.anonymous_author_keep(%L)', t, k);
    execute format('insert into public.anonymous_authors (author_id, %I) select creator_id, id from public.%I '
                   'where is_anonymous and creator_id is not null on conflict do nothing', k, t);
    execute format('update public.%I set creator_id = null where is_anonymous and creator_id is not null', t);
  end loop;
end
$$;

drop policy if exists boards_insert on public.boards;
create policy boards_insert on public.boards for insert
  with check ((creator_id = auth.uid() AND NOT is_anonymous) OR (is_anonymous AND creator_id IS NULL AND auth.uid() IS NOT NULL));
drop policy if exists boards_update on public.boards;
create policy boards_update on public.boards for update
  using ((creator_id = auth.uid() AND NOT is_anonymous) OR (is_anonymous AND creator_id IS NULL AND EXISTS (SELECT 1 FROM anonymous_authors a WHERE a.board_id = boards.id AND a.author_id = auth.uid())))
  with check ((creator_id = auth.uid() AND NOT is_anonymous) OR (is_anonymous AND creator_id IS NULL AND EXISTS (SELECT 1 FROM anonymous_authors a WHERE a.board_id = boards.id AND a.author_id = auth.uid())));
drop policy if exists boards_delete on public.boards;
create policy boards_delete on public.boards for delete
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM anonymous_authors a WHERE a.board_id = boards.id AND a.author_id = auth.uid()));

drop policy if exists comments_insert on public.comments;
create policy comments_insert on public.comments for insert
  with check ((creator_id = auth.uid() AND NOT is_anonymous) OR (is_anonymous AND creator_id IS NULL AND auth.uid() IS NOT NULL));
drop policy if exists comments_delete on public.comments;
create policy comments_delete on public.comments for delete
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM anonymous_authors a WHERE a.comment_id = comments.id AND a.author_id = auth.uid()));

drop policy if exists note_comments_insert on public.note_comments;
create policy note_comments_insert on public.note_comments for insert
  with check (((creator_id = auth.uid() AND NOT is_anonymous) OR (is_anonymous AND creator_id IS NULL AND auth.uid() IS NOT NULL)) AND EXISTS (SELECT 1 FROM notes n WHERE n.id = note_comments.note_id AND (n.creator_id = auth.uid() OR n.is_shared)));
drop policy if exists note_comments_delete on public.note_comments;
create policy note_comments_delete on public.note_comments for delete
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM anonymous_authors a WHERE a.note_comment_id = note_comments.id AND a.author_id = auth.uid()));

do $$
begin
  execute 'alter table public.anonymous_authors replica identity full';
  if not exists (select 1 from pg_publication_tables
                 where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'anonymous_authors') then
    execute 'alter publication supabase_realtime add table public.anonymous_authors';
  end if;
end
$$;

drop policy if exists mentions_select on public.mentions;
create policy mentions_select on public.mentions for select
  using (to_user_id = auth.uid() OR (from_user_id = auth.uid() AND NOT EXISTS (SELECT 1 FROM comments c WHERE c.id = mentions.comment_id AND c.is_anonymous) AND NOT EXISTS (SELECT 1 FROM note_comments n WHERE n.id = mentions.comment_id AND n.is_anonymous)));

-- The caller must read the anonymous comment (as the select policies of comments and note_comments say);
-- its author, unless that is the caller, gets the mention.
create or replace function public.mention_anonymous_author(comment_id_param uuid, board_id_param uuid,
                                                           content_param text) returns void
language plpgsql security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  caller uuid := auth.uid();
begin
  if caller is null then
    raise exception 'permission denied for function mention_anonymous_author' using errcode = '42501';
  end if;
  if not exists (select 1 from public.comments c where c.id = comment_id_param and c.is_anonymous)
     and not exists (select 1 from public.note_comments n
                     where n.id = comment_id_param and n.is_anonymous
                       and exists (select 1 from public.notes x
                                   where x.id = n.note_id and (x.creator_id = caller or x.is_shared))) then
    raise exception 'no anonymous comment %', comment_id_param using errcode = 'P0002';
  end if;
  insert into public.mentions (comment_id, from_user_id, to_user_id, board_id, content)
    select comment_id_param, caller, a.author_id, board_id_param, coalesce(content_param, '')
    from public.anonymous_authors a
    where (a.comment_id = comment_id_param or a.note_comment_id = comment_id_param) and a.author_id <> caller;
end
$$;
revoke all on function public.mention_anonymous_author(uuid, uuid, text) from public;
grant execute on function public.mention_anonymous_author(uuid, uuid, text) to anon, authenticated;
