-- The popular posts are ordered by like count, then newest first, then id: one index holds that order,
-- so equal counts (most posts) are not sorted at each read.

create index if not exists boards_like_count_created_at_id_idx
  on public.boards (like_count, created_at, id);
drop index if exists public.boards_like_count_idx;
