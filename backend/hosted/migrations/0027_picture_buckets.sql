-- The public buckets hold pictures: the storage service itself refuses an object of another content type or
-- of more than 64 MiB, whatever the uploading client checked, as backend/schema/storage/buckets.json says.

update storage.buckets
  set file_size_limit = 67108864,
      allowed_mime_types = array['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp', 'image/tiff',
                                 'image/heic', 'image/heif']
  where id in ('avatars', 'note-images', 'board_images');
