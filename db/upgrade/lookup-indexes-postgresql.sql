-- Gives a database made before the duplicate checks, the sweep of open records, the claim
-- of a free MAC address, the Database Analyser's list and the serial-number take's look-up of
-- a value had their indexes (each check and each analyser page read the whole production
-- table, each claim sorted the whole free stock, each take read the whole serial-number log)
-- the indexes they need. Safe to run again, and while the stations run: each index is
-- built without holding up their writes (concurrently; a run that was broken off leaves an
-- unfinished index, which the next run drops and builds anew). It needs psql, for example:
--   psql -X -h dbserver -U corvane -d corvane -f db/upgrade/lookup-indexes-postgresql.sql
-- Each index is built on its own: one that cannot be built is named with psql's ERROR and
-- the statement that failed, the others are built all the same, and the script ends with
-- "Every index is built." or, with psql's exit status 3, with "Not every index is built: "
-- and the names of those that are not.
-- A column that a duplicate check compares as text takes the index its comparison uses on
-- the column's type: a text column itself (only the rows with a value), a date or timestamp
-- itself, any other type (a site's integer barcode) the text cast(column as varchar) gives.
-- Replaced indexes go once their replacement is built: the one on status alone (the ones on
-- status and brix and on status and id serve every look-up by status), and the MAC address
-- stock's on id and on (update_date, mac_address) (the one on id, update_date (nulls first)
-- and mac_address finds a unit's address and hands the free ones out in order).
\set QUIET on
\set ON_ERROR_STOP off
\set ECHO errors
set client_min_messages = warning;

-- Every index this script builds, in order, with the statement that builds it.
create temp table wanted (ord serial, name text, statement text, form text);
insert into wanted (name, statement) values
  ('progstatus_statusbrix', 'create index concurrently if not exists progstatus_statusbrix on progstatus (status, brix)');
-- The analyser's indexes hold every row under a condition that a read of a record by its id
-- does not imply, so that only the record key serves such a read.
insert into wanted (name, statement, form) values
  ('progstatus_statusid', 'create index concurrently if not exists progstatus_statusid on progstatus (status, id) where status::text is not null or status is null', 'every row'),
  ('progstatus_scriptid', 'create index concurrently if not exists progstatus_scriptid on progstatus (script_name, id) where script_name::text is not null or script_name is null', 'every row'),
  ('progstatus_systemerrorid', 'create index concurrently if not exists progstatus_systemerrorid on progstatus (system_error, id) where system_error is not null or system_error is null', 'every row');
-- The columns duplicate checks compare as text: index, table, column, and whether a text
-- column's index holds only the rows with a value.
insert into wanted (name, statement, form)
select w.name,
       format(case when c.data_type in ('character varying', 'text') and w.values_only
                   then 'create index concurrently if not exists %1$I on %2$I (%3$I) where %3$I <> '''''
                   when c.data_type in ('character varying', 'text', 'date', 'timestamp without time zone',
                                        'timestamp with time zone')
                   then 'create index concurrently if not exists %1$I on %2$I (%3$I)'
                   else 'create index concurrently if not exists %1$I on %2$I ((cast(%3$I as varchar)))' end,
              w.name, w.tbl, w.col),
       case when c.data_type in ('character varying', 'text') and w.values_only then 'values'
            when c.data_type in ('character varying', 'text', 'date', 'timestamp without time zone',
                                 'timestamp with time zone') then 'column'
            else 'cast' end
from (values (1, 'progstatus_orig_barcode', 'progstatus', 'orig_barcode', true),
             (2, 'progstatus_barcode', 'progstatus', 'barcode', true),
             (3, 'progstatus_barcode1', 'progstatus', 'barcode1', true),
             (4, 'progstatus_barcode2', 'progstatus', 'barcode2', true),
             (5, 'progstatus_barcode3', 'progstatus', 'barcode3', true),
             (6, 'sigma_private_key', 'sigma', 'private_key', true),
             (7, 'sigma_public_key', 'sigma', 'public_key', true),
             (8, 'sigma_dsk', 'sigma', 'dsk', true),
             (9, 'printing_qrcodefinal', 'printing', 'qrcodefinal', false),
             (10, 'macaddress_mac_address', 'macaddress', 'mac_address', true))
     as w(ord, name, tbl, col, values_only)
join information_schema.columns c
  on c.table_schema = current_schema() and c.table_name = w.tbl and c.column_name = w.col
order by w.ord;
insert into wanted (name, statement) values
  ('proginfo_serial', 'create index concurrently if not exists proginfo_serial on proginfo (serial)'),
  ('macaddress_claim', 'create index concurrently if not exists macaddress_claim on macaddress (id, update_date nulls first, mac_address)'),
  ('progrepository_number', 'create index concurrently if not exists progrepository_number on progrepository (incnumber, currentvalue)');
-- The serial-number log's index of a value's text holds only the rows with a text: the
-- equality on the text of the duplicate checks and the take implies it, the take's look-up of
-- rows without a text does not, so that it never walks a source's rows through it.
insert into wanted (name, statement, form) values
  ('progrepository_value', 'create index concurrently if not exists progrepository_value on progrepository (incnumber, generatedvalue) where generatedvalue is not null', 'every row');

-- Unfinished indexes of a run that was broken off.
select format('drop index concurrently if exists %I', c.relname)
from pg_index i join pg_class c on c.oid = i.indexrelid
where not i.indisvalid and c.relnamespace = current_schema()::regnamespace
  and c.relname in (select name from wanted)
\gexec

-- A checked column's index of an earlier form (the column's type has changed since: an
-- index of the column itself where its text is wanted, or the other way round), and an
-- analyser's or the serial-number log's index without its condition (as the build before
-- made it), have the name but not the form, and go to be built anew.
select format('drop index concurrently if exists %I', c.relname)
from wanted w
join pg_class c on c.relname = w.name and c.relnamespace = current_schema()::regnamespace
join pg_index i on i.indexrelid = c.oid
where (w.form = 'values' and i.indkey[0] = 0)
   or (w.form = 'column' and (i.indkey[0] = 0 or i.indpred is not null))
   or (w.form = 'cast' and (i.indkey[0] <> 0 or i.indpred is not null))
   or (w.form = 'every row' and i.indpred is null)
\gexec

-- Each index on its own.
select statement from wanted order by ord
\gexec

-- The indexes they replace.
select format('drop index concurrently if exists %I', d.old)
from (values ('progstatus_status', 'progstatus_statusid'), ('macaddress_id', 'macaddress_claim'),
             ('macaddress_free', 'macaddress_claim')) as d(old, replacement)
where exists (select 1 from pg_index i join pg_class c on c.oid = i.indexrelid
              where c.relname = d.replacement and c.relnamespace = current_schema()::regnamespace and i.indisvalid)
\gexec

select string_agg(w.name, ', ' order by w.ord) as unbuilt
from wanted w
where not exists (select 1 from pg_index i join pg_class c on c.oid = i.indexrelid
                  where c.relname = w.name and c.relnamespace = current_schema()::regnamespace and i.indisvalid)
\gset
\if :{?unbuilt}
\set ON_ERROR_STOP on
select format('do $unbuilt$ begin raise exception %L; end $unbuilt$', 'Not every index is built: ' || :'unbuilt')
\gexec
\endif
\echo Every index is built.
