-- notes.likes_count always equals the number of note_likes rows of the note. Likers may not write
-- other people's notes and cannot see every like, so the counting runs as the functions' owner.
-- The functions live in schema private, which the REST interface does not expose.

create or replace function private.notes_likes_count_keep() returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  -- Derived: whatever a writer sent is replaced by the count.
  new.likes_count := (select count(*) from public.note_likes l where l.note_id = new.id);
  return new;
end
$$;

drop trigger if exists notes_likes_count_keep on public.notes;
create trigger notes_likes_count_keep
  before insert or update on public.notes
  for each row execute function private.notes_likes_count_keep();

create or replace function private.note_likes_count_notes() returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  -- Touching the note lets the trigger above recount it, and tells note streams that it changed.
  if tg_op <> 'DELETE' then
    update public.notes set likes_count = 0 where id = new.note_id;
  end if;
  if tg_op <> 'INSERT' then
    update public.notes set likes_count = 0 where id = old.note_id;
  end if;
  return null;
end
$$;

drop trigger if exists note_likes_count_notes on public.note_likes;
create trigger note_likes_count_notes
  after insert or update or delete on public.note_likes
  for each row execute function private.note_likes_count_notes();
