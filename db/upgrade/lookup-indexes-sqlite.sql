-- Gives a database made before the duplicate checks, the sweep of open records, the claim
-- of a free MAC address, the Database Analyser's list and the serial-number take's look-up of
-- a value had their indexes (each check and each analyser page read the whole production
-- table, each claim sorted the whole free stock, each take read the whole serial-number log)
-- the indexes they need; safe to run again. Run it with every station of the
-- database stopped: building an index holds the database's write lock, for some seconds on a
-- million records. It needs the sqlite3 shell, for example:
--   sqlite3 ac_corvane.sqlite < db/upgrade/lookup-indexes-sqlite.sql
-- Each index is built on its own (also where -bail is given): one that cannot be built is
-- named by the shell's error with its line and statement, the others are built all the same,
-- and the script ends with "Every index is built." or with a line "Not built: " and the name
-- of each that is not (the shell then exits with status 1).
-- A column that a duplicate check compares as text is indexed itself whatever its type (a
-- site's INTEGER barcode too): SQLite turns the compared text into the column's type.
-- The index on Status alone goes: the ones on Status and Brix and on Status and Id serve
-- every look-up by status. So do the MAC address stock's on ID and on (Update_date,
-- MAC_Address): the one on ID, Update_date and MAC_Address finds a unit's address and hands
-- the free ones out in order.
.bail off
.timeout 10000
CREATE TEMP TABLE wanted (name TEXT);

INSERT INTO temp.wanted VALUES ('ProgStatus_StatusBrix');
CREATE INDEX IF NOT EXISTS ProgStatus_StatusBrix ON ProgStatus (Status, Brix);
INSERT INTO temp.wanted VALUES ('ProgStatus_StatusId');
CREATE INDEX IF NOT EXISTS ProgStatus_StatusId ON ProgStatus (Status, Id);
INSERT INTO temp.wanted VALUES ('ProgStatus_ScriptId');
CREATE INDEX IF NOT EXISTS ProgStatus_ScriptId ON ProgStatus (Script_Name, Id);
INSERT INTO temp.wanted VALUES ('ProgStatus_SystemErrorId');
CREATE INDEX IF NOT EXISTS ProgStatus_SystemErrorId ON ProgStatus (System_Error, Id);
INSERT INTO temp.wanted VALUES ('ProgStatus_Orig_Barcode');
CREATE INDEX IF NOT EXISTS ProgStatus_Orig_Barcode ON ProgStatus (Orig_Barcode) WHERE Orig_Barcode <> '';
INSERT INTO temp.wanted VALUES ('ProgStatus_Barcode');
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode ON ProgStatus (Barcode) WHERE Barcode <> '';
INSERT INTO temp.wanted VALUES ('ProgStatus_Barcode1');
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode1 ON ProgStatus (Barcode1) WHERE Barcode1 <> '';
INSERT INTO temp.wanted VALUES ('ProgStatus_Barcode2');
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode2 ON ProgStatus (Barcode2) WHERE Barcode2 <> '';
INSERT INTO temp.wanted VALUES ('ProgStatus_Barcode3');
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode3 ON ProgStatus (Barcode3) WHERE Barcode3 <> '';
INSERT INTO temp.wanted VALUES ('ProgInfo_Serial');
CREATE INDEX IF NOT EXISTS ProgInfo_Serial ON ProgInfo (Serial);
INSERT INTO temp.wanted VALUES ('Sigma_PRIVATE_KEY');
CREATE INDEX IF NOT EXISTS Sigma_PRIVATE_KEY ON Sigma (PRIVATE_KEY) WHERE PRIVATE_KEY <> '';
INSERT INTO temp.wanted VALUES ('Sigma_PUBLIC_KEY');
CREATE INDEX IF NOT EXISTS Sigma_PUBLIC_KEY ON Sigma (PUBLIC_KEY) WHERE PUBLIC_KEY <> '';
INSERT INTO temp.wanted VALUES ('Sigma_DSK');
CREATE INDEX IF NOT EXISTS Sigma_DSK ON Sigma (DSK) WHERE DSK <> '';
INSERT INTO temp.wanted VALUES ('Printing_QRCodeFinal');
CREATE INDEX IF NOT EXISTS Printing_QRCodeFinal ON Printing (QRCodeFinal);
INSERT INTO temp.wanted VALUES ('MACAddress_MAC_Address');
CREATE INDEX IF NOT EXISTS MACAddress_MAC_Address ON MACAddress (MAC_Address) WHERE MAC_Address <> '';
INSERT INTO temp.wanted VALUES ('MACAddress_Claim');
CREATE INDEX IF NOT EXISTS MACAddress_Claim ON MACAddress (ID, Update_date, MAC_Address);
INSERT INTO temp.wanted VALUES ('ProgRepository_Number');
CREATE INDEX IF NOT EXISTS ProgRepository_Number ON ProgRepository (IncNumber, CurrentValue);
INSERT INTO temp.wanted VALUES ('ProgRepository_Value');
CREATE INDEX IF NOT EXISTS ProgRepository_Value ON ProgRepository (IncNumber, GeneratedValue);

DROP INDEX IF EXISTS ProgStatus_Status;
DROP INDEX IF EXISTS MACAddress_Id;
DROP INDEX IF EXISTS MACAddress_Free;

SELECT 'Not built: ' || name FROM temp.wanted
WHERE name NOT IN (SELECT name FROM main.sqlite_schema WHERE type = 'index');
SELECT 'Every index is built.'
WHERE NOT EXISTS (SELECT 1 FROM temp.wanted WHERE name NOT IN (SELECT name FROM main.sqlite_schema WHERE type = 'index'));
