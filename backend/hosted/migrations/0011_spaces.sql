-- Spaces, their members and their stored sources (spaces, space_members, space_files), as declared in
-- ../../schema/: tables, grants, row policies, list indexes, realtime publication, and the procedure
-- delete_space_complete. The chunks and their search (space_documents, pdf_vectors) are 0011.
--
-- The declared rules of spaces and space_members read each other's table. Row policies that did so
-- would recurse (each subquery applies the other table's policies), so the policies here ask
-- security-definer helpers, which read the rows without policies and say the same thing.

create table if not exists public.spaces (
  id uuid not null default gen_random_uuid() primary key,
  title text not null default '',
  description text,
  storage_id text unique,
  owner_id uuid not null references private.users (id) on delete cascade,
  visibility text not null default 'private',
  category text,
  created_at timestamptz not null default now(),
  updated_at timestamptz
);

create table if not exists public.space_members (
  id uuid not null default gen_random_uuid() primary key,
  space_id uuid not null references public.spaces (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  role text not null default 'member',
  created_at timestamptz not null default now(),
  unique (space_id, user_id)
);

create table if not exists public.space_files (
  file_id text not null primary key,
  space_id uuid not null references public.spaces (id) on delete cascade,
  file_name text not null default '',
  file_ext text,
  status text not null default 'pending',
  chunks_count integer not null default 0,
  title text,
  author text,
  url text,
  created_at timestamptz not null default now()
);

grant select, insert, update, delete on public.spaces, public.space_members, public.space_files
  to anon, authenticated, service_role;

-- Whether the signed-in user is a member of / owns / may read the space.
create or replace function public.space_has_member(p_space_id uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (select 1 from public.space_members m
                 where m.space_id = p_space_id and m.user_id = auth.uid())
$$;

create or replace function public.space_is_owned(p_space_id uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (select 1 from public.spaces s where s.id = p_space_id and s.owner_id = auth.uid())
$$;

create or replace function public.space_is_readable(p_space_id uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (select 1 from public.spaces s
                 where s.id = p_space_id
                   and (s.owner_id = auth.uid() or s.visibility = 'public'
                        or (s.visibility = 'members_only' and public.space_has_member(s.id))))
$$;

grant execute on function public.space_has_member(uuid), public.space_is_owned(uuid),
  public.space_is_readable(uuid) to anon, authenticated, service_role;

alter table public.spaces enable row level security;
drop policy if exists spaces_select on public.spaces;
drop policy if exists spaces_insert on public.spaces;
drop policy if exists spaces_update on public.spaces;
drop policy if exists spaces_delete on public.spaces;
create policy spaces_select on public.spaces for select
  using (owner_id = auth.uid() OR visibility = 'public'
         OR (visibility = 'members_only' AND public.space_has_member(id)));
create policy spaces_insert on public.spaces for insert
  with check (owner_id = auth.uid() AND visibility IN ('private', 'public', 'members_only')
              AND (storage_id IS NULL OR (storage_id NOT LIKE '%/%' AND storage_id NOT IN ('', '.', '..'))));
create policy spaces_update on public.spaces for update
  using (owner_id = auth.uid())
  with check (owner_id = auth.uid() AND visibility IN ('private', 'public', 'members_only')
              AND (storage_id IS NULL OR (storage_id NOT LIKE '%/%' AND storage_id NOT IN ('', '.', '..'))));
create policy spaces_delete on public.spaces for delete
  using (owner_id = auth.uid());

alter table public.space_members enable row level security;
drop policy if exists space_members_select on public.space_members;
drop policy if exists space_members_insert on public.space_members;
drop policy if exists space_members_update on public.space_members;
drop policy if exists space_members_delete on public.space_members;
create policy space_members_select on public.space_members for select
  using (user_id = auth.uid() OR public.space_is_readable(space_id));
create policy space_members_insert on public.space_members for insert
  with check (public.space_is_owned(space_id));
create policy space_members_update on public.space_members for update
  using (public.space_is_owned(space_id))
  with check (public.space_is_owned(space_id));
create policy space_members_delete on public.space_members for delete
  using (user_id = auth.uid() OR public.space_is_owned(space_id));

alter table public.space_files enable row level security;
drop policy if exists space_files_select on public.space_files;
drop policy if exists space_files_insert on public.space_files;
drop policy if exists space_files_update on public.space_files;
drop policy if exists space_files_delete on public.space_files;
create policy space_files_select on public.space_files for select
  using (public.space_is_readable(space_id));
create policy space_files_insert on public.space_files for insert
  with check (file_id NOT LIKE '%/%' AND file_id NOT IN ('', '.', '..') AND public.space_is_owned(space_id));
create policy space_files_update on public.space_files for update
  using (public.space_is_owned(space_id))
  with check (file_id NOT LIKE '%/%' AND file_id NOT IN ('', '.', '..') AND public.space_is_owned(space_id));
create policy space_files_delete on public.space_files for delete
  using (public.space_is_owned(space_id));

create index if not exists spaces_owner_id_idx on public.spaces (owner_id);
create index if not exists spaces_visibility_idx on public.spaces (visibility);
create index if not exists space_members_user_id_idx on public.space_members (user_id);
create index if not exists space_files_space_id_created_at_idx on public.space_files (space_id, created_at);

alter table public.spaces replica identity full;
alter table public.space_members replica identity full;
alter table public.space_files replica identity full;
do $$
declare
  t text;
begin
  for t in select unnest(array['spaces', 'space_members', 'space_files'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;

-- A space with everything in it, by its owner only: the caller is checked here, so that a call by
-- anyone else fails instead of quietly removing nothing. Members, files and chunks go with the space
-- through their keys. Storage objects are the client's to remove (the storage API owns them).
create or replace function public.delete_space_complete(space_id_param uuid) returns void
language plpgsql security invoker set search_path = public
as $$
declare
  space_owner uuid;
begin
  select s.owner_id into space_owner from public.spaces s where s.id = space_id_param;
  if not found then
    raise exception 'space % not found', space_id_param using errcode = 'P0002';
  end if;
  if auth.uid() is null or space_owner <> auth.uid() then
    raise exception 'only the owner of a space can delete it' using errcode = '42501';
  end if;
  delete from public.spaces where id = space_id_param;
end
$$;

grant execute on function public.delete_space_complete(uuid) to anon, authenticated, service_role;
