-- Readers of a shared note may read its merged requests: the note screen lists their creators as the
-- note's contributors. Open and rejected requests stay between the requester and the note's owner.

drop policy if exists merge_requests_select on public.merge_requests;
create policy merge_requests_select on public.merge_requests for select
  using (creator_id = auth.uid() OR EXISTS (SELECT 1 FROM notes n WHERE n.id = merge_requests.original_note_id AND (n.creator_id = auth.uid() OR (merge_requests.status = 'merged' AND n.is_shared))));
