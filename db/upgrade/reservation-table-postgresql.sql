-- Gives a database made before units held the values of sources that advance on success
-- (it has no table repositoryreservation) that table. Run it once, with every station of the
-- database stopped, for example:
--   psql -X -h dbserver -U corvane -d corvane -f db/upgrade/reservation-table-postgresql.sql
-- All or nothing: on a database that has the table already it stops at once ('relation
-- "repositoryreservation" already exists') and changes nothing.
\set QUIET on
\set ON_ERROR_STOP on
begin;
create table repositoryreservation (
    incnumber               integer not null,
    value                   varchar(20) not null,
    station                 varchar(40),
    id                      integer,
    primary key (incnumber, value)
);
create index repositoryreservation_owner on repositoryreservation (station, id);
commit;
