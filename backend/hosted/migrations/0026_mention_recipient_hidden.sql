-- A mention made for a replier who may not learn whom it reached (the author of an anonymous comment) is
-- marked so on its row when it is made. Its sender never reads it back, whatever happens to the answered
-- comment afterwards: deleted by its author, gone with its post or note, or out of sight once the note is no
-- longer shared. Before, the sender was kept from it only while the comment was still there to read.

do $$
begin
  if not exists (select 1 from information_schema.columns
                 where table_schema = 'public' and table_name = 'mentions' and column_name = 'recipient_hidden') then
    alter table public.mentions add column recipient_hidden boolean not null default false;
    -- The mentions stored before: hidden unless they answered a comment that is still there with its author
    -- named. A mention whose comment is gone may have reached an anonymous author, so it is hidden too. The
    -- trigger that keeps clients to the read state would refuse this write.
    alter table public.mentions disable trigger limit_update_columns;
    update public.mentions m set recipient_hidden = true
      where not exists (select 1 from public.comments c where c.id = m.comment_id and not c.is_anonymous)
        and not exists (select 1 from public.note_comments n where n.id = m.comment_id and not n.is_anonymous);
    alter table public.mentions enable trigger limit_update_columns;
  end if;
end
$$;

drop policy if exists mentions_select on public.mentions;
create policy mentions_select on public.mentions for select
  using (to_user_id = auth.uid() OR (from_user_id = auth.uid() AND NOT recipient_hidden));

-- As before, with the mention marked.
create or replace function public.mention_anonymous_author(comment_id_param uuid, board_id_param uuid,
                                                           content_param text) returns void
language plpgsql security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  caller uuid := auth.uid();
begin
  if caller is null then
    raise exception 'permission denied for function mention_anonymous_author' using errcode = '42501';
  end if;
  if not exists (select 1 from public.comments c where c.id = comment_id_param and c.is_anonymous)
     and not exists (select 1 from public.note_comments n
                     where n.id = comment_id_param and n.is_anonymous
                       and exists (select 1 from public.notes x
                                   where x.id = n.note_id and (x.creator_id = caller or x.is_shared))) then
    raise exception 'no anonymous comment %', comment_id_param using errcode = 'P0002';
  end if;
  insert into public.mentions (comment_id, from_user_id, to_user_id, board_id, content, recipient_hidden)
    select comment_id_param, caller, a.author_id, board_id_param, coalesce(content_param, ''), true
    from public.anonymous_authors a
    where (a.comment_id = comment_id_param or a.note_comment_id = comment_id_param) and a.author_id <> caller;
end
$$;
revoke all on function public.mention_anonymous_author(uuid, uuid, text) from public;
grant execute on function public.mention_anonymous_author(uuid, uuid, text) to anon, authenticated;
