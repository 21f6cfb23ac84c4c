-- Gives a database made before the duplicate checks and the sweep of open records had their
-- indexes (each check read the whole production table) the indexes they need; safe to run
-- again. Run it with every station of the database stopped: building the indexes holds the
-- database's write lock, for some seconds on a million records. For example:
--   sqlite3 -bail ac_corvane.sqlite < db/upgrade/lookup-indexes-sqlite.sql
-- The index on Status alone goes: the one on Status and Brix serves every look-up by status.
BEGIN IMMEDIATE;
CREATE INDEX IF NOT EXISTS ProgStatus_StatusBrix ON ProgStatus (Status, Brix);
DROP INDEX IF EXISTS ProgStatus_Status;
CREATE INDEX IF NOT EXISTS ProgStatus_Orig_Barcode ON ProgStatus (Orig_Barcode) WHERE Orig_Barcode <> '';
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode ON ProgStatus (Barcode) WHERE Barcode <> '';
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode1 ON ProgStatus (Barcode1) WHERE Barcode1 <> '';
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode2 ON ProgStatus (Barcode2) WHERE Barcode2 <> '';
CREATE INDEX IF NOT EXISTS ProgStatus_Barcode3 ON ProgStatus (Barcode3) WHERE Barcode3 <> '';
CREATE INDEX IF NOT EXISTS ProgInfo_Serial ON ProgInfo (Serial);
CREATE INDEX IF NOT EXISTS Sigma_PRIVATE_KEY ON Sigma (PRIVATE_KEY) WHERE PRIVATE_KEY <> '';
CREATE INDEX IF NOT EXISTS Sigma_PUBLIC_KEY ON Sigma (PUBLIC_KEY) WHERE PUBLIC_KEY <> '';
CREATE INDEX IF NOT EXISTS Sigma_DSK ON Sigma (DSK) WHERE DSK <> '';
CREATE INDEX IF NOT EXISTS Printing_QRCodeFinal ON Printing (QRCodeFinal);
CREATE INDEX IF NOT EXISTS MACAddress_MAC_Address ON MACAddress (MAC_Address) WHERE MAC_Address <> '';
COMMIT;
