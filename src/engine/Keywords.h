#pragma once
// The script keywords: one list from which both the keyword table (keyword -> code and
// broadcast flags, below) and the command handler table (commands/CommandTable.cpp) are
// generated, so that the two cannot drift apart.
//
// Columns: keyword, command code, broadcast rule, handler. The broadcast rule sets the two
// flags of the broadcast runner. The handler names a function of the commands layer
// (commands/CommandHandlers.h), or NotYet for a command that is not built yet (it fails with
// "<KEYWORD> not supported yet"); only the commands layer expands that column. Adding a
// command is filling its handler column.
//
// Codes 0-84 are programmer commands (the wire command of the same code); 3419 and
// 4000-4143 are host commands. Codes that no keyword yields reach no command.

#include <QString>

#define CORVANE_SCRIPT_KEYWORDS(X) \
    X(WAIT,                             4001, WaitStates,              cmdWait) \
    X(DELAY,                            4000, None,                    cmdDelay) \
    X(SCANBARCODE,                      4002, None,                    cmdScanBarcode) \
    X(GETUNIQUEID,                      4003, None,                    cmdGetUniqueId) \
    X(SHOWMESSAGE,                      4004, None,                    cmdShowMessage) \
    X(MANUALTEST,                       4083, None,                    cmdManualTest) \
    X(LABEL,                            4005, None,                    cmdLabel) \
    X(PUTREADBUFFER,                    4007, None,                    cmdPutReadBuffer) \
    X(SUCCESS,                          4008, None,                    cmdSuccess) \
    X(GENERATEREPORT,                   4125, None,                    cmdGenerateReport) \
    X(CHECKFILEEXISTS,                  4126, None,                    cmdCheckFileExists) \
    X(CHECKMUXCHANNEL,                  4124, None,                    cmdCheckMuxChannel) \
    X(LOGTODB,                          4009, None,                    cmdLogToDb) \
    X(STARTSCRIPTTIMER,                 4010, None,                    cmdStartScriptTimer) \
    X(STOPSCRIPTTIMER,                  4011, None,                    cmdStopScriptTimer) \
    X(CRC,                              4012, Broadcast,               cmdNothing) \
    X(VALIDATE,                         4013, None,                    cmdValidate) \
    X(MANUALCONNECT,                    4014, None,                    cmdManualConnect) \
    X(SETMAINTABLE,                     4015, None,                    cmdSetMainTable) \
    X(SETFLASHALIGN,                    4016, None,                    cmdChannelOption) \
    X(SETEEPROMALIGN,                   4066, None,                    cmdChannelOption) \
    X(SETTARGETDEVICE,                  4017, None,                    cmdChannelOption) \
    X(CONNECTIONTYPE,                   4067, None,                    cmdConnectionType) \
    X(DISCONNECTIONTYPE,                4068, None,                    cmdDisconnectionType) \
    X(READAGC,                          4069, None,                    cmdReadAgc) \
    X(INCREMENTREPOSITORY,              4070, None,                    cmdIncrementRepository) \
    X(ZEBRAPRINT,                       4072, None,                    cmdPrint) \
    X(PRINT,                            4136, None,                    cmdPrint) \
    X(ONALLTESTSPASSPRINT,              4133, None,                    cmdOnAllTestsPassPrint) \
    X(TESTVIEW,                         4134, None,                    cmdTestView) \
    X(CHECKDATABASEVALUE,               4135, None,                    cmdCheckDatabaseValue) \
    X(GETSERIALNUMBER,                  4073, None,                    cmdGetSerialNumber) \
    X(GETPROGRAMMERSERIALNUMBER,        4084, None,                    cmdGetProgrammerSerialNumber) \
    X(GETPROGRAMMERFIRMWAREVERSION,     4085, None,                    cmdGetProgrammerFirmwareVersion) \
    X(GETPROJECTLISTFROMPROGRAMMER,     4086, None,                    cmdGetProjectListFromProgrammer) \
    X(CHECKSERIALNUMBERISUNIQUE,        4087, None,                    cmdCheckSerialNumberIsUnique) \
    X(CALCSIGMANVRCHECKSUM,             4088, None,                    cmdCalcSigmaNvrChecksum) \
    X(CHECKSERIALNUMBER,                4074, None,                    cmdCheckSerialNumber) \
    X(RUNEXE,                           4075, None,                    cmdRunExe) \
    X(SCRIPTTITLE,                      4076, None,                    cmdScriptTitle) \
    X(ONERRORNOTE,                      4077, None,                    cmdOnErrorNote) \
    X(ONERRORPRINTOPTIONS,              4078, None,                    cmdOnErrorPrintOptions) \
    X(WAITDB,                           4018, None,                    cmdWaitDb) \
    X(SETDB,                            3419, None,                    cmdSetDb) \
    X(SWAPFLASHBYTES,                   4020, None,                    cmdChannelOption) \
    X(SWAPEEPROMBYTES,                  4065, None,                    cmdChannelOption) \
    X(INSERTSCRIPT,                     4021, None,                    cmdInsertScript) \
    X(PUTINNMBMODE,                     4022, None,                    cmdPutInNmbMode) \
    X(CANPOWERTARGET,                   4023, None,                    cmdChannelOption) \
    X(CANGOWAITDISCONNECT,              4024, None,                    cmdChannelOption) \
    X(CHECKSIGNATURE,                   4025, None,                    cmdCheckSignature) \
    X(LOGAUTODIAGNOSTICS,               4026, None,                    cmdLogAutoDiagnostics) \
    X(READFLASHCHECKSUM,                4027, None,                    cmdReadChecksum) \
    X(VALIDATEFLASHCHECKSUM,            4028, None,                    cmdValidateChecksum) \
    X(READEEPROMCHECKSUM,               4029, None,                    cmdReadChecksum) \
    X(VALIDATEEEPROMCHECKSUM,           4030, None,                    cmdValidateChecksum) \
    X(NMBFUSEVERIFY,                    4031, None,                    cmdNmbFuseVerify) \
    X(NMBPREERASEFUSEVERIFY,            4047, None,                    cmdFuseTableVerify) \
    X(NMBPOSTERASEFUSEVERIFY,           4048, None,                    cmdFuseTableVerify) \
    X(CHECKJTAGID,                      4049, None,                    cmdCheckJtagId) \
    X(VALIDATEDBVERSION,                4032, None,                    cmdValidateDbVersion) \
    X(SETBASEPROJECT,                   4033, None,                    cmdSetBaseProject) \
    X(FLUSHDB,                          4034, None,                    cmdFlushDb) \
    X(QDKFLASHVERIFY,                   4036, None,                    cmdMemoryVerify) \
    X(QDKEEPROMVERIFY,                  4037, None,                    cmdMemoryVerify) \
    X(TARGETAUTOPROGBYSIG,              4038, None,                    cmdProgramBySignature) \
    X(READTARGETSENSEVOLTAGE,           4039, None,                    cmdChannelOption) \
    X(SETPROGPROJECTBYSIG,              4040, None,                    cmdSetProgProjectBySignature) \
    X(SETPROGPROJECT,                   4041, None,                    cmdSetProgProject) \
    X(GETHOMEID,                        4042, None,                    cmdGetHomeId) \
    X(SETHOMEID,                        4043, None,                    cmdSetHomeId) \
    X(WRITEOSCALBYTE,                   4044, None,                    cmdWriteOscCalByte) \
    X(DISPLAYSIGNATURE,                 4046, None,                    cmdDisplaySignature) \
    X(NMBLOCKVERIFY,                    4050, None,                    cmdNmbLockVerify) \
    X(VERIFYREADDBVALUES,               4053, None,                    cmdVerifyReadDbValues) \
    X(RESETBRIX,                           0, StatusCheck,             cmdResetBrix) \
    X(GETSYSTEMSTATUS,                     1, None,                    cmdGetSystemStatus) \
    X(CLEARCOMMSERRORS,                    2, None,                    cmdAcknowledge) \
    X(RESETERRORS,                         3, None,                    cmdAcknowledge) \
    X(LOADCONFIG,                          4, BroadcastAndStatusCheck, cmdLoadConfig) \
    X(READ_CONFIG,                      4119, None,                    cmdLoadConfig) \
    X(PAGEWRITE,                           5, None,                    cmdNotSupported) \
    X(PAGEREAD,                            6, None,                    cmdNotSupported) \
    X(EEPROMWRITE,                         7, None,                    cmdNotSupported) \
    X(EEPROMREAD,                          8, None,                    cmdNotSupported) \
    X(FLASHTEST,                           9, Broadcast,               cmdFlashTest) \
    X(TARGETIOREAD,                       10, None,                    cmdTargetIoRead) \
    X(TARGETIOWRITE,                      11, None,                    cmdTargetIoWrite) \
    X(TARGETON,                           12, Broadcast,               cmdTargetOn) \
    X(TARGETSENSE,                        13, None,                    cmdTargetSense) \
    X(TARGETINITSPI,                      14, None,                    cmdAcknowledge) \
    X(PRETARGETERASE,                     15, None,                    cmdAcknowledge) \
    X(TARGETERASE,                        16, None,                    cmdTargetErase) \
    X(TARGETBLANKCHK,                     17, None,                    cmdAcknowledge) \
    X(TARGETPROG,                         18, None,                    cmdAcknowledge) \
    X(TARGETFUSE,                         19, None,                    cmdAcknowledge) \
    X(TARGETLOCK,                         20, None,                    cmdAcknowledge) \
    X(TARGETAUTOPROG,                     21, Broadcast,               cmdTargetAutoProg) \
    X(TARGETRUN,                        4079, Broadcast,               cmdTargetAutoProg) \
    X(PROMPTFORCOLLECTION,              4080, None,                    cmdPromptForCollection) \
    X(PROMPTFORPROJECT,                 4081, None,                    cmdPromptForProject) \
    X(PROMPTFORPRINTINGTEMPLATE,        4137, None,                    cmdPromptForPrintingTemplate) \
    X(PROMPTFORPRODUCTIONCONTROLFILE,   4138, None,                    cmdPromptForPrintingTemplate) \
    X(SCANJIGSWITCH,                    4082, None,                    cmdScanJigSwitch) \
    X(COMMSPASSTHROUGHINIT,               22, None,                    cmdCommsPassthroughInit) \
    X(COMMSPASSTHROUGHWRITE,              23, None,                    cmdCommsPassthroughWrite) \
    X(COMMSPASSTHROUGHREAD,               24, None,                    cmdCommsPassthroughRead) \
    X(COMMSPASSTHROUGHEND,                25, None,                    cmdAcknowledge) \
    X(TIMEELAPSED,                        26, None,                    cmdTimeElapsed) \
    X(TIMERESET,                          27, None,                    cmdAcknowledge) \
    X(SUPPLYCURRENT,                      28, None,                    cmdSupplyCurrent) \
    X(VERSION,                            29, None,                    cmdVersion) \
    X(NMBFLASHWRITE,                      30, None,                    cmdMemoryWrite) \
    X(WRITEDATATOFILE,                  4089, None,                    cmdMemoryWrite) \
    X(READDATAFROMFILE,                 4108, None,                    cmdMemoryRead) \
    X(UPDATEAUTOPROGRAMPROJECT,         4109, None,                    cmdUpdateAutoProgramProject) \
    X(PROMPTFORNVRFILE,                 4110, None,                    cmdPromptForNvrFile) \
    X(PROMPTFORFILE,                    4116, None,                    cmdPromptForFile) \
    X(PROMPTBARCODE,                    4117, None,                    cmdPromptBarcode) \
    X(PROMPTFORREPOSITORY,              4118, None,                    cmdPromptForRepository) \
    X(SUCCESSMESSAGE,                   4111, None,                    cmdSuccessMessage) \
    X(DISPLAYPARAMETER,                 4120, None,                    cmdDisplayParameter) \
    X(NMBFLASHREAD,                       31, None,                    cmdMemoryRead) \
    X(WRITETARGETRAM,                     83, None,                    cmdMemoryWrite) \
    X(READTARGETRAM,                      84, None,                    cmdMemoryRead) \
    X(NMBEEPROMWRITE,                     32, None,                    cmdMemoryWrite) \
    X(NMBEEPROMREAD,                      33, None,                    cmdMemoryRead) \
    X(NMBSETADDRESS,                      34, None,                    cmdNmbSetAddress) \
    X(NMBFUSEREAD,                        35, None,                    cmdFuseLock) \
    X(NMBFUSEWRITE,                       36, None,                    cmdFuseLock) \
    X(NMBLOCKREAD,                        37, None,                    cmdFuseLock) \
    X(NMBLOCKWRITE,                       38, None,                    cmdFuseLock) \
    X(NMBISPINIT,                         39, None,                    cmdNmbIspInit) \
    X(NMBSIGNATUREREAD,                   40, None,                    cmdNmbSignatureRead) \
    X(NMBFLASHCHECKSUM,                   41, None,                    cmdNmbChecksum) \
    X(NMBEEPROMCHECKSUM,                  42, None,                    cmdNmbChecksum) \
    X(NMBREADADDRESS,                     43, None,                    cmdNmbReadAddress) \
    X(NMBPREPROGRAMINGMODE,               44, None,                    cmdNimbusMode) \
    X(NMBOSCALREAD,                       45, None,                    cmdNmbOscCalRead) \
    X(GONIMBUSMODE,                       46, Broadcast,               cmdNimbusMode) \
    X(TESTEXTFLASH,                       47, None,                    cmdTestExtFlash) \
    X(READDIAGNOSTICS,                    48, None,                    cmdReadDiagnostics) \
    X(READTOPFLASH,                       49, None,                    cmdReadTopFlash) \
    X(GOWAITDISCONNECT,                   51, None,                    cmdGoWaitDisconnect) \
    X(READA2DVALUE,                       52, None,                    cmdNotSupported) \
    X(NMBPOLLEDEEPROMWRITE,               53, None,                    cmdMemoryWrite) \
    X(NMBPOLLEDFLASHWRITE,                54, None,                    cmdMemoryWrite) \
    X(TESTMODEEEPROMWRITE,                55, None,                    cmdTestModeEepromWrite) \
    X(FORCEGOWAITDISCONNECT,              56, None,                    cmdForceGoWaitDisconnect) \
    X(DIRECTSPIIO,                        57, None,                    cmdDirectSpiIo) \
    X(REBOOTME,                           58, None,                    cmdRebootMe) \
    X(GOIMMEDIATEPROG,                    59, None,                    cmdTargetAutoProg) \
    X(GOIMMEDIATEPROGBYSIG,             4045, None,                    cmdProgramBySignature) \
    X(GOAUTOINIT,                         60, None,                    cmdTargetAutoProg) \
    X(SETCONFIGOVERRIDE,                4054, None,                    cmdSetConfigOverride) \
    X(NMBREADPAGELOCKBITS,                73, None,                    cmdNmbReadPageLockBits) \
    X(MEASUREVOLTAGE,                   4055, None,                    cmdMeasureVoltage) \
    X(MEASURECURRENT,                   4056, None,                    cmdMeasureCurrent) \
    X(DISPLAYNOTES,                     4057, None,                    cmdDisplayNotes) \
    X(SETDISPLAYNOTE,                   4058, None,                    cmdSetDisplayNote) \
    X(FORCERESET,                       4059, None,                    cmdResetBrix) \
    X(BROADCASTCONTROL,                   78, None,                    cmdBroadcastControl) \
    X(SETPROGRAMMERPAGEMODE,              81, None,                    cmdSetProgrammerPageMode) \
    X(READAMSCORDIC,                      82, None,                    cmdReadAmsCordic) \
    X(SET_MUX,                          4060, None,                    cmdSetMux) \
    X(SETNEXTMUXCHANNEL,                4062, None,                    cmdSetNextMuxChannel) \
    X(SETMUXCHANNEL,                    4112, None,                    cmdSetMux) \
    X(AUTOMUX,                          4127, None,                    cmdAutoMux) \
    X(CHECKCOMPORTISVANTORAUSBDRIVER,   4128, None,                    cmdCheckComPortIsVantoraUsbDriver) \
    X(OVERRIDEADDRESS,                  4130, None,                    cmdOverrideAddress) \
    X(CHECKDEVICELOCKED,                4131, None,                    cmdCheckDeviceLocked) \
    X(TESTPASSEDMESSAGE,                4132, None,                    cmdTestPassedMessage) \
    X(GENERATES2KEYPAIR,                4129, None,                    cmdGenerateS2KeyPair) \
    X(SETMUXCHANNELMESSAGE,             4113, None,                    cmdSetMuxChannelMessage) \
    X(SETFIELDID,                       4114, None,                    cmdSetFieldId) \
    X(SKIPBLANKPAGEWRITE,               4115, None,                    cmdChannelOption) \
    X(SIGNATUREMASK,                    4061, None,                    cmdSignatureMask) \
    X(NMBAMSREAD,                       4063, None,                    cmdNmbAmsRead) \
    X(NMBAMSWRITE,                      4064, None,                    cmdNmbAmsWrite) \
    X(ONERRORSCRIPT,                    4090, None,                    cmdOnErrorScript) \
    X(ERASEFLASHSECTOR,                 4091, None,                    cmdEraseFlashSector) \
    X(PROJECTDESCRIPTIONS,              4092, None,                    cmdProjectDescriptions) \
    X(SETCHANNELNAME,                   4093, None,                    cmdSetChannelName) \
    X(CHECKPROGTYPE,                    4094, None,                    cmdCheckProgType) \
    X(STARTRETRYSECTION,                4095, None,                    cmdStartRetrySection) \
    X(ENDRETRYSECTION,                  4096, None,                    cmdEndRetrySection) \
    X(STARTTESTSECTION,                 4121, None,                    cmdStartTestSection) \
    X(ENDTESTSECTION,                   4122, None,                    cmdEndTestSection) \
    X(SHOWINSTRUCTIONS,                 4123, None,                    cmdShowInstructions) \
    X(SETCOMPORT,                       4097, None,                    cmdSetComPort) \
    X(TVCCPOWERSUPPLYCALIBRATIONCHECK,  4098, None,                    cmdCalibrationCheck) \
    X(TVPPPOWERSUPPLYCALIBRATIONCHECK,  4099, None,                    cmdCalibrationCheck) \
    X(BOOTLOADERVERSIONCHECK,           4100, None,                    cmdBootloaderVersionCheck) \
    X(DUPLICATEFILE,                    4101, None,                    cmdDuplicateFile) \
    X(CHECKPROJECTINPROGRAMMER,         4103, None,                    cmdCheckProjectInProgrammer) \
    X(DECODESIGMAFILE,                  4104, None,                    cmdDecodeSigmaFile) \
    X(PROCESSDATABASERESULTS,           4139, None,                    cmdProcessDatabaseResults) \
    X(CHECKUPDATEDATABASE,              4105, None,                    cmdCheckUpdateDatabase) \
    X(CHECKUPDATEDATABASE2,             4140, None,                    cmdCheckUpdateDatabase) \
    X(CHECKPRINTERTEMPLATE,             4141, None,                    cmdCheckPrinterTemplate) \
    X(SETINSERTSCRIPTNAME,              4142, None,                    cmdSetInsertScriptName) \
    X(VALIDATES2PUBLICKEY,              4143, None,                    cmdValidateS2PublicKey) \
    X(SECTIONCONDITION,                 4106, None,                    cmdSectionCondition) \
    X(COMMANDCONDITION,                 4107, None,                    cmdCommandCondition)


