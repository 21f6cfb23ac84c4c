-- Brings RepositoryReservation of a database made before serial-number holds named their
-- station (columns IncNumber, Value, ID, Used) to its present form. Run it once, with every
-- station of the database stopped, for example:
--   sqlite3 ac_corvane.sqlite < db/upgrade/reservation-owner-sqlite.sql
-- All or nothing: on a database whose table has no column Used it stops at once ("no such
-- column: Used") and changes nothing.
-- A hold keeps its record id under the station '' (no station has that identity): the next
-- station to start gives its value back, or counts it as used where its record passed. A
-- used value that the current value has passed tells nothing any more and goes; one it has
-- not passed yet stays marked as '(used)', so that no unit gets it again.
.bail on
BEGIN IMMEDIATE;
SELECT Used FROM RepositoryReservation LIMIT 0;
CREATE TABLE RepositoryReservation_New (
    IncNumber               INTEGER NOT NULL,
    Value                   VARCHAR(20) NOT NULL,
    Station                 VARCHAR(40),
    ID                      INTEGER,
    PRIMARY KEY (IncNumber, Value)
);
INSERT INTO RepositoryReservation_New (IncNumber, Value, Station, ID)
SELECT r.IncNumber, r.Value, CASE WHEN r.Used THEN '(used)' ELSE '' END, r.ID
FROM RepositoryReservation r LEFT JOIN Repository p ON p.IncNumber = r.IncNumber
WHERE NOT (r.Used AND p.IncNumber IS NOT NULL
           AND r.Value <> '' AND r.Value NOT GLOB '*[^0-9]*' AND length(r.Value) <= 18
           AND p.CurrentValue <> '' AND p.CurrentValue NOT GLOB '*[^0-9]*' AND length(p.CurrentValue) <= 18
           AND p.Increment <> '' AND p.Increment NOT GLOB '*[^0-9]*' AND CAST(p.Increment AS INTEGER) > 0
           AND CAST(r.Value AS INTEGER) < CAST(p.CurrentValue AS INTEGER));
DROP TABLE RepositoryReservation;
ALTER TABLE RepositoryReservation_New RENAME TO RepositoryReservation;
CREATE INDEX RepositoryReservation_Owner ON RepositoryReservation (Station, ID);
COMMIT;
