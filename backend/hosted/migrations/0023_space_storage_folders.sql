-- A space's files are the objects of its storage folder, so the folder must hold nothing when the space
-- is made: objects that a failed clean-up left behind would otherwise pass to whoever makes a new space
-- with the same storage_id. The folder is checked through private.storage_folder_is_empty, which sees
-- every object (the caller's own policies hide objects of folders without a space). A space's
-- storage_id does not change afterwards.

create or replace function private.storage_folder_is_empty(bucket text, folder text) returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select not exists (select 1 from storage.objects o
                     where o.bucket_id = bucket and substr(o.name, 1, length(folder) + 1) = folder || '/')
$$;
revoke all on function private.storage_folder_is_empty(text, text) from public;
grant execute on function private.storage_folder_is_empty(text, text) to anon, authenticated;

drop policy if exists spaces_insert on public.spaces;
create policy spaces_insert on public.spaces for insert
  with check (owner_id = auth.uid() AND visibility IN ('private', 'public', 'members_only')
              AND (storage_id IS NULL OR (storage_id NOT LIKE '%/%' AND storage_id NOT IN ('', '.', '..'))
                   AND private.storage_folder_is_empty('space_files', storage_id)));

drop trigger if exists limit_update_columns on public.spaces;
create trigger limit_update_columns before update on public.spaces
  for each row execute function private.limit_update_columns(
    'owner_id = auth.uid()', 'id,title,description,owner_id,visibility,category,created_at,updated_at');
