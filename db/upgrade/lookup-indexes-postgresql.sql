-- Gives a database made before the duplicate checks, the sweep of open records and the claim
-- of a free MAC address had their indexes (each check read the whole production table, each
-- claim sorted the whole free stock) the indexes they need. Safe to run
-- again, and while the stations run: each index is built without holding up their writes
-- (concurrently; a run that was broken off leaves an unfinished index, which the next run
-- drops and builds anew). It needs psql (\gexec), for example:
--   psql -X -v ON_ERROR_STOP=1 -h dbserver -U corvane -d corvane -f db/upgrade/lookup-indexes-postgresql.sql
-- The index on status alone goes: the one on status and brix serves every look-up by status.
-- So do the MAC address stock's on id and on (update_date, mac_address): the one on id,
-- update_date (nulls first) and mac_address finds a unit's address and hands the free ones
-- out in order.
select format('drop index concurrently if exists %I', c.relname)
from pg_index i join pg_class c on c.oid = i.indexrelid
where not i.indisvalid and c.relnamespace = current_schema()::regnamespace
  and c.relname in ('progstatus_statusbrix', 'progstatus_orig_barcode', 'progstatus_barcode',
                    'progstatus_barcode1', 'progstatus_barcode2', 'progstatus_barcode3', 'proginfo_serial',
                    'sigma_private_key', 'sigma_public_key', 'sigma_dsk', 'printing_qrcodefinal',
                    'macaddress_mac_address', 'macaddress_claim')
\gexec
create index concurrently if not exists progstatus_statusbrix on progstatus (status, brix);
drop index concurrently if exists progstatus_status;
create index concurrently if not exists progstatus_orig_barcode on progstatus (orig_barcode) where orig_barcode <> '';
create index concurrently if not exists progstatus_barcode on progstatus (barcode) where barcode <> '';
create index concurrently if not exists progstatus_barcode1 on progstatus (barcode1) where barcode1 <> '';
create index concurrently if not exists progstatus_barcode2 on progstatus (barcode2) where barcode2 <> '';
create index concurrently if not exists progstatus_barcode3 on progstatus (barcode3) where barcode3 <> '';
create index concurrently if not exists proginfo_serial on proginfo (serial);
create index concurrently if not exists sigma_private_key on sigma (private_key) where private_key <> '';
create index concurrently if not exists sigma_public_key on sigma (public_key) where public_key <> '';
create index concurrently if not exists sigma_dsk on sigma (dsk) where dsk <> '';
create index concurrently if not exists printing_qrcodefinal on printing (qrcodefinal);
create index concurrently if not exists macaddress_mac_address on macaddress (mac_address) where mac_address <> '';
create index concurrently if not exists macaddress_claim on macaddress (id, update_date nulls first, mac_address);
drop index concurrently if exists macaddress_id;
drop index concurrently if exists macaddress_free;
