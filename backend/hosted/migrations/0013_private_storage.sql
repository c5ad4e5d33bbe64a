-- The storage policies of the buckets that hold private files as ../../schema/storage/buckets.json now
-- declares them (replacing those of 0005_storage.sql):
-- * pdf-documents: each user lists and reads through the API only their own folder; the public URL of an
--   object still serves it (the bucket stays public), but nobody else can find its name.

drop policy if exists "pdf-documents select" on storage.objects;
create policy "pdf-documents select" on storage.objects for select
  using (bucket_id = 'pdf-documents' and (name LIKE auth.uid() || '/%'));
