-- Row changes of the streamed tables go out through the realtime publication. Deletes carry the
-- whole old row so that a stream filtered on any column hears about them. private.users is left
-- out: the realtime server reads tables directly and would bypass the view that hides private
-- columns; no stream reads users.

do $$
declare
  t text;
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
  foreach t in array array['notes', 'folders', 'note_forks', 'merge_requests', 'note_likes',
                           'note_relations', 'mentions', 'user_follows'] loop
    execute format('alter table public.%I replica identity full', t);
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = t) then
      execute format('alter publication supabase_realtime add table public.%I', t);
    end if;
  end loop;
end
$$;
