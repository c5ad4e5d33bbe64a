-- Who reads and changes what, tightened where one user could see or change what belongs to another.
--
-- An e-mail address is read by signed-in users only. PDFs are private: their owner reads them through
-- the authenticated download. A chat room is read by its members, the users its last_read_at map
-- names. Where an update may change only some columns (a mention's read state for its recipient, a
-- project's title and completion for its collaborators, a merge request's decision for the note's
-- owner and its title and description for its requester while it is open), private.limit_update_columns
-- refuses a write that changes any other: its arguments are pairs of a condition on the row before the
-- write and the columns it lets change ('*': all), as the declarations' update_columns say. A merge
-- request names two forks of its note that its requester made. A template's use counts once per user.
-- The member search answers an anonymous caller with no rows, as its own condition says, rather than
-- with an error.

create or replace view public.users with (security_barrier) as
select
  u.id,
  case when auth.uid() is not null then u.email end as email,
  u.user_name,
  u.real_name,
  case when u.id = auth.uid() then u.phone_number end as phone_number,
  u.has_avatar,
  u.avatar_url,
  u.has_message_lock,
  case when u.id = auth.uid() then u.message_lock_number end as message_lock_number,
  u.has_openai_key,
  case when u.id = auth.uid() then u.openai_api_key end as openai_api_key,
  u.has_anthropic_key,
  case when u.id = auth.uid() then u.anthropic_api_key end as anthropic_api_key,
  u.has_gemini_key,
  case when u.id = auth.uid() then u.gemini_api_key end as gemini_api_key,
  u.has_grok_key,
  case when u.id = auth.uid() then u.grok_api_key end as grok_api_key,
  u.has_openrouter_key,
  case when u.id = auth.uid() then u.openrouter_api_key end as openrouter_api_key,
  u.is_online,
  u.has_google_calendar_enabled,
  case when u.id = auth.uid() then u.google_calendar_refresh_token end as google_calendar_refresh_token,
  u.has_buy_me_a_coffee,
  u.buy_me_a_coffee_name
from private.users u;

update storage.buckets set public = false where id = 'pdf-documents';

drop policy if exists chat_rooms_select on public.chat_rooms;
create policy chat_rooms_select on public.chat_rooms for select
  using (jsonb_exists(last_read_at, auth.uid()::text));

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

drop trigger if exists limit_update_columns on public.mentions;
create trigger limit_update_columns before update on public.mentions
  for each row execute function private.limit_update_columns('to_user_id = auth.uid()', 'is_read');

drop trigger if exists limit_update_columns on public.projects;
create trigger limit_update_columns before update on public.projects
  for each row execute function private.limit_update_columns(
    'creator_id = auth.uid()', '*',
    'auth.uid()::text = ANY (collaborators)', 'title,is_completed,completed_at');

drop trigger if exists limit_update_columns on public.merge_requests;
create trigger limit_update_columns before update on public.merge_requests
  for each row execute function private.limit_update_columns(
    'status = ''open'' AND EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid())', 'status',
    'status = ''open'' AND creator_id = auth.uid()', 'title,description');

-- The forks' own select policy reads merge_requests, so a policy of merge_requests that read note_forks
-- would recurse; the helper reads the fork directly and checks its creator itself.
create or replace function private.is_own_fork_of(fork uuid, note uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select exists (select 1 from public.note_forks f
                 where f.id = fork and f.creator_id = auth.uid() and f.original_note_id = note)
$$;
revoke all on function private.is_own_fork_of(uuid, uuid) from public;
grant execute on function private.is_own_fork_of(uuid, uuid) to anon, authenticated;

drop policy if exists merge_requests_insert on public.merge_requests;
create policy merge_requests_insert on public.merge_requests for insert
  with check (creator_id = auth.uid() AND status = 'open'
    AND EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND (n.creator_id = auth.uid() OR n.is_shared))
    AND private.is_own_fork_of(merge_requests.forked_note_id, merge_requests.original_note_id)
    AND private.is_own_fork_of(merge_requests.previous_version_note_id, merge_requests.original_note_id));
drop policy if exists merge_requests_update on public.merge_requests;
create policy merge_requests_update on public.merge_requests for update
  using (status IN ('open', 'merged', 'rejected') AND (EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid()) OR (creator_id = auth.uid() AND status = 'open')))
  with check (status IN ('open', 'merged', 'rejected') AND (EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND n.creator_id = auth.uid()) OR (creator_id = auth.uid() AND status = 'open')));

delete from public.automation_template_usage u
  using public.automation_template_usage k
  where k.template_id = u.template_id and k.user_id = u.user_id
    and (k.created_at, k.id) < (u.created_at, u.id);
do $$
begin
  if not exists (select 1 from pg_constraint where conname = 'automation_template_usage_template_id_user_id_key') then
    alter table public.automation_template_usage
      add constraint automation_template_usage_template_id_user_id_key unique (template_id, user_id);
  end if;
end
$$;

grant execute on function public.search_users(text) to anon;
