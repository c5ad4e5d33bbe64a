-- Buckets of backend/schema/storage/buckets.json and their rules as policies on storage.objects
-- (columns name and owner are the object's key and uploader).

insert into storage.buckets (id, name, public) values ('avatars', 'avatars', true)
  on conflict (id) do update set public = excluded.public;
insert into storage.buckets (id, name, public) values ('note-images', 'note-images', true)
  on conflict (id) do update set public = excluded.public;
insert into storage.buckets (id, name, public) values ('board_images', 'board_images', true)
  on conflict (id) do update set public = excluded.public;
insert into storage.buckets (id, name, public) values ('pdf-documents', 'pdf-documents', true)
  on conflict (id) do update set public = excluded.public;
insert into storage.buckets (id, name, public) values ('space_files', 'space_files', false)
  on conflict (id) do update set public = excluded.public;

drop policy if exists "avatars select" on storage.objects;
drop policy if exists "avatars insert" on storage.objects;
drop policy if exists "avatars update" on storage.objects;
drop policy if exists "avatars delete" on storage.objects;
create policy "avatars select" on storage.objects for select
  using (bucket_id = 'avatars' and (true));
create policy "avatars insert" on storage.objects for insert
  with check (bucket_id = 'avatars' and (auth.uid() IS NOT NULL AND name = 'avatar_' || auth.uid()));
create policy "avatars update" on storage.objects for update
  using (bucket_id = 'avatars' and (auth.uid() IS NOT NULL AND name = 'avatar_' || auth.uid()))
  with check (bucket_id = 'avatars' and (auth.uid() IS NOT NULL AND name = 'avatar_' || auth.uid()));
create policy "avatars delete" on storage.objects for delete
  using (bucket_id = 'avatars' and (auth.uid() IS NOT NULL AND name = 'avatar_' || auth.uid()));

drop policy if exists "note-images select" on storage.objects;
drop policy if exists "note-images insert" on storage.objects;
drop policy if exists "note-images update" on storage.objects;
drop policy if exists "note-images delete" on storage.objects;
create policy "note-images select" on storage.objects for select
  using (bucket_id = 'note-images' and (true));
create policy "note-images insert" on storage.objects for insert
  with check (bucket_id = 'note-images' and (name LIKE auth.uid() || '/%'));
create policy "note-images update" on storage.objects for update
  using (bucket_id = 'note-images' and (name LIKE auth.uid() || '/%'))
  with check (bucket_id = 'note-images' and (name LIKE auth.uid() || '/%'));
create policy "note-images delete" on storage.objects for delete
  using (bucket_id = 'note-images' and (name LIKE auth.uid() || '/%'));

drop policy if exists "board_images select" on storage.objects;
drop policy if exists "board_images insert" on storage.objects;
drop policy if exists "board_images update" on storage.objects;
drop policy if exists "board_images delete" on storage.objects;
create policy "board_images select" on storage.objects for select
  using (bucket_id = 'board_images' and (true));
create policy "board_images insert" on storage.objects for insert
  with check (bucket_id = 'board_images' and (auth.uid() IS NOT NULL));
create policy "board_images update" on storage.objects for update
  using (bucket_id = 'board_images' and (owner = auth.uid()))
  with check (bucket_id = 'board_images' and (owner = auth.uid()));
create policy "board_images delete" on storage.objects for delete
  using (bucket_id = 'board_images' and (owner = auth.uid()));

drop policy if exists "pdf-documents select" on storage.objects;
drop policy if exists "pdf-documents insert" on storage.objects;
drop policy if exists "pdf-documents update" on storage.objects;
drop policy if exists "pdf-documents delete" on storage.objects;
create policy "pdf-documents select" on storage.objects for select
  using (bucket_id = 'pdf-documents' and (true));
create policy "pdf-documents insert" on storage.objects for insert
  with check (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'));
create policy "pdf-documents update" on storage.objects for update
  using (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'))
  with check (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'));
create policy "pdf-documents delete" on storage.objects for delete
  using (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'));

drop policy if exists "space_files select" on storage.objects;
drop policy if exists "space_files insert" on storage.objects;
drop policy if exists "space_files update" on storage.objects;
drop policy if exists "space_files delete" on storage.objects;
create policy "space_files select" on storage.objects for select
  using (bucket_id = 'space_files' and (auth.uid() IS NOT NULL));
create policy "space_files insert" on storage.objects for insert
  with check (bucket_id = 'space_files' and (auth.uid() IS NOT NULL));
create policy "space_files update" on storage.objects for update
  using (bucket_id = 'space_files' and (owner = auth.uid()))
  with check (bucket_id = 'space_files' and (owner = auth.uid()));
create policy "space_files delete" on storage.objects for delete
  using (bucket_id = 'space_files' and (owner = auth.uid()));
