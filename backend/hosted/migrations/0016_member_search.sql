-- Member search. A phone number is read by its owner only (as the other private columns of users),
-- and profiles are found through search_users rather than by reading every row: it matches the query
-- in the user name or e-mail as plain text (no pattern characters), leaves out the caller and gives at
-- most 50 rows of the columns a member list shows.

revoke select (phone_number) on private.users from anon, authenticated;

create or replace view public.users with (security_barrier) as
select
  u.id,
  u.email,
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

create or replace function private.users_write() returns trigger
language plpgsql
set search_path = pg_catalog, pg_temp
as $$
declare
  changed integer;
  sets text;
begin
  if tg_op = 'INSERT' then
    insert into private.users (id, email, user_name, real_name, phone_number, has_avatar, avatar_url, has_message_lock, message_lock_number, has_openai_key, openai_api_key, has_anthropic_key, anthropic_api_key, has_gemini_key, gemini_api_key, has_grok_key, grok_api_key, has_openrouter_key, openrouter_api_key, is_online, has_google_calendar_enabled, google_calendar_refresh_token, has_buy_me_a_coffee, buy_me_a_coffee_name)
    values (new.id, new.email, new.user_name, new.real_name, new.phone_number, new.has_avatar, new.avatar_url, new.has_message_lock, new.message_lock_number, new.has_openai_key, new.openai_api_key, new.has_anthropic_key, new.anthropic_api_key, new.has_gemini_key, new.gemini_api_key, new.has_grok_key, new.grok_api_key, new.has_openrouter_key, new.openrouter_api_key, new.is_online, new.has_google_calendar_enabled, new.google_calendar_refresh_token, new.has_buy_me_a_coffee, new.buy_me_a_coffee_name);
    return new;
  elsif tg_op = 'UPDATE' then
    -- Callers cannot read private values (nor may they: the columns are not granted for select),
    -- so a private column is only written when the write changes what the caller saw.
    sets := 'id = ($1).id, email = ($1).email, user_name = ($1).user_name, real_name = ($1).real_name, has_avatar = ($1).has_avatar, avatar_url = ($1).avatar_url, has_message_lock = ($1).has_message_lock, has_openai_key = ($1).has_openai_key, has_anthropic_key = ($1).has_anthropic_key, has_gemini_key = ($1).has_gemini_key, has_grok_key = ($1).has_grok_key, has_openrouter_key = ($1).has_openrouter_key, is_online = ($1).is_online, has_google_calendar_enabled = ($1).has_google_calendar_enabled, has_buy_me_a_coffee = ($1).has_buy_me_a_coffee, buy_me_a_coffee_name = ($1).buy_me_a_coffee_name';
    if new.phone_number is distinct from old.phone_number then
      sets := sets || ', phone_number = ($1).phone_number';
    end if;
    if new.message_lock_number is distinct from old.message_lock_number then
      sets := sets || ', message_lock_number = ($1).message_lock_number';
    end if;
    if new.openai_api_key is distinct from old.openai_api_key then
      sets := sets || ', openai_api_key = ($1).openai_api_key';
    end if;
    if new.anthropic_api_key is distinct from old.anthropic_api_key then
      sets := sets || ', anthropic_api_key = ($1).anthropic_api_key';
    end if;
    if new.gemini_api_key is distinct from old.gemini_api_key then
      sets := sets || ', gemini_api_key = ($1).gemini_api_key';
    end if;
    if new.grok_api_key is distinct from old.grok_api_key then
      sets := sets || ', grok_api_key = ($1).grok_api_key';
    end if;
    if new.openrouter_api_key is distinct from old.openrouter_api_key then
      sets := sets || ', openrouter_api_key = ($1).openrouter_api_key';
    end if;
    if new.google_calendar_refresh_token is distinct from old.google_calendar_refresh_token then
      sets := sets || ', google_calendar_refresh_token = ($1).google_calendar_refresh_token';
    end if;
    execute format('update private.users set %s where id = ($2).id', sets) using new, old;
    get diagnostics changed = row_count;
    if changed = 0 then
      return null;
    end if;
    return new;
  else
    delete from private.users u where u.id = old.id;
    get diagnostics changed = row_count;
    if changed = 0 then
      return null;
    end if;
    return old;
  end if;
end
$$;

create or replace function public.search_users(query_text text)
returns table (id uuid, user_name text, email text, has_avatar boolean, avatar_url text)
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select u.id, u.user_name, u.email, u.has_avatar, u.avatar_url
  from private.users u
  where auth.uid() is not null
    and coalesce(query_text, '') <> ''
    and u.id <> auth.uid()
    and (strpos(lower(u.user_name), lower(query_text)) > 0 or strpos(lower(u.email), lower(query_text)) > 0)
  order by u.user_name, u.id
  limit 50
$$;

revoke all on function public.search_users(text) from public;
grant execute on function public.search_users(text) to authenticated, service_role;
