-- Objects stored before their bucket limited its types (0027) kept the type they were stored with, and the
-- service serves an object with its type: an HTML or SVG object in a picture bucket would open as a page.
-- They are typed as downloads, as the embedded server serves such objects.

update storage.objects o
  set metadata = jsonb_set(coalesce(o.metadata, '{}'::jsonb), '{mimetype}', '"application/octet-stream"')
  from storage.buckets b
  where b.id = o.bucket_id
    and b.allowed_mime_types is not null
    and o.metadata ->> 'mimetype' is distinct from 'application/octet-stream'
    and not (lower(btrim(split_part(coalesce(o.metadata ->> 'mimetype', ''), ';', 1)))
             = any (b.allowed_mime_types));
