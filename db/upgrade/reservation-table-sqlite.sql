-- Gives a database made before units held the values of sources that advance on success
-- (it has no table RepositoryReservation) that table. Run it once, with every station of the
-- database stopped, for example:
--   sqlite3 ac_corvane.sqlite < db/upgrade/reservation-table-sqlite.sql
-- All or nothing: on a database that has the table already it stops at once ("table
-- RepositoryReservation already exists") and changes nothing.
.bail on
BEGIN IMMEDIATE;
CREATE TABLE RepositoryReservation (
    IncNumber               INTEGER NOT NULL,
    Value                   VARCHAR(20) NOT NULL,
    Station                 VARCHAR(40),
    ID                      INTEGER,
    PRIMARY KEY (IncNumber, Value)
);
CREATE INDEX RepositoryReservation_Owner ON RepositoryReservation (Station, ID);
COMMIT;
