-- Tables of backend/schema/*.json. The users rows live in schema private, behind the view
-- public.users (0002), so that private columns read as null for everyone but the row's owner.

create schema if not exists private;

create table if not exists private.users (
  id uuid not null primary key,
  email text not null default '',
  user_name text not null unique,
  real_name text,
  phone_number text,
  has_avatar boolean not null default false,
  avatar_url text,
  has_message_lock boolean not null default false,
  message_lock_number bigint,
  has_openai_key boolean not null default false,
  openai_api_key text,
  has_anthropic_key boolean not null default false,
  anthropic_api_key text,
  has_gemini_key boolean not null default false,
  gemini_api_key text,
  has_grok_key boolean not null default false,
  grok_api_key text,
  has_openrouter_key boolean not null default false,
  openrouter_api_key text,
  is_online boolean not null default false,
  has_google_calendar_enabled boolean not null default false,
  google_calendar_refresh_token text,
  has_buy_me_a_coffee boolean not null default false,
  buy_me_a_coffee_name text
);

create table if not exists public.notes (
  id uuid not null default gen_random_uuid() primary key,
  title text not null default '',
  content jsonb not null default '[]'::jsonb,
  creator_id uuid not null references private.users (id) on delete cascade,
  folder_id uuid,
  is_shared boolean not null default false,
  can_fork boolean not null default false,
  likes_count bigint not null default 0,
  created_at timestamptz not null default now()
);

create table if not exists public.folders (
  id uuid not null default gen_random_uuid() primary key,
  creator_id uuid not null references private.users (id) on delete cascade,
  folder_name text not null default '',
  created_at timestamptz not null default now(),
  parent_id uuid
);

create table if not exists public.note_forks (
  id uuid not null default gen_random_uuid() primary key,
  title text not null default '',
  content jsonb not null default '[]'::jsonb,
  creator_id uuid not null references private.users (id) on delete cascade,
  original_note_id uuid references public.notes (id) on delete set null,
  folder_id uuid,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table if not exists public.merge_requests (
  id uuid not null default gen_random_uuid() primary key,
  original_note_id uuid references public.notes (id) on delete set null,
  previous_version_note_id uuid not null references public.note_forks (id) on delete cascade,
  forked_note_id uuid not null references public.note_forks (id) on delete cascade,
  title text not null default '',
  description text not null default '',
  creator_id uuid not null references private.users (id) on delete cascade,
  status text not null default 'open',
  created_at timestamptz not null default now()
);

create table if not exists public.note_likes (
  id uuid not null default gen_random_uuid() primary key,
  note_id uuid not null references public.notes (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (note_id, user_id)
);

create table if not exists public.note_relations (
  id uuid not null default gen_random_uuid() primary key,
  source_note_id uuid not null,
  target_note_id uuid not null,
  creator_id uuid not null references private.users (id) on delete cascade,
  created_at timestamptz not null default now()
);

create table if not exists public.mentions (
  id uuid not null default gen_random_uuid() primary key,
  comment_id uuid not null,
  from_user_id uuid not null references private.users (id) on delete cascade,
  to_user_id uuid not null references private.users (id) on delete cascade,
  board_id uuid not null,
  created_at timestamptz not null default now(),
  is_read boolean not null default false,
  is_anonymous boolean not null default false,
  anonymous_name text,
  content text not null default ''
);

create table if not exists public.user_follows (
  id uuid not null default gen_random_uuid() primary key,
  follower_id uuid not null references private.users (id) on delete cascade,
  following_id uuid not null,
  created_at timestamptz not null default now()
);

grant usage on schema public to anon, authenticated, service_role;
grant select, insert, update, delete on
  public.notes, public.folders, public.note_forks, public.merge_requests, public.note_likes,
  public.note_relations, public.mentions, public.user_follows
  to anon, authenticated, service_role;
