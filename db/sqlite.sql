-- Corvane production database, SQLite form.
-- Make a database with: scripts/make-db.sh sqlite FILE
-- The program never creates tables; features that need newer tables test the
-- highest VERSIONID of Version.

PRAGMA journal_mode = WAL;

-- Production records (the main table). Several stations share it; Brix names the
-- channel that owns a row.
CREATE TABLE ProgStatus (
    Id                      INTEGER PRIMARY KEY AUTOINCREMENT,
    Brix                    VARCHAR(50),
    Status                  VARCHAR(50),
    Script_Name             VARCHAR(50),
    Batch_id                VARCHAR(50),
    Update_date             DATETIME,
    System_Status           INTEGER,
    System_Error            INTEGER,
    System_Message          TEXT,
    Error_Message           TEXT,
    Error_Command           INTEGER,
    Current_Line            VARCHAR(255),
    MUXChannel              INTEGER,
    RunTarget               VARCHAR(255),
    AutoProgram1            VARCHAR(255),
    AutoProgram2            VARCHAR(255),
    AutoProgram3            VARCHAR(255),
    Orig_Barcode            VARCHAR(255),
    Barcode                 VARCHAR(255),
    Barcode1                VARCHAR(255),
    Barcode2                VARCHAR(255),
    Barcode3                VARCHAR(255),
    ProjectName             VARCHAR(255),
    ProjectCollection       VARCHAR(255),
    NVRFileName             VARCHAR(255),
    ProductionControlFile   VARCHAR(255),
    FlashFileName           VARCHAR(255),
    EepromFileName          VARCHAR(255),
    Flash_CRC               VARCHAR(50),
    Eeprom_CRC              VARCHAR(50)
);
CREATE INDEX ProgStatus_Brix ON ProgStatus (Brix);
-- A channel's sweep of its open records (Status and machine name) and the claim of a waiting record.
CREATE INDEX ProgStatus_StatusBrix ON ProgStatus (Status, Brix);
-- The Database Analyser's list by status, script or system error: the newest records of one
-- value in id order (a page without a sort), their count and the list of values.
CREATE INDEX ProgStatus_StatusId ON ProgStatus (Status, Id);
CREATE INDEX ProgStatus_ScriptId ON ProgStatus (Script_Name, Id);
CREATE INDEX ProgStatus_SystemErrorId ON ProgStatus (System_Error, Id);
CREATE INDEX ProgStatus_Batch ON ProgStatus (Batch_id);
-- The columns whose values scripts check for duplicates: only rows with a value, so that a
-- column most units leave empty still reads as selective once the database has statistics.
CREATE INDEX ProgStatus_Orig_Barcode ON ProgStatus (Orig_Barcode) WHERE Orig_Barcode <> '';
CREATE INDEX ProgStatus_Barcode ON ProgStatus (Barcode) WHERE Barcode <> '';
CREATE INDEX ProgStatus_Barcode1 ON ProgStatus (Barcode1) WHERE Barcode1 <> '';
CREATE INDEX ProgStatus_Barcode2 ON ProgStatus (Barcode2) WHERE Barcode2 <> '';
CREATE INDEX ProgStatus_Barcode3 ON ProgStatus (Barcode3) WHERE Barcode3 <> '';

-- The units under way that hold a record: the run (a station program from its start to its
-- end) and channel that hold it, since when, and the unit's verdict once known while its record
-- is still to be closed. A row is made with its record's creation or claim and goes with the
-- unit's verdict, in the same transaction; one whose run is gone is a unit a crash cut short,
-- whose record the next station to start closes. A claim never takes a record held here.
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

