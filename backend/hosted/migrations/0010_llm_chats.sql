-- Chat rooms (llm_chats) and their messages (llm_chat_messages), as declared in
-- ../../schema/llm_chats.json and ../../schema/llm_chat_messages.json: tables, grants, row policies,
-- list indexes and realtime publication, in the manner of 0009.
--
-- A room's messages go with it through the cascading key, inside the one delete statement, so a failed
-- delete never leaves a room whose messages are already gone.

create table if not exists public.llm_chats (
  id uuid not null default gen_random_uuid() primary key,
  user_id uuid not null references private.users (id) on delete cascade,
  title text not null default '',
  created_at timestamp without time zone not null,
  is_save boolean not null default false
);

create table if not exists public.llm_chat_messages (
  id uuid not null default gen_random_uuid() primary key,
  chat_id uuid not null references public.llm_chats (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  role text not null,
  content text not null default '',
  referenced_urls jsonb,
  search_result_urls jsonb,
  referenced_notes jsonb,
  created_at timestamptz not null default now()
);

grant select, insert, update, delete on public.llm_chats, public.llm_chat_messages
  to anon, authenticated, service_role;

alter table public.llm_chats enable row level security;
drop policy if exists llm_chats_select on public.llm_chats;
drop policy if exists llm_chats_insert on public.llm_chats;
drop policy if exists llm_chats_update on public.llm_chats;
drop policy if exists llm_chats_delete on public.llm_chats;
create policy llm_chats_select on public.llm_chats for select
  using (user_id = auth.uid());
create policy llm_chats_insert on public.llm_chats for insert
  with check (user_id = auth.uid());
create policy llm_chats_update on public.llm_chats for update
  using (user_id = auth.uid())
  with check (user_id = auth.uid());
create policy llm_chats_delete on public.llm_chats for delete
  using (user_id = auth.uid());

alter table public.llm_chat_messages enable row level security;
drop policy if exists llm_chat_messages_select on public.llm_chat_messages;
drop policy if exists llm_chat_messages_insert on public.llm_chat_messages;
drop policy if exists llm_chat_messages_update on public.llm_chat_messages;
drop policy if exists llm_chat_messages_delete on public.llm_chat_messages;
create policy llm_chat_messages_select on public.llm_chat_messages for select
  using (user_id = auth.uid());
create policy llm_chat_messages_insert on public.llm_chat_messages for insert
  with check (user_id = auth.uid() AND EXISTS (SELECT 1 FROM llm_chats c WHERE c.id = llm_chat_messages.chat_id AND c.user_id = auth.uid()));
create policy llm_chat_messages_update on public.llm_chat_messages for update
  using (user_id = auth.uid() AND EXISTS (SELECT 1 FROM llm_chats c WHERE c.id = llm_chat_messages.chat_id AND c.user_id = auth.uid()))
  with check (user_id = auth.uid() AND EXISTS (SELECT 1 FROM llm_chats c WHERE c.id = llm_chat_messages.chat_id AND c.user_id = auth.uid()));
create policy llm_chat_messages_delete on public.llm_chat_messages for delete
  using (user_id = auth.uid());

create index if not exists llm_chats_user_id_created_at_idx on public.llm_chats (user_id, created_at);
create index if not exists llm_chat_messages_chat_id_user_id_created_at_idx
  on public.llm_chat_messages (chat_id, user_id, created_at);

alter table public.llm_chats replica identity full;
alter table public.llm_chat_messages replica identity full;
do $$
declare
  t text;
begin
  for t in select unnest(array['llm_chats', 'llm_chat_messages'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;
