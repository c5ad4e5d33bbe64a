-- The script and template library, as declared in ../../schema/custom_scripts.json,
-- custom_script_cells.json, custom_script_likes.json, custom_script_usage.json,
-- automation_templates.json, automation_template_likes.json and automation_template_usage.json:
-- tables, grants, row policies, counters, list indexes, realtime publication and update_custom_script.
--
-- Cells, likes and usage rows go with their script or template through the cascading keys. The like and
-- use counts are the database's: a like or a use writes only its own row, and triggers recount.

create table if not exists public.custom_scripts (
  id uuid not null default gen_random_uuid() primary key,
  user_id uuid not null references private.users (id) on delete cascade,
  name text not null,
  description text,
  is_public boolean not null default false,
  share_level text not null default 'fork_edit',
  created_at timestamp without time zone not null,
  updated_at timestamp without time zone not null,
  likes_count bigint not null default 0,
  usage_count bigint not null default 0
);

create table if not exists public.custom_script_cells (
  id uuid not null default gen_random_uuid() primary key,
  script_id uuid not null references public.custom_scripts (id) on delete cascade,
  cell_order integer not null,
  code_content text not null default '',
  cell_type text not null default 'python',
  created_at timestamp without time zone not null,
  updated_at timestamp without time zone not null
);

