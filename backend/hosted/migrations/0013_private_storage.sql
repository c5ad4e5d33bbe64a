-- The storage policies of pdf-documents and space_files as ../../schema/storage/buckets.json now declares
-- them (replacing those of 0005_storage.sql):
-- * pdf-documents: each user lists and reads through the API only their own folder; the public URL of an
--   object still serves it (the bucket stays public), but nobody else can find its name.
-- * space_files: an object under <storage_id>/ is read and listed by whoever may read that space, and
--   written by its owner and its members. The policies read public.spaces and public.space_members as the
--   caller, so their row policies decide who may read the space: that rule is said once, by the tables.
--   Objects are replaced or removed by the space's owner, or by the member who uploaded them.

drop policy if exists "pdf-documents select" on storage.objects;
create policy "pdf-documents select" on storage.objects for select
  using (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'));

drop policy if exists "space_files select" on storage.objects;
drop policy if exists "space_files insert" on storage.objects;
drop policy if exists "space_files update" on storage.objects;
drop policy if exists "space_files delete" on storage.objects;
create policy "space_files select" on storage.objects for select
  using (bucket_id = 'space_files' and (
    EXISTS (SELECT 1 FROM public.spaces s
            WHERE substr(objects.name, 1, length(s.storage_id) + 1) = s.storage_id || '/')));
create policy "space_files insert" on storage.objects for insert
  with check (bucket_id = 'space_files' and (
    EXISTS (SELECT 1 FROM public.spaces s
            WHERE substr(objects.name, 1, length(s.storage_id) + 1) = s.storage_id || '/'
              AND (s.owner_id = auth.uid()
                   OR EXISTS (SELECT 1 FROM public.space_members m
                              WHERE m.space_id = s.id AND m.user_id = auth.uid())))));
create policy "space_files update" on storage.objects for update
  using (bucket_id = 'space_files' and (
    EXISTS (SELECT 1 FROM public.spaces s
            WHERE substr(objects.name, 1, length(s.storage_id) + 1) = s.storage_id || '/'
              AND (s.owner_id = auth.uid()
                   OR (objects.owner = auth.uid()
                       AND EXISTS (SELECT 1 FROM public.space_members m
                                   WHERE m.space_id = s.id AND m.user_id = auth.uid()))))))
  with check (bucket_id = 'space_files' and (
    EXISTS (SELECT 1 FROM public.spaces s
            WHERE substr(objects.name, 1, length(s.storage_id) + 1) = s.storage_id || '/'
              AND (s.owner_id = auth.uid()
                   OR (objects.owner = auth.uid()
                       AND EXISTS (SELECT 1 FROM public.space_members m
                                   WHERE m.space_id = s.id AND m.user_id = auth.uid()))))));
create policy "space_files delete" on storage.objects for delete
  using (bucket_id = 'space_files' and (
    EXISTS (SELECT 1 FROM public.spaces s
            WHERE substr(objects.name, 1, length(s.storage_id) + 1) = s.storage_id || '/'
              AND (s.owner_id = auth.uid()
                   OR (objects.owner = auth.uid()
                       AND EXISTS (SELECT 1 FROM public.space_members m
                                   WHERE m.space_id = s.id AND m.user_id = auth.uid()))))));