-- Programmer measurements, at most one row per record. The columns that end in _1 and
-- _2 hold the first and the latest auto-programming run.
CREATE TABLE ProgInfo (
    Id                      INTEGER PRIMARY KEY,
    Update_date             DATETIME,
    Firmware                VARCHAR(50),
    Serial                  INTEGER,
    ProgType                VARCHAR(50),
    Script_Time             DATETIME,
    Calibration_Byte        INTEGER,
    FuseByte0               INTEGER,
    FuseByte1               INTEGER,
    Diagnostic_Info         TEXT,
    Error_Prog_Retry        INTEGER,
    Error_Flash_Retry       INTEGER,
    Error_Eeprom_Retry      INTEGER,
    V_Target_Sense_On       VARCHAR(20),
    V_Target_Sense_Off      VARCHAR(20),
    Target_Voltage          VARCHAR(20),
    Target_Current          VARCHAR(20),
    External_Voltage_Input  VARCHAR(20),
    External_Voltage_Output VARCHAR(20),
    PageLockBytes_PreErase  VARCHAR(50),
    PageLockBytes_PostErase VARCHAR(50),
    PageLockBytes_PostLock  VARCHAR(50),
    Signature               VARCHAR(20),
    Read_Diagnostics        VARCHAR(255),
    Read_Diagnostics_Memo   TEXT,
    NMB_Flash_Retry         INTEGER,
    NMB_Eeprom_Retry        INTEGER,
    FlashReadFile           VARCHAR(255),
    FlashWriteFile          VARCHAR(255),
    EepromReadFile          VARCHAR(255),
    EepromWriteFile         VARCHAR(255),
    Pre_Current_1           INTEGER,
    Supply_Current_1        INTEGER,
    Flash_Time_1            INTEGER,
    W_Flash_Time_1          INTEGER,
    Eeprom_Time_1           INTEGER,
    W_Eeprom_Time_1         INTEGER,
    Total_Time_1            INTEGER,
    Auto_Prog_Retry_1       INTEGER,
    Auto_Flash_Retry_1      INTEGER,
    Auto_Eeprom_Retry_1     INTEGER,
    Pre_Current_2           INTEGER,
    Supply_Current_2        INTEGER,
    Flash_Time_2            INTEGER,
    W_Flash_Time_2          INTEGER,
    Eeprom_Time_2           INTEGER,
    W_Eeprom_Time_2         INTEGER,
    Total_Time_2            INTEGER,
    Auto_Prog_Retry_2       INTEGER,
    Auto_Flash_Retry_2      INTEGER,
    Auto_Eeprom_Retry_2     INTEGER
);
CREATE INDEX ProgInfo_Serial ON ProgInfo (Serial);

-- Programmer measurements per record and auto-programmed project.
CREATE TABLE ProgDiagnostics (
    Id                      INTEGER NOT NULL,
    Project_Name            VARCHAR(255),
    Update_date             DATETIME,
    Status                  VARCHAR(10),
    Message                 TEXT,
    Firmware                VARCHAR(50),
    Serial                  INTEGER,
    ProgType                VARCHAR(50),
    Script_Time             DATETIME,
    Calibration_Byte        INTEGER,
    FuseByte0               INTEGER,
    FuseByte1               INTEGER,
    Diagnostic_Info         TEXT,
    Error_Prog_Retry        INTEGER,
    Error_Flash_Retry       INTEGER,
    Error_Eeprom_Retry      INTEGER,
    V_Target_Sense_On       VARCHAR(20),
    V_Target_Sense_Off      VARCHAR(20),
    Target_Voltage          VARCHAR(20),
    Target_Current          VARCHAR(20),
    External_Voltage_Input  VARCHAR(20),
    External_Voltage_Output VARCHAR(20),
    PageLockBytes_PreErase  VARCHAR(50),
    PageLockBytes_PostErase VARCHAR(50),
    PageLockBytes_PostLock  VARCHAR(50),
    Signature               VARCHAR(20),
    Read_Diagnostics        VARCHAR(255),
    Read_Diagnostics_Memo   TEXT,
    NMB_Flash_Retry         INTEGER,
    NMB_Eeprom_Retry        INTEGER,
    FlashReadFile           VARCHAR(255),
    FlashWriteFile          VARCHAR(255),
    EepromReadFile          VARCHAR(255),
    EepromWriteFile         VARCHAR(255),
    Pre_Current             INTEGER,
    Supply_Current          INTEGER,
    Flash_Time              INTEGER,
    W_Flash_Time            INTEGER,
    Eeprom_Time             INTEGER,
    W_Eeprom_Time           INTEGER,
    Total_Time              INTEGER,
    Auto_Prog_Retry         INTEGER,
    Auto_Flash_Retry        INTEGER,
    Auto_Eeprom_Retry       INTEGER
);
CREATE INDEX ProgDiagnostics_Id ON ProgDiagnostics (Id, Project_Name);

-- One row per record and test.
CREATE TABLE VATestResults (
    ID                      INTEGER NOT NULL,
    TestTag                 VARCHAR(100),
    TestName                VARCHAR(255),
    Retries                 INTEGER,
    Start_date              DATETIME,
    End_date                DATETIME,
    Result                  VARCHAR(20),
    Comments                TEXT,
    ValueDescription        VARCHAR(255),
    ValueEntered            VARCHAR(255)
);
CREATE INDEX VATestResults_Id ON VATestResults (ID, TestName);

