-- Gives a database made before the duplicate checks, the sweep of open records and the claim
-- of a free MAC address had their indexes (each check read the whole production table, each
-- claim sorted the whole free stock) the indexes they need; safe to run
-- again. Run it with every station of the database stopped: building the indexes holds the
-- database's write lock, for some seconds on a million records. For example:
--   sqlite3 -bail ac_corvane.sqlite < db/upgrade/lookup-indexes-sqlite.sql
-- The index on Status alone goes: the one on Status and Brix serves every look-up by status.
-- So do the MAC address stock's on ID and on (Update_date, MAC_Address): the one on ID,
-- Update_date and MAC_Address finds a unit's address and hands the free ones out in order.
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
CREATE INDEX IF NOT EXISTS MACAddress_Claim ON MACAddress (ID, Update_date, MAC_Address);
DROP INDEX IF EXISTS MACAddress_Id;
DROP INDEX IF EXISTS MACAddress_Free;
COMMIT;