// Every keyword's code under the keyword's own name: ScriptCode::FORCERESET is 4059.
namespace ScriptCode {
#define CORVANE_SCRIPT_CODE(keyword, code, rule, handler) inline constexpr int keyword = code;
CORVANE_SCRIPT_KEYWORDS(CORVANE_SCRIPT_CODE)
#undef CORVANE_SCRIPT_CODE
} // namespace ScriptCode

enum class BroadcastRule {
    None,
    Broadcast,               // CanBroadcast set, StatusCheck cleared
    StatusCheck,             // CanBroadcast cleared, StatusCheck set
    BroadcastAndStatusCheck, // both set
    WaitStates,              // as Broadcast, only for the three broadcastable wait parameters
};

struct KeywordRow
{
    const char *keyword;
    int code;
    BroadcastRule rule;
};

// A script line taken apart once: its upper-cased text, its first two words and the row of
// its keyword (nullptr for a keyword the list does not have).
struct ScriptLine
{
    explicit ScriptLine(const QString &line);

    QString work;
    QString keyword;
    QString parameter;
    const KeywordRow *row = nullptr;
};

namespace Keywords {

// A line the runner passes over without looking for a keyword: shorter than four
// characters, a comment (';') or a label (':').
bool isSkippedLine(const QString &line);
// All rows, in the order of the list.
const KeywordRow *begin();
const KeywordRow *end();
int count();
// The row of a keyword (exact, case counting), or nullptr.
const KeywordRow *find(const QString &keyword);
// The keyword of a code, or nullptr when no keyword yields it.
const char *keywordOf(int code);
// The broadcast runner's two flags for a line of the keyword: set or cleared as the row's
// rule says, left as they are where it says nothing.
void broadcastFlags(const KeywordRow &row, const QString &parameter, bool &CanBroadcast, bool &StatusCheck);

} // namespace Keywords
