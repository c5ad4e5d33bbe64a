-- The column limits are for callers: the database's own referential actions pass. Deleting a note sets the
-- original_note_id of its merge requests to null (on delete set null), an update that no caller may make
-- and that the limits refused, so a note with merge requests could not be deleted, nor its owner's account.
-- Such an update runs inside the referential trigger, one trigger deeper than a caller's update, and it
-- only empties columns.

create or replace function private.limit_update_columns() returns trigger
language plpgsql
set search_path = public, pg_catalog, pg_temp
as $$
declare
  changed text[];
  allowed text[] := '{}';
  holds boolean;
  i integer := 0;
begin
  select coalesce(array_agg(n.key), '{}') into changed
    from jsonb_each(to_jsonb(new)) n
    where n.value is distinct from to_jsonb(old) -> n.key;
  if changed = '{}' then
    return new;
  end if;
  if pg_trigger_depth() > 1 and not exists (
       select 1 from jsonb_each(to_jsonb(new)) n
       where n.key = any (changed) and n.value <> 'null'::jsonb) then
    return new;
  end if;
  while i + 1 < tg_nargs loop
    execute format('select %s from (select ($1).*) as %I', tg_argv[i], tg_table_name) into holds using old;
    if holds then
      if tg_argv[i + 1] = '*' then
        return new;
      end if;
      allowed := allowed || string_to_array(tg_argv[i + 1], ',');
    end if;
    i := i + 2;
  end loop;
  if not changed <@ allowed then
    raise exception 'new row violates row-level security policy for table "%"', tg_table_name
      using errcode = '42501';
  end if;
  return new;
end
$$;
