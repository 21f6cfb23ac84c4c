-- Brings repositoryreservation of a database made before serial-number holds named their
-- station (columns incnumber, value, id, used) to its present form. Run it once, with every
-- station of the database stopped, for example:
--   psql -X -h dbserver -U corvane -d corvane -f db/upgrade/reservation-owner-postgresql.sql
-- All or nothing: on a database whose table has no column used it stops at once ('column
-- r.used does not exist') and changes nothing.
-- A hold keeps its record id under the station '' (no station has that identity): the next
-- station to start gives its value back, or counts it as used where its record passed. A
-- used value that the current value has passed tells nothing any more and goes; one it has
-- not passed yet stays marked as '(used)', so that no unit gets it again.
\set QUIET on
\set ON_ERROR_STOP on
begin;
lock table repositoryreservation in access exclusive mode;
delete from repositoryreservation r using repository p
where r.used and p.incnumber = r.incnumber
  and case when r.value ~ '^[0-9]{1,18}$' and p.currentvalue ~ '^[0-9]{1,18}$' and p.increment ~ '^[0-9]{1,18}$'
           then cast(p.increment as bigint) > 0 and cast(r.value as bigint) < cast(p.currentvalue as bigint)
           else false end;
drop index repositoryreservation_id;
alter table repositoryreservation alter column id drop not null;
alter table repositoryreservation add column station varchar(40);
update repositoryreservation set station = case when used then '(used)' else '' end;
alter table repositoryreservation drop column used;
create index repositoryreservation_owner on repositoryreservation (station, id);
commit;
