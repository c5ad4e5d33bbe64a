-- The community board: posts (boards), their likes (like_boards), comments and their likes
-- (like_comments), as declared in ../../schema/; and the read columns of chat_rooms, which the app only
-- reads. Tables, grants, row policies, the like counter of posts, list indexes and the realtime
-- publication, in the manner of 0001, 0003, 0004, 0006 and 0008.

create table if not exists public.boards (
  id uuid not null default gen_random_uuid() primary key,
  title text not null default '',
  board_name text not null default '',
  content jsonb not null default '[]'::jsonb,
  creator_id uuid not null references private.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  like_count bigint not null default 0,
  is_anonymous boolean not null default false,
  anonymous_name text
);

create table if not exists public.like_boards (
  id uuid not null default gen_random_uuid() primary key,
  user_id uuid not null references private.users (id) on delete cascade,
  board_id uuid not null references public.boards (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (board_id, user_id)
);

-- A comment's replies go with it, at every depth.
create table if not exists public.comments (
  id uuid not null default gen_random_uuid() primary key,
  board_id uuid not null references public.boards (id) on delete cascade,
  creator_id uuid not null references private.users (id) on delete cascade,
  is_anonymous boolean not null default false,
  parent_id uuid references public.comments (id) on delete cascade,
  content text not null default '',
  created_at timestamptz not null default now(),
  anonymous_name text
);

create table if not exists public.like_comments (
  id uuid not null default gen_random_uuid() primary key,
  comment_id uuid not null references public.comments (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  board_id uuid not null references public.boards (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (comment_id, user_id)
);

create table if not exists public.chat_rooms (
  id uuid not null default gen_random_uuid() primary key,
  last_read_at jsonb not null default '{}'::jsonb,
  last_message_time timestamptz
);

grant select, insert, update, delete
  on public.boards, public.like_boards, public.comments, public.like_comments, public.chat_rooms
  to anon, authenticated, service_role;

-- Everyone signed in reads the board; rows are written and deleted by their creator, likes by their user.
-- Nobody writes comments or likes in place, and nobody writes chat_rooms through the interface.
alter table public.boards enable row level security;
drop policy if exists boards_select on public.boards;
drop policy if exists boards_insert on public.boards;
drop policy if exists boards_update on public.boards;
drop policy if exists boards_delete on public.boards;
create policy boards_select on public.boards for select using (auth.uid() IS NOT NULL);
create policy boards_insert on public.boards for insert with check (creator_id = auth.uid());
create policy boards_update on public.boards for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy boards_delete on public.boards for delete using (creator_id = auth.uid());

alter table public.like_boards enable row level security;
drop policy if exists like_boards_select on public.like_boards;
drop policy if exists like_boards_insert on public.like_boards;
drop policy if exists like_boards_delete on public.like_boards;
create policy like_boards_select on public.like_boards for select using (auth.uid() IS NOT NULL);
create policy like_boards_insert on public.like_boards for insert with check (user_id = auth.uid());
create policy like_boards_delete on public.like_boards for delete using (user_id = auth.uid());

alter table public.comments enable row level security;
drop policy if exists comments_select on public.comments;
drop policy if exists comments_insert on public.comments;
drop policy if exists comments_delete on public.comments;
create policy comments_select on public.comments for select using (auth.uid() IS NOT NULL);
create policy comments_insert on public.comments for insert with check (creator_id = auth.uid());
create policy comments_delete on public.comments for delete using (creator_id = auth.uid());

alter table public.like_comments enable row level security;
drop policy if exists like_comments_select on public.like_comments;
drop policy if exists like_comments_insert on public.like_comments;
drop policy if exists like_comments_delete on public.like_comments;
create policy like_comments_select on public.like_comments for select using (auth.uid() IS NOT NULL);
create policy like_comments_insert on public.like_comments for insert with check (user_id = auth.uid());
create policy like_comments_delete on public.like_comments for delete using (user_id = auth.uid());

alter table public.chat_rooms enable row level security;
drop policy if exists chat_rooms_select on public.chat_rooms;
create policy chat_rooms_select on public.chat_rooms for select using (auth.uid() IS NOT NULL);

-- boards.like_count always equals the number of like_boards rows of the post, as 0004 keeps
-- notes.likes_count: likers may not write other people's posts, so the counting runs as the owner.
create or replace function private.boards_like_count_keep() returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  -- Derived: whatever a writer sent is replaced by the count.
  new.like_count := (select count(*) from public.like_boards l where l.board_id = new.id);
  return new;
end
$$;

drop trigger if exists boards_like_count_keep on public.boards;
create trigger boards_like_count_keep
  before insert or update on public.boards
  for each row execute function private.boards_like_count_keep();

create or replace function private.like_boards_count_boards() returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  -- Touching the post lets the trigger above recount it, and tells post streams that it changed.
  if tg_op <> 'DELETE' then
    update public.boards set like_count = 0 where id = new.board_id;
  end if;
  if tg_op <> 'INSERT' then
    update public.boards set like_count = 0 where id = old.board_id;
  end if;
  return null;
end
$$;

drop trigger if exists like_boards_count_boards on public.like_boards;
create trigger like_boards_count_boards
  after insert or update or delete on public.like_boards
  for each row execute function private.like_boards_count_boards();

create index if not exists boards_created_at_idx on public.boards (created_at);
create index if not exists boards_like_count_idx on public.boards (like_count);
create index if not exists boards_creator_id_created_at_idx on public.boards (creator_id, created_at);
create index if not exists like_boards_user_id_idx on public.like_boards (user_id);
create index if not exists comments_board_id_created_at_idx on public.comments (board_id, created_at);
create index if not exists comments_creator_id_created_at_idx on public.comments (creator_id, created_at);
create index if not exists like_comments_user_id_idx on public.like_comments (user_id);

do $$
declare
  t text;
begin
  foreach t in array array['boards', 'like_boards', 'comments', 'like_comments', 'chat_rooms'] loop
    execute format('alter table public.%I replica identity full', t);
  end loop;
  -- 0006 made the publication; only the tables not yet in it are added.
  for t in select unnest(array['boards', 'like_boards', 'comments', 'like_comments', 'chat_rooms'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;
