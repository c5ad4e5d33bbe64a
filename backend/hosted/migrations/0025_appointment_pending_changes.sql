-- A change of a Google-linked appointment made while the link was down waits on its row until a connected
-- synchronisation sends it to the event, as declared in ../../schema/appointments.json: the JSON text of the
-- change (update or delete), when it was made and the values the row and its event last shared. A row whose
-- delete waits is no longer shown.

alter table public.appointments add column if not exists google_pending text;
