-- Every caller reads the rows of board_images objects (their pictures are public), owner column and all, so
-- the picture of an anonymous post named its author. Who uploaded a board picture is kept apart, in a table
-- no caller reads; the object itself names nobody, and its uploader alone replaces or removes it, as before.
-- Pictures of posts that show their author lose nothing by it.

create table if not exists private.board_image_uploaders (
  object_id uuid primary key references storage.objects (id) on delete cascade,
  uploader uuid not null
);
revoke all on private.board_image_uploaders from public, anon, authenticated;

insert into private.board_image_uploaders (object_id, uploader)
  select id, owner from storage.objects where bucket_id = 'board_images' and owner is not null
  on conflict (object_id) do nothing;
update storage.objects set owner = null where bucket_id = 'board_images' and owner is not null;
-- Newer storage services also write the uploader as text.
do $$
begin
  if exists (select 1 from information_schema.columns
             where table_schema = 'storage' and table_name = 'objects' and column_name = 'owner_id') then
    execute 'update storage.objects set owner_id = null where bucket_id = ''board_images'' and owner_id is not null';
  end if;
end
$$;

-- Before a board picture's row is stored: it names nobody.
create or replace function private.hide_board_image_owner() returns trigger
language plpgsql
set search_path = pg_catalog, pg_temp
as $$
begin
  new := jsonb_populate_record(new, '{"owner": null, "owner_id": null}'::jsonb);
  return new;
end
$$;

-- Once a new board picture passed its insert rule: the caller is its uploader. A replacement (an update,
-- also of an upsert) keeps the uploader, whom the update rule required to be the caller.
create or replace function private.keep_board_image_uploader() returns trigger
language plpgsql security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  if auth.uid() is not null then
    insert into private.board_image_uploaders (object_id, uploader) values (new.id, auth.uid())
      on conflict (object_id) do update set uploader = excluded.uploader;
  end if;
  return null;
end
$$;

create or replace function private.is_board_image_uploader(object uuid) returns boolean
language sql stable security definer
set search_path = pg_catalog, pg_temp
as $$
  select exists (select 1 from private.board_image_uploaders u
                 where u.object_id = object and u.uploader = auth.uid())
$$;
revoke all on function private.is_board_image_uploader(uuid) from public;
grant execute on function private.is_board_image_uploader(uuid) to anon, authenticated, service_role;

drop trigger if exists hide_board_image_owner on storage.objects;
create trigger hide_board_image_owner before insert or update on storage.objects
  for each row when (new.bucket_id = 'board_images')
  execute function private.hide_board_image_owner();

drop trigger if exists keep_board_image_uploader on storage.objects;
create trigger keep_board_image_uploader after insert on storage.objects
  for each row when (new.bucket_id = 'board_images')
  execute function private.keep_board_image_uploader();

drop policy if exists "board_images update" on storage.objects;
drop policy if exists "board_images delete" on storage.objects;
create policy "board_images update" on storage.objects for update
  using (bucket_id = 'board_images' and private.is_board_image_uploader(id))
  with check (bucket_id = 'board_images' and private.is_board_image_uploader(id));
create policy "board_images delete" on storage.objects for delete
  using (bucket_id = 'board_images' and private.is_board_image_uploader(id));
