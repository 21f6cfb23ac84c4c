-- Gives a database made before the units under way were kept beside their records (it has no
-- table UnitLife) that table: a unit cut short by a crash (a power cut, a killed station) then
-- has its record closed ABORTED at the next start of any station, and a claim never takes a
-- record another station's unit holds. Run it once, with every station of the database
-- stopped, for example:
--   sqlite3 ac_corvane.sqlite < db/upgrade/unit-life-sqlite.sql
-- All or nothing: on a database that has the table already it stops at once ("table UnitLife
-- already exists") and changes nothing. A build before this one does not use the table.
.bail on
BEGIN IMMEDIATE;
CREATE TABLE UnitLife (
    Main_Table              VARCHAR(128) NOT NULL,
    Record_Id               INTEGER NOT NULL,
    Run                     VARCHAR(12) NOT NULL,
    Channel                 INTEGER,
    Brix                    VARCHAR(50),
    Began                   DATETIME,
    Verdict                 VARCHAR(50),
    Reason                  TEXT,
    PRIMARY KEY (Main_Table, Record_Id)
);
COMMIT;