-- Z-Wave chip data of a record: the NVR area before (1) and after (2) programming.
-- Byte and word values are integers; checksums, identifiers and keys are texts (the
-- checksum command stores "0x" and hexadecimal digits). The private-key columns hold
-- sealed values only.
CREATE TABLE Sigma (
    ID                                   INTEGER PRIMARY KEY,
    Update_date                          DATETIME,
    FLASH1_CRC32                         VARCHAR(20),
    FLASH1_NORMAL_TX_POWER_OFFS_CHANNEL0 INTEGER,
    FLASH1_NORMAL_TX_POWER_OFFS_CHANNEL1 INTEGER,
    FLASH1_NORMAL_TX_POWER_OFFS_CHANNEL2 INTEGER,
    FLASH1_LOW_TX_POWER_OFFS_CHANNEL0    INTEGER,
    FLASH1_LOW_TX_POWER_OFFS_CHANNEL1    INTEGER,
    FLASH1_LOW_TX_POWER_OFFS_CHANNEL2    INTEGER,
    NVR1_REV                             INTEGER,
    NVR1_CCAL                            INTEGER,
    NVR1_NVMCS                           INTEGER,
    NVR1_SAWC                            INTEGER,
    NVR1_SAWB                            INTEGER,
    NVR1_NVMT                            INTEGER,
    NVR1_NVMS                            INTEGER,
    NVR1_NVMP                            INTEGER,
    NVR1_UUID                            VARCHAR(64),
    NVR1_UUID_ASCII                      VARCHAR(64),
    NVR1_VID                             INTEGER,
    NVR1_PID                             INTEGER,
    NVR1_PINS                            INTEGER,
    NVR1_TXCAL1                          INTEGER,
    NVR1_TXCAL2                          INTEGER,
    NVR1_HVER                            INTEGER,
    NVR1_PUBLIC_KEY                      VARCHAR(128),
    NVR1_PRIVATE_KEY                     VARCHAR(255),
    NVR1_CRC16                           VARCHAR(20),
    NVR1_CRC16_STATUS                    VARCHAR(20),
    NVR1_Summary                         TEXT,
    CALCULATED_TXCAL1                    INTEGER,
    CALCULATED_TXCAL2                    INTEGER,
    CALCULATED_CCAL                      INTEGER,
    FLASH2_CRC32                         VARCHAR(20),
    FLASH2_NORMAL_TX_POWER_OFFS_CHANNEL0 INTEGER,
    FLASH2_NORMAL_TX_POWER_OFFS_CHANNEL1 INTEGER,
    FLASH2_NORMAL_TX_POWER_OFFS_CHANNEL2 INTEGER,
    FLASH2_LOW_TX_POWER_OFFS_CHANNEL0    INTEGER,
    FLASH2_LOW_TX_POWER_OFFS_CHANNEL1    INTEGER,
    FLASH2_LOW_TX_POWER_OFFS_CHANNEL2    INTEGER,
    NVR2_REV                             INTEGER,
    NVR2_CCAL                            INTEGER,
    NVR2_NVMCS                           INTEGER,
    NVR2_SAWC                            INTEGER,
    NVR2_SAWB                            INTEGER,
    NVR2_NVMT                            INTEGER,
    NVR2_NVMS                            INTEGER,
    NVR2_NVMP                            INTEGER,
    NVR2_UUID                            VARCHAR(64),
    NVR2_UUID_ASCII                      VARCHAR(64),
    NVR2_VID                             INTEGER,
    NVR2_PID                             INTEGER,
    NVR2_PINS                            INTEGER,
    NVR2_TXCAL1                          INTEGER,
    NVR2_TXCAL2                          INTEGER,
    NVR2_HVER                            INTEGER,
    NVR2_PUBLIC_KEY                      VARCHAR(128),
    NVR2_PRIVATE_KEY                     VARCHAR(255),
    NVR2_CRC16                           VARCHAR(20),
    NVR2_CRC16_STATUS                    VARCHAR(20),
    NVR2_Summary                         TEXT,
    TX_CALIBRATION1                      INTEGER,
    TX_CALIBRATION1_STATUS               VARCHAR(20),
    XTAL_CALIBRATION1                    INTEGER,
    XTAL_CALIBRATION1_STATUS             VARCHAR(20),
    TX_CALIBRATION2                      INTEGER,
    TX_CALIBRATION2_STATUS               VARCHAR(20),
    XTAL_CALIBRATION2                    INTEGER,
    XTAL_CALIBRATION2_STATUS             VARCHAR(20),
    HOME_ID1                             VARCHAR(20),
    HOME_ID2                             VARCHAR(20),
    MISC1                                VARCHAR(255),
    MISC2                                VARCHAR(255),
    NVM_Write_File_Name                  VARCHAR(255),
    NVM_WRITE_START_ADDR                 VARCHAR(20),
    NVM_WRITE_END_ADDR                   VARCHAR(20),
    PRIVATE_KEY                          VARCHAR(255),
    PUBLIC_KEY                           VARCHAR(128),
    DSK                                  VARCHAR(64),
    DLLVersion                           VARCHAR(50)
);
CREATE INDEX Sigma_PRIVATE_KEY ON Sigma (PRIVATE_KEY) WHERE PRIVATE_KEY <> '';
CREATE INDEX Sigma_PUBLIC_KEY ON Sigma (PUBLIC_KEY) WHERE PUBLIC_KEY <> '';
CREATE INDEX Sigma_DSK ON Sigma (DSK) WHERE DSK <> '';

