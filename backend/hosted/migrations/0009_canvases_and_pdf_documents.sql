-- Drawings (canvases) and the rows of stored PDF documents (pdf_documents), as declared in
-- ../../schema/canvases.json and ../../schema/pdf_documents.json: table, grants, row policies, list
-- index and realtime publication, in the manner of 0001, 0003, 0006 and 0008.

create table if not exists public.canvases (
  id uuid not null default gen_random_uuid() primary key,
  title text not null default '',
  content text not null default '',
  canvas_type text not null default 'excalidraw',
  created_at timestamptz not null default now(),
  updated_at timestamptz,
  folder_id uuid,
  creator_id uuid not null references private.users (id) on delete cascade,
  is_shared boolean not null default false
);

create table if not exists public.pdf_documents (
  id uuid not null default gen_random_uuid() primary key,
  file_name text not null default '',
  file_path text,
  storage_url text,
  user_id uuid not null references private.users (id) on delete cascade,
  folder_id uuid,
  created_at timestamptz not null default now(),
  status text not null default 'processing',
  chunks_count integer,
  updated_at timestamptz,
  error_message text
);

grant select, insert, update, delete on public.canvases, public.pdf_documents
  to anon, authenticated, service_role;

alter table public.canvases enable row level security;
drop policy if exists canvases_select on public.canvases;
drop policy if exists canvases_insert on public.canvases;
drop policy if exists canvases_update on public.canvases;
drop policy if exists canvases_delete on public.canvases;
create policy canvases_select on public.canvases for select
  using (creator_id = auth.uid() OR is_shared);
create policy canvases_insert on public.canvases for insert
  with check (creator_id = auth.uid());
create policy canvases_update on public.canvases for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy canvases_delete on public.canvases for delete
  using (creator_id = auth.uid());

alter table public.pdf_documents enable row level security;
drop policy if exists pdf_documents_select on public.pdf_documents;
drop policy if exists pdf_documents_insert on public.pdf_documents;
drop policy if exists pdf_documents_update on public.pdf_documents;
drop policy if exists pdf_documents_delete on public.pdf_documents;
create policy pdf_documents_select on public.pdf_documents for select
  using (user_id = auth.uid());
create policy pdf_documents_insert on public.pdf_documents for insert
  with check (user_id = auth.uid());
create policy pdf_documents_update on public.pdf_documents for update
  using (user_id = auth.uid())
  with check (user_id = auth.uid());
create policy pdf_documents_delete on public.pdf_documents for delete
  using (user_id = auth.uid());

create index if not exists canvases_creator_id_created_at_idx on public.canvases (creator_id, created_at);
create index if not exists pdf_documents_user_id_created_at_idx on public.pdf_documents (user_id, created_at);

alter table public.canvases replica identity full;
alter table public.pdf_documents replica identity full;
do $$
declare
  t text;
begin
  -- 0006 made the publication; only the tables not yet in it are added.
  for t in select unnest(array['canvases', 'pdf_documents'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;
