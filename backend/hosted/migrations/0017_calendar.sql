-- Appointments, projects and their to-dos, as declared in ../../schema/appointments.json,
-- ../../schema/projects.json, ../../schema/project_todos.json and ../../schema/projects_with_user.json:
-- tables, grants, row policies, list indexes, the view and the realtime publication, in the manner of 0010.
--
-- An appointment is read by its creator, its partners and the followers of a partner, and written by its
-- creator only. A project and its to-dos are read and written by the creator and the collaborators; only
-- the creator deletes a project, and its to-dos go with it. Appointment times are wall-clock times
-- (timestamp without time zone): a zone in the text written is dropped, not applied.

create table if not exists public.appointments (
  id uuid not null default gen_random_uuid() primary key,
  creator_id uuid not null references private.users (id) on delete cascade,
  partner_id text[] not null,
  title text not null,
  location text,
  detail_content text,
  color text not null,
  created_at timestamp without time zone not null,
  start_time timestamp without time zone not null,
  end_time timestamp without time zone not null,
  google_event_id text,
  pre_notification_time bigint,
  unique (creator_id, google_event_id)
);

create table if not exists public.projects (
  id uuid not null default gen_random_uuid() primary key,
  title text not null,
  creator_id uuid not null references private.users (id) on delete cascade,
  collaborators text[],
  is_completed boolean not null default false,
  created_at timestamp without time zone not null,
  completed_at timestamp without time zone
);

create table if not exists public.project_todos (
  id uuid not null default gen_random_uuid() primary key,
  project_id uuid not null references public.projects (id) on delete cascade,
  content text not null,
  is_completed boolean default false,
  assignee_id uuid,
  appointment_id uuid,
  created_at timestamp without time zone not null,
  completed_at timestamp without time zone
);

grant select, insert, update, delete on public.appointments, public.projects, public.project_todos
  to anon, authenticated, service_role;

alter table public.appointments enable row level security;
drop policy if exists appointments_select on public.appointments;
drop policy if exists appointments_insert on public.appointments;
drop policy if exists appointments_update on public.appointments;
drop policy if exists appointments_delete on public.appointments;
create policy appointments_select on public.appointments for select
  using (creator_id = auth.uid() OR auth.uid()::text = ANY (partner_id) OR EXISTS (SELECT 1 FROM user_follows f WHERE f.follower_id = auth.uid() AND f.following_id::text = ANY (appointments.partner_id)));
create policy appointments_insert on public.appointments for insert
  with check (creator_id = auth.uid());
create policy appointments_update on public.appointments for update
  using (creator_id = auth.uid())
  with check (creator_id = auth.uid());
create policy appointments_delete on public.appointments for delete
  using (creator_id = auth.uid());

alter table public.projects enable row level security;
drop policy if exists projects_select on public.projects;
drop policy if exists projects_insert on public.projects;
drop policy if exists projects_update on public.projects;
drop policy if exists projects_delete on public.projects;
create policy projects_select on public.projects for select
  using (creator_id = auth.uid() OR auth.uid()::text = ANY (collaborators));
create policy projects_insert on public.projects for insert
  with check (creator_id = auth.uid());
create policy projects_update on public.projects for update
  using (creator_id = auth.uid() OR auth.uid()::text = ANY (collaborators))
  with check (creator_id = auth.uid() OR auth.uid()::text = ANY (collaborators));
create policy projects_delete on public.projects for delete
  using (creator_id = auth.uid());

alter table public.project_todos enable row level security;
drop policy if exists project_todos_select on public.project_todos;
drop policy if exists project_todos_insert on public.project_todos;
drop policy if exists project_todos_update on public.project_todos;
drop policy if exists project_todos_delete on public.project_todos;
create policy project_todos_select on public.project_todos for select
  using (EXISTS (SELECT 1 FROM projects p WHERE p.id = project_todos.project_id AND (p.creator_id = auth.uid() OR auth.uid()::text = ANY (p.collaborators))));
create policy project_todos_insert on public.project_todos for insert
  with check (EXISTS (SELECT 1 FROM projects p WHERE p.id = project_todos.project_id AND (p.creator_id = auth.uid() OR auth.uid()::text = ANY (p.collaborators))));
create policy project_todos_update on public.project_todos for update
  using (EXISTS (SELECT 1 FROM projects p WHERE p.id = project_todos.project_id AND (p.creator_id = auth.uid() OR auth.uid()::text = ANY (p.collaborators))))
  with check (EXISTS (SELECT 1 FROM projects p WHERE p.id = project_todos.project_id AND (p.creator_id = auth.uid() OR auth.uid()::text = ANY (p.collaborators))));
create policy project_todos_delete on public.project_todos for delete
  using (EXISTS (SELECT 1 FROM projects p WHERE p.id = project_todos.project_id AND (p.creator_id = auth.uid() OR auth.uid()::text = ANY (p.collaborators))));

-- The projects in whose collaborators the caller is, read as the caller (the policies of projects apply).
create or replace view public.projects_with_user with (security_invoker = true) as
  select * from public.projects where auth.uid()::text = ANY (collaborators);
grant select on public.projects_with_user to anon, authenticated, service_role;

create index if not exists appointments_creator_id_start_time_idx on public.appointments (creator_id, start_time);
create index if not exists projects_creator_id_idx on public.projects (creator_id);
create index if not exists project_todos_project_id_idx on public.project_todos (project_id);

-- Realtime streams tables only: the view's readers listen to projects.
alter table public.appointments replica identity full;
alter table public.projects replica identity full;
alter table public.project_todos replica identity full;
do $$
declare
  t text;
begin
  for t in select unnest(array['appointments', 'projects', 'project_todos'])
           except select tablename from pg_publication_tables
                  where pubname = 'supabase_realtime' and schemaname = 'public' loop
    execute format('alter publication supabase_realtime add table public.%I', t);
  end loop;
end
$$;