create table if not exists public.custom_script_likes (
  id uuid not null default gen_random_uuid() primary key,
  script_id uuid not null references public.custom_scripts (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (script_id, user_id)
);

create table if not exists public.custom_script_usage (
  id uuid not null default gen_random_uuid() primary key,
  script_id uuid not null references public.custom_scripts (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  action_type text not null,
  created_at timestamptz not null default now()
);

create table if not exists public.automation_templates (
  id uuid not null default gen_random_uuid() primary key,
  name text not null,
  description text,
  template_version text not null default '1.0',
  created_by uuid not null references private.users (id) on delete cascade,
  is_public boolean not null default false,
  share_level text not null default 'private',
  template_data jsonb not null default '{}'::jsonb,
  likes_count bigint not null default 0,
  usage_count bigint not null default 0,
  created_at timestamp without time zone not null,
  updated_at timestamp without time zone not null
);

create table if not exists public.automation_template_likes (
  id uuid not null default gen_random_uuid() primary key,
  template_id uuid not null references public.automation_templates (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (template_id, user_id)
);

create table if not exists public.automation_template_usage (
  id uuid not null default gen_random_uuid() primary key,
  template_id uuid not null references public.automation_templates (id) on delete cascade,
  user_id uuid not null references private.users (id) on delete cascade,
  action_type text not null,
  created_at timestamptz not null default now()
);

grant select, insert, update, delete on public.custom_scripts, public.custom_script_cells,
  public.custom_script_likes, public.custom_script_usage, public.automation_templates,
  public.automation_template_likes, public.automation_template_usage
  to anon, authenticated, service_role;

-- Row policies, one per declared rule.
do $$
declare
  p record;
begin
  for p in select * from (values
    ('custom_scripts', 'select', 'user_id = auth.uid() OR is_public'),
    ('custom_scripts', 'insert', 'user_id = auth.uid()'),
    ('custom_scripts', 'update', 'user_id = auth.uid()'),
    ('custom_scripts', 'delete', 'user_id = auth.uid()'),
    ('custom_script_cells', 'select', 'EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_cells.script_id AND (s.user_id = auth.uid() OR s.is_public))'),
    ('custom_script_cells', 'insert', 'EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_cells.script_id AND s.user_id = auth.uid())'),
    ('custom_script_cells', 'update', 'EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_cells.script_id AND s.user_id = auth.uid())'),
    ('custom_script_cells', 'delete', 'EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_cells.script_id AND s.user_id = auth.uid())'),
    ('custom_script_likes', 'select', 'user_id = auth.uid()'),
    ('custom_script_likes', 'insert', 'user_id = auth.uid() AND EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_likes.script_id AND (s.user_id = auth.uid() OR s.is_public))'),
    ('custom_script_likes', 'delete', 'user_id = auth.uid()'),
    ('custom_script_usage', 'select', 'user_id = auth.uid()'),
    ('custom_script_usage', 'insert', 'user_id = auth.uid() AND EXISTS (SELECT 1 FROM custom_scripts s WHERE s.id = custom_script_usage.script_id AND (s.user_id = auth.uid() OR s.is_public))'),
    ('automation_templates', 'select', 'created_by = auth.uid() OR is_public'),
    ('automation_templates', 'insert', 'created_by = auth.uid()'),
    ('automation_templates', 'update', 'created_by = auth.uid()'),
    ('automation_templates', 'delete', 'created_by = auth.uid()'),
    ('automation_template_likes', 'select', 'user_id = auth.uid()'),
    ('automation_template_likes', 'insert', 'user_id = auth.uid() AND EXISTS (SELECT 1 FROM automation_templates t WHERE t.id = automation_template_likes.template_id AND (t.created_by = auth.uid() OR t.is_public))'),
    ('automation_template_likes', 'delete', 'user_id = auth.uid()'),
    ('automation_template_usage', 'select', 'user_id = auth.uid()'),
    ('automation_template_usage', 'insert', 'user_id = auth.uid() AND EXISTS (SELECT 1 FROM automation_templates t WHERE t.id = automation_template_usage.template_id AND (t.created_by = auth.uid() OR t.is_public))')
  ) as rules(tab, op, expr) loop
    execute format('alter table public.%I enable row level security', p.tab);
    execute format('drop policy if exists %I on public.%I', p.tab || '_' || p.op, p.tab);
    if p.op = 'select' then
      execute format('create policy %I on public.%I for select using (%s)', p.tab || '_' || p.op, p.tab, p.expr);
    elsif p.op = 'insert' then
      execute format('create policy %I on public.%I for insert with check (%s)', p.tab || '_' || p.op, p.tab, p.expr);
    elsif p.op = 'update' then
      execute format('create policy %I on public.%I for update using (%s) with check (%s)',
                     p.tab || '_' || p.op, p.tab, p.expr, p.expr);
    else
      execute format('create policy %I on public.%I for delete using (%s)', p.tab || '_' || p.op, p.tab, p.expr);
    end if;
  end loop;
end
$$;

-- Counters: the parent's count column always equals the number of its child rows. The counting runs as
-- the functions' owner (a liker may not write another user's script and sees only their own likes); the
-- functions live in schema private, which the REST interface does not expose. Touching the parent row
-- takes its row lock, so concurrent likes are counted one after the other and none is lost.
create or replace function private.custom_scripts_counts_keep() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp
as $$
begin
  new.likes_count := (select count(*) from public.custom_script_likes l where l.script_id = new.id);
  new.usage_count := (select count(*) from public.custom_script_usage u where u.script_id = new.id);
  return new;
end
$$;

drop trigger if exists custom_scripts_counts_keep on public.custom_scripts;
create trigger custom_scripts_counts_keep
  before insert or update on public.custom_scripts
  for each row execute function private.custom_scripts_counts_keep();

create or replace function private.custom_script_children_count() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp
as $$
begin
  if tg_op <> 'DELETE' then
    update public.custom_scripts set likes_count = 0 where id = new.script_id;
  end if;
  if tg_op <> 'INSERT' then
    update public.custom_scripts set likes_count = 0 where id = old.script_id;
  end if;
  return null;
end
$$;

drop trigger if exists custom_script_likes_count on public.custom_script_likes;
create trigger custom_script_likes_count
  after insert or update or delete on public.custom_script_likes
  for each row execute function private.custom_script_children_count();
drop trigger if exists custom_script_usage_count on public.custom_script_usage;
create trigger custom_script_usage_count
  after insert or update or delete on public.custom_script_usage
  for each row execute function private.custom_script_children_count();

create or replace function private.automation_templates_counts_keep() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp
as $$
begin
  new.likes_count := (select count(*) from public.automation_template_likes l where l.template_id = new.id);
  new.usage_count := (select count(*) from public.automation_template_usage u where u.template_id = new.id);
  return new;
end
$$;

drop trigger if exists automation_templates_counts_keep on public.automation_templates;
create trigger automation_templates_counts_keep
  before insert or update on public.automation_templates
  for each row execute function private.automation_templates_counts_keep();

create or replace function private.automation_template_children_count() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp
as $$
begin
  if tg_op <> 'DELETE' then
    update public.automation_templates set likes_count = 0 where id = new.template_id;
  end if;
  if tg_op <> 'INSERT' then
    update public.automation_templates set likes_count = 0 where id = old.template_id;
  end if;
  return null;
end
$$;

drop trigger if exists automation_template_likes_count on public.automation_template_likes;
create trigger automation_template_likes_count
  after insert or update or delete on public.automation_template_likes
  for each row execute function private.automation_template_children_count();
drop trigger if exists automation_template_usage_count on public.automation_template_usage;
create trigger automation_template_usage_count
  after insert or update or delete on public.automation_template_usage
  for each row execute function private.automation_template_children_count();

create index if not exists custom_scripts_user_id_created_at_idx on public.custom_scripts (user_id, created_at);
create index if not exists custom_scripts_is_public_created_at_idx on public.custom_scripts (is_public, created_at);
create index if not exists custom_script_cells_script_id_cell_order_idx
  on public.custom_script_cells (script_id, cell_order);
create index if not exists custom_script_likes_user_id_idx on public.custom_script_likes (user_id);
create index if not exists custom_script_usage_script_id_idx on public.custom_script_usage (script_id);
create index if not exists automation_templates_created_by_created_at_idx
  on public.automation_templates (created_by, created_at);
create index if not exists automation_templates_is_public_created_at_idx
  on public.automation_templates (is_public, created_at);
create index if not exists automation_templates_is_public_likes_count_created_at_idx
  on public.automation_templates (is_public, likes_count, created_at);
create index if not exists automation_template_likes_user_id_idx on public.automation_template_likes (user_id);
create index if not exists automation_template_usage_template_id_idx
  on public.automation_template_usage (template_id);

do $$
declare
  t text;
begin
  for t in select unnest(array['custom_scripts', 'custom_script_cells', 'custom_script_likes',
                               'custom_script_usage', 'automation_templates', 'automation_template_likes',
                               'automation_template_usage'])
  loop
    execute format('alter table public.%I replica identity full', t);
  end loop;
  for t in select unnest(array['custom_scripts', 'custom_script_cells', 'custom_script_likes',
                               'custom_script_usage', 'automation_templates', 'automation_template_likes',
                               'automation_template_usage'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;

-- A script's name, description, sharing and cells, replaced in one transaction by its owner only: a
-- failure on the way leaves the old row and cells. Answers the updated row with its new cells in
-- `custom_script_cells`, in cell order.
create or replace function public.update_custom_script(
  script_id_param uuid, name_param text, description_param text, is_public_param boolean,
  share_level_param text, cells_param jsonb, now_param timestamp without time zone) returns jsonb
language plpgsql security invoker set search_path = public
as $$
declare
  script_owner uuid;
  script_row public.custom_scripts;
  cells jsonb;
begin
  select s.user_id into script_owner from public.custom_scripts s where s.id = script_id_param;
  if not found then
    raise exception 'script % not found', script_id_param using errcode = 'P0002';
  end if;
  if auth.uid() is null or script_owner <> auth.uid() then
    raise exception 'You can only update your own scripts' using errcode = '42501';
  end if;
  if jsonb_typeof(cells_param) <> 'array' then
    raise exception 'cells_param must be a list of code texts' using errcode = '22023';
  end if;
  update public.custom_scripts
     set name = name_param, description = description_param, is_public = is_public_param,
         share_level = share_level_param, updated_at = now_param
   where id = script_id_param
  returning * into script_row;
  delete from public.custom_script_cells where script_id = script_id_param;
  insert into public.custom_script_cells (script_id, cell_order, code_content, cell_type, created_at, updated_at)
  select script_id_param, (c.n - 1)::integer, c.code #>> '{}', 'python', now_param, now_param
    from jsonb_array_elements(cells_param) with ordinality as c(code, n);
  select coalesce(jsonb_agg(to_jsonb(x) order by x.cell_order), '[]'::jsonb) into cells
    from public.custom_script_cells x where x.script_id = script_id_param;
  return to_jsonb(script_row) || jsonb_build_object('custom_script_cells', cells);
end
$$;

grant execute on function public.update_custom_script(uuid, text, text, boolean, text, jsonb, timestamp without time zone)
  to anon, authenticated, service_role;
