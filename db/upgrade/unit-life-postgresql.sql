-- Gives a database made before the units under way were kept beside their records (it has no
-- table unitlife) that table: a unit cut short by a crash (a power cut, a killed station) then
-- has its record closed ABORTED at the next start of any station, and a claim never takes a
-- record another station's unit holds. Run it once, with every station of the database
-- stopped, for example:
--   psql -X -h dbserver -U corvane -d corvane -f db/upgrade/unit-life-postgresql.sql
-- All or nothing: on a database that has the table already it stops at once ('relation
-- "unitlife" already exists') and changes nothing. A build before this one does not use the
-- table.
\set QUIET on
\set ON_ERROR_STOP on
begin;
create table unitlife (
    main_table              varchar(128) not null,
    record_id               integer not null,
    run                     varchar(12) not null,
    channel                 integer,
    brix                    varchar(50),
    began                   timestamp,
    verdict                 varchar(50),
    reason                  text,
    primary key (main_table, record_id)
);
commit;
