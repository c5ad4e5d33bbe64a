-- Chunks of spaces and PDFs with their embeddings (space_documents, pdf_vectors), as declared in
-- ../../schema/, and their exact cosine search (match_space_documents, match_pdf_documents).
-- Needs the pgvector extension that hosted projects provide (in schema extensions).

create schema if not exists extensions;
create extension if not exists vector with schema extensions;

create table if not exists public.space_documents (
  id uuid not null default gen_random_uuid() primary key,
  space_id uuid not null references public.spaces (id) on delete cascade,
  file_id text,
  content text not null default '',
  embedding extensions.vector not null,
  metadata jsonb not null default '{}',
  created_at timestamptz not null default now()
);

create table if not exists public.pdf_vectors (
  id uuid not null default gen_random_uuid() primary key,
  pdf_id uuid not null references public.pdf_documents (id) on delete cascade,
  chunk_index integer not null default 0,
  content text not null default '',
  embedding extensions.vector not null,
  created_at timestamptz not null default now()
);

grant select, insert, update, delete on public.space_documents, public.pdf_vectors
  to anon, authenticated, service_role;

alter table public.space_documents enable row level security;
drop policy if exists space_documents_select on public.space_documents;
drop policy if exists space_documents_insert on public.space_documents;
drop policy if exists space_documents_update on public.space_documents;
drop policy if exists space_documents_delete on public.space_documents;
create policy space_documents_select on public.space_documents for select
  using (public.space_is_readable(space_id));
create policy space_documents_insert on public.space_documents for insert
  with check (public.space_is_owned(space_id));
create policy space_documents_update on public.space_documents for update
  using (public.space_is_owned(space_id))
  with check (public.space_is_owned(space_id));
create policy space_documents_delete on public.space_documents for delete
  using (public.space_is_owned(space_id));

alter table public.pdf_vectors enable row level security;
drop policy if exists pdf_vectors_select on public.pdf_vectors;
drop policy if exists pdf_vectors_insert on public.pdf_vectors;
drop policy if exists pdf_vectors_update on public.pdf_vectors;
drop policy if exists pdf_vectors_delete on public.pdf_vectors;
create policy pdf_vectors_select on public.pdf_vectors for select
  using (EXISTS (SELECT 1 FROM pdf_documents d WHERE d.id = pdf_vectors.pdf_id AND d.user_id = auth.uid()));
create policy pdf_vectors_insert on public.pdf_vectors for insert
  with check (EXISTS (SELECT 1 FROM pdf_documents d WHERE d.id = pdf_vectors.pdf_id AND d.user_id = auth.uid()));
create policy pdf_vectors_update on public.pdf_vectors for update
  using (EXISTS (SELECT 1 FROM pdf_documents d WHERE d.id = pdf_vectors.pdf_id AND d.user_id = auth.uid()))
  with check (EXISTS (SELECT 1 FROM pdf_documents d WHERE d.id = pdf_vectors.pdf_id AND d.user_id = auth.uid()));
create policy pdf_vectors_delete on public.pdf_vectors for delete
  using (EXISTS (SELECT 1 FROM pdf_documents d WHERE d.id = pdf_vectors.pdf_id AND d.user_id = auth.uid()));

create index if not exists space_documents_space_id_file_id_idx on public.space_documents (space_id, file_id);
create index if not exists space_documents_file_id_idx on public.space_documents (file_id);
create index if not exists pdf_vectors_pdf_id_chunk_index_idx on public.pdf_vectors (pdf_id, chunk_index);

alter table public.space_documents replica identity full;
alter table public.pdf_vectors replica identity full;
do $$
declare
  t text;
begin
  for t in select unnest(array['space_documents', 'pdf_vectors'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;

-- Exact search (no approximate index): every chunk the caller may read is scored, as the embedded
-- engine does. Similarity is 1 - cosine distance; a chunk or query without direction (zero vector)
-- has none and never matches. Ties go by id. Rows of another dimension count fail the call.
create or replace function public.match_space_documents(
  query_embedding extensions.vector,
  match_threshold double precision,
  match_count integer,
  space_ids uuid[] default null)
returns table (id uuid, space_id uuid, file_id text, content text, metadata jsonb,
               similarity double precision, space_title text)
language sql stable security invoker set search_path = public, extensions
as $$
  select d.id, d.space_id, d.file_id, d.content, d.metadata,
         1 - (d.embedding <=> query_embedding) as similarity, s.title as space_title
  from public.space_documents d
  join public.spaces s on s.id = d.space_id
  where (space_ids is null or d.space_id = any (space_ids))
    and (d.embedding <=> query_embedding) <> 'NaN'::double precision
    and 1 - (d.embedding <=> query_embedding) >= match_threshold
  order by d.embedding <=> query_embedding, d.id
  limit match_count
$$;

create or replace function public.match_pdf_documents(
  query_embedding extensions.vector,
  match_threshold double precision,
  match_count integer,
  pdf_id_filter uuid default null)
returns table (id uuid, pdf_id uuid, chunk_index integer, content text, similarity double precision)
language sql stable security invoker set search_path = public, extensions
as $$
  select v.id, v.pdf_id, v.chunk_index, v.content, 1 - (v.embedding <=> query_embedding) as similarity
  from public.pdf_vectors v
  where (pdf_id_filter is null or v.pdf_id = pdf_id_filter)
    and (v.embedding <=> query_embedding) <> 'NaN'::double precision
    and 1 - (v.embedding <=> query_embedding) >= match_threshold
  order by v.embedding <=> query_embedding, v.id
  limit match_count
$$;

grant execute on function public.match_space_documents(extensions.vector, double precision, integer, uuid[]),
  public.match_pdf_documents(extensions.vector, double precision, integer, uuid)
  to anon, authenticated, service_role;