-- Label and QR data a record's label was printed with.
CREATE TABLE Printing (
    Id                      INTEGER PRIMARY KEY,
    ProductionControlFile   VARCHAR(255),
    QRCode                  TEXT,
    QRCodeFinal             TEXT,
    LabelText               TEXT,
    ManufacturerName        VARCHAR(100),
    ProductName             VARCHAR(100),
    ProductVersion          VARCHAR(100),
    Author                  VARCHAR(100),
    ReleaseDate             VARCHAR(100),
    Update_date             DATETIME
);
CREATE INDEX Printing_QRCodeFinal ON Printing (QRCodeFinal);

-- Stock of MAC addresses; ID is the record that took the address, empty while free.
CREATE TABLE MACAddress (
    ID                      INTEGER,
    MAC_Address             VARCHAR(30),
    Label                   VARCHAR(50),
    Pass                    VARCHAR(255),
    Product_ID              VARCHAR(50),
    Generation_date         DATETIME,
    SKU                     VARCHAR(50),
    Update_date             DATETIME,
    -- Row key for editing the table in a grid; the MAC address window hides it.
    MAC_Key                 INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE INDEX MACAddress_MAC_Address ON MACAddress (MAC_Address) WHERE MAC_Address <> '';
-- A unit's address (by ID), and the free ones (ID empty) in the order they go out: one given
-- back (no Update_date) first, then the oldest, the lowest address breaking ties.
CREATE INDEX MACAddress_Claim ON MACAddress (ID, Update_date, MAC_Address);

-- Incremental sources shared by the stations (INC1, INC2, ...).
CREATE TABLE Repository (
    IncNumber               INTEGER PRIMARY KEY,
    Description             VARCHAR(255),
    CurrentValue            VARCHAR(255),
    Increment               VARCHAR(50),
    Min                     VARCHAR(50),
    Max                     VARCHAR(50),
    Format                  VARCHAR(255),
    IncrementOnSuccess      BOOLEAN
);

-- Values of "Increment On Success" sources apart from the current value: held by an open
-- unit (Station, the station's identity, and ID, its record id there), or given back by a
-- unit that failed and free for the next unit (Station and ID NULL). No value reaches two
-- units, and the table never holds more rows than units were open at one time.
CREATE TABLE RepositoryReservation (
    IncNumber               INTEGER NOT NULL,
    Value                   VARCHAR(20) NOT NULL,
    Station                 VARCHAR(40),
    ID                      INTEGER,
    PRIMARY KEY (IncNumber, Value)
);
CREATE INDEX RepositoryReservation_Owner ON RepositoryReservation (Station, ID);

-- Log of every incremental value handed to a record.
CREATE TABLE ProgRepository (
    ID                      INTEGER,
    IncNumber               INTEGER,
    Description             VARCHAR(255),
    CurrentValue            INTEGER,
    Format                  VARCHAR(255),
    GeneratedValue          VARCHAR(255),
    Update_date             DATETIME
);
CREATE INDEX ProgRepository_Id ON ProgRepository (ID);
-- A take looks up whether the value it is about to hand out is on a record already: by the
-- source and the value's text (ProgRepository_Value), and among the rows without a text by the
-- number the log keeps of the value (ProgRepository_Number); a duplicate check finds the rows
-- of the checked value that the checking unit's record shares with a record that gave it back.
CREATE INDEX ProgRepository_Number ON ProgRepository (IncNumber, CurrentValue);
CREATE INDEX ProgRepository_Value ON ProgRepository (IncNumber, GeneratedValue);

-- Projects held in each machine's programmers, by machine name.
CREATE TABLE projects (
    Brix                    VARCHAR(50),
    Project_Name            VARCHAR(255),
    Start_Address           INTEGER,
    Build_Date              DATETIME,
    Update_Date             DATETIME
);
CREATE INDEX projects_Brix ON projects (Brix);

-- Schema version: one row per version; the highest VERSIONID is the database version.
CREATE TABLE Version (
    VERSIONID               INTEGER PRIMARY KEY,
    Update_date             DATETIME
);
INSERT INTO Version (VERSIONID, Update_date) VALUES (30, CURRENT_TIMESTAMP);
