-- spedit: delete_space_file, one stored source of a space (its chunks and its space_files row) in one
-- transaction, by the space's owner only. The storage object is the client's to remove afterwards.
create or replace function public.delete_space_file(space_id_param uuid, file_id_param text) returns void
language plpgsql security invoker set search_path = public
as $$
declare
  space_owner uuid;
begin
  select s.owner_id into space_owner from public.spaces s where s.id = space_id_param;
  if not found then
    raise exception 'space % not found', space_id_param using errcode = 'P0002';
  end if;
  if auth.uid() is null or space_owner <> auth.uid() then
    raise exception 'only the owner of a space can delete its files' using errcode = '42501';
  end if;
  delete from public.space_documents where space_id = space_id_param and file_id = file_id_param;
  delete from public.space_files where space_id = space_id_param and file_id = file_id_param;
end
$$;

grant execute on function public.delete_space_file(uuid, text) to anon, authenticated, service_role;
