#include "engine/BrixScript.h"
#include "engine/Keywords.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

struct Expected
{
    const char *keyword;
    int code;
};

// The script language's keywords and their command codes, in the order of the language's
// own list.
const Expected kExpected[] = {
    {"WAIT", 4001}, {"DELAY", 4000}, {"SCANBARCODE", 4002}, {"GETUNIQUEID", 4003},
    {"SHOWMESSAGE", 4004}, {"MANUALTEST", 4083}, {"LABEL", 4005}, {"PUTREADBUFFER", 4007},
    {"SUCCESS", 4008}, {"GENERATEREPORT", 4125}, {"CHECKFILEEXISTS", 4126}, {"CHECKMUXCHANNEL", 4124},
    {"LOGTODB", 4009}, {"STARTSCRIPTTIMER", 4010}, {"STOPSCRIPTTIMER", 4011}, {"CRC", 4012},
    {"VALIDATE", 4013}, {"MANUALCONNECT", 4014}, {"SETMAINTABLE", 4015}, {"SETFLASHALIGN", 4016},
    {"SETEEPROMALIGN", 4066}, {"SETTARGETDEVICE", 4017}, {"CONNECTIONTYPE", 4067},
    {"DISCONNECTIONTYPE", 4068}, {"READAGC", 4069}, {"INCREMENTREPOSITORY", 4070},
    {"ZEBRAPRINT", 4072}, {"PRINT", 4136}, {"ONALLTESTSPASSPRINT", 4133}, {"TESTVIEW", 4134},
    {"CHECKDATABASEVALUE", 4135}, {"GETSERIALNUMBER", 4073}, {"GETPROGRAMMERSERIALNUMBER", 4084},
    {"GETPROGRAMMERFIRMWAREVERSION", 4085}, {"GETPROJECTLISTFROMPROGRAMMER", 4086},
    {"CHECKSERIALNUMBERISUNIQUE", 4087}, {"CALCSIGMANVRCHECKSUM", 4088}, {"CHECKSERIALNUMBER", 4074},
    {"RUNEXE", 4075}, {"SCRIPTTITLE", 4076}, {"ONERRORNOTE", 4077}, {"ONERRORPRINTOPTIONS", 4078},
    {"WAITDB", 4018}, {"SETDB", 3419}, {"SWAPFLASHBYTES", 4020}, {"SWAPEEPROMBYTES", 4065},
    {"INSERTSCRIPT", 4021}, {"PUTINNMBMODE", 4022}, {"CANPOWERTARGET", 4023},
    {"CANGOWAITDISCONNECT", 4024}, {"CHECKSIGNATURE", 4025}, {"LOGAUTODIAGNOSTICS", 4026},
    {"READFLASHCHECKSUM", 4027}, {"VALIDATEFLASHCHECKSUM", 4028}, {"READEEPROMCHECKSUM", 4029},
    {"VALIDATEEEPROMCHECKSUM", 4030}, {"NMBFUSEVERIFY", 4031}, {"NMBPREERASEFUSEVERIFY", 4047},
    {"NMBPOSTERASEFUSEVERIFY", 4048}, {"CHECKJTAGID", 4049}, {"VALIDATEDBVERSION", 4032},
    {"SETBASEPROJECT", 4033}, {"FLUSHDB", 4034}, {"QDKFLASHVERIFY", 4036}, {"QDKEEPROMVERIFY", 4037},
    {"TARGETAUTOPROGBYSIG", 4038}, {"READTARGETSENSEVOLTAGE", 4039}, {"SETPROGPROJECTBYSIG", 4040},
    {"SETPROGPROJECT", 4041}, {"GETHOMEID", 4042}, {"SETHOMEID", 4043}, {"WRITEOSCALBYTE", 4044},
    {"DISPLAYSIGNATURE", 4046}, {"NMBLOCKVERIFY", 4050}, {"VERIFYREADDBVALUES", 4053},
    {"RESETBRIX", 0}, {"GETSYSTEMSTATUS", 1}, {"CLEARCOMMSERRORS", 2}, {"RESETERRORS", 3},
    {"LOADCONFIG", 4}, {"READ_CONFIG", 4119}, {"PAGEWRITE", 5}, {"PAGEREAD", 6}, {"EEPROMWRITE", 7},
    {"EEPROMREAD", 8}, {"FLASHTEST", 9}, {"TARGETIOREAD", 10}, {"TARGETIOWRITE", 11}, {"TARGETON", 12},
    {"TARGETSENSE", 13}, {"TARGETINITSPI", 14}, {"PRETARGETERASE", 15}, {"TARGETERASE", 16},
    {"TARGETBLANKCHK", 17}, {"TARGETPROG", 18}, {"TARGETFUSE", 19}, {"TARGETLOCK", 20},
    {"TARGETAUTOPROG", 21}, {"TARGETRUN", 4079}, {"PROMPTFORCOLLECTION", 4080},
    {"PROMPTFORPROJECT", 4081}, {"PROMPTFORPRINTINGTEMPLATE", 4137},
    {"PROMPTFORPRODUCTIONCONTROLFILE", 4138}, {"SCANJIGSWITCH", 4082}, {"COMMSPASSTHROUGHINIT", 22},
    {"COMMSPASSTHROUGHWRITE", 23}, {"COMMSPASSTHROUGHREAD", 24}, {"COMMSPASSTHROUGHEND", 25},
    {"TIMEELAPSED", 26}, {"TIMERESET", 27}, {"SUPPLYCURRENT", 28}, {"VERSION", 29},
    {"NMBFLASHWRITE", 30}, {"WRITEDATATOFILE", 4089}, {"READDATAFROMFILE", 4108},
    {"UPDATEAUTOPROGRAMPROJECT", 4109}, {"PROMPTFORNVRFILE", 4110}, {"PROMPTFORFILE", 4116},
    {"PROMPTBARCODE", 4117}, {"PROMPTFORREPOSITORY", 4118}, {"SUCCESSMESSAGE", 4111},
    {"DISPLAYPARAMETER", 4120}, {"NMBFLASHREAD", 31}, {"WRITETARGETRAM", 83}, {"READTARGETRAM", 84},
    {"NMBEEPROMWRITE", 32}, {"NMBEEPROMREAD", 33}, {"NMBSETADDRESS", 34}, {"NMBFUSEREAD", 35},
    {"NMBFUSEWRITE", 36}, {"NMBLOCKREAD", 37}, {"NMBLOCKWRITE", 38}, {"NMBISPINIT", 39},
    {"NMBSIGNATUREREAD", 40}, {"NMBFLASHCHECKSUM", 41}, {"NMBEEPROMCHECKSUM", 42},
    {"NMBREADADDRESS", 43}, {"NMBPREPROGRAMINGMODE", 44}, {"NMBOSCALREAD", 45}, {"GONIMBUSMODE", 46},
    {"TESTEXTFLASH", 47}, {"READDIAGNOSTICS", 48}, {"READTOPFLASH", 49}, {"GOWAITDISCONNECT", 51},
    {"READA2DVALUE", 52}, {"NMBPOLLEDEEPROMWRITE", 53}, {"NMBPOLLEDFLASHWRITE", 54},
    {"TESTMODEEEPROMWRITE", 55}, {"FORCEGOWAITDISCONNECT", 56}, {"DIRECTSPIIO", 57}, {"REBOOTME", 58},
    {"GOIMMEDIATEPROG", 59}, {"GOIMMEDIATEPROGBYSIG", 4045}, {"GOAUTOINIT", 60},
    {"SETCONFIGOVERRIDE", 4054}, {"NMBREADPAGELOCKBITS", 73}, {"MEASUREVOLTAGE", 4055},
    {"MEASURECURRENT", 4056}, {"DISPLAYNOTES", 4057}, {"SETDISPLAYNOTE", 4058}, {"FORCERESET", 4059},
    {"BROADCASTCONTROL", 78}, {"SETPROGRAMMERPAGEMODE", 81}, {"READAMSCORDIC", 82}, {"SET_MUX", 4060},
    {"SETNEXTMUXCHANNEL", 4062}, {"SETMUXCHANNEL", 4112}, {"AUTOMUX", 4127},
    {"CHECKCOMPORTISVANTORAUSBDRIVER", 4128}, {"OVERRIDEADDRESS", 4130}, {"CHECKDEVICELOCKED", 4131},
    {"TESTPASSEDMESSAGE", 4132}, {"GENERATES2KEYPAIR", 4129}, {"SETMUXCHANNELMESSAGE", 4113},
    {"SETFIELDID", 4114}, {"SKIPBLANKPAGEWRITE", 4115}, {"SIGNATUREMASK", 4061}, {"NMBAMSREAD", 4063},
    {"NMBAMSWRITE", 4064}, {"ONERRORSCRIPT", 4090}, {"ERASEFLASHSECTOR", 4091},
    {"PROJECTDESCRIPTIONS", 4092}, {"SETCHANNELNAME", 4093}, {"CHECKPROGTYPE", 4094},
    {"STARTRETRYSECTION", 4095}, {"ENDRETRYSECTION", 4096}, {"STARTTESTSECTION", 4121},
    {"ENDTESTSECTION", 4122}, {"SHOWINSTRUCTIONS", 4123}, {"SETCOMPORT", 4097},
    {"TVCCPOWERSUPPLYCALIBRATIONCHECK", 4098}, {"TVPPPOWERSUPPLYCALIBRATIONCHECK", 4099},
    {"BOOTLOADERVERSIONCHECK", 4100}, {"DUPLICATEFILE", 4101}, {"CHECKPROJECTINPROGRAMMER", 4103},
    {"DECODESIGMAFILE", 4104}, {"PROCESSDATABASERESULTS", 4139}, {"CHECKUPDATEDATABASE", 4105},
    {"CHECKUPDATEDATABASE2", 4140}, {"CHECKPRINTERTEMPLATE", 4141}, {"SETINSERTSCRIPTNAME", 4142},
    {"VALIDATES2PUBLICKEY", 4143}, {"SECTIONCONDITION", 4106}, {"COMMANDCONDITION", 4107},
};

} // namespace

TEST(Keywords, EveryKeywordGivesItsCode)
{
    TestEngine engine;
    QSet<QString> keywords;
    QSet<int> codes;
    for (const Expected &e : kExpected) {
        int code = -1;
        bool canBroadcast = false, statusCheck = false;
        ASSERT_TRUE(engine.ParseCommand(QLatin1String(e.keyword), QString(), code, canBroadcast, statusCheck))
            << e.keyword;
        EXPECT_EQ(code, e.code) << e.keyword;
        EXPECT_FALSE(keywords.contains(QLatin1String(e.keyword))) << "duplicate keyword " << e.keyword;
        EXPECT_FALSE(codes.contains(e.code)) << "duplicate code " << e.code;
        keywords.insert(QLatin1String(e.keyword));
        codes.insert(e.code);
    }
    // The table holds these rows and nothing else.
    EXPECT_EQ(Keywords::count(), int(std::size(kExpected)));
    for (const KeywordRow *row = Keywords::begin(); row != Keywords::end(); ++row)
        EXPECT_TRUE(keywords.contains(QLatin1String(row->keyword))) << "unexpected keyword " << row->keyword;
}

TEST(Keywords, CodesWithoutKeyword)
{
    const int withoutKeyword[] = {50, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 79, 80,
                                  4006, 4019, 4035, 4051, 4052, 4071, 4102};
    for (int code : withoutKeyword)
        EXPECT_EQ(Keywords::keywordOf(code), nullptr) << code;
}

TEST(Keywords, MatchIsExactAndLeavesEverythingOnNoMatch)
{
    TestEngine engine;
    for (const char *word : {"wait", "Wait", "WAIT ", " WAIT", "WAITS", "", "READCONFIG"}) {
        int code = 777;
        bool canBroadcast = true, statusCheck = true;
        EXPECT_FALSE(engine.ParseCommand(QLatin1String(word), QString(), code, canBroadcast, statusCheck)) << word;
        EXPECT_EQ(code, 777);
        EXPECT_TRUE(canBroadcast);
        EXPECT_TRUE(statusCheck);
    }
}

TEST(Keywords, BroadcastFlags)
{
    TestEngine engine;
    struct Case {
        const char *keyword;
        const char *parameter;
        bool startFlags; // both flags before the call
        bool canBroadcast;
        bool statusCheck;
    } cases[] = {
        {"WAIT", "STATE=WAITDISCONNECTION", false, true, false},
        {"WAIT", "STATE=CONNECTED", true, true, false},
        {"WAIT", "NEWRECORD", false, true, false},
        {"WAIT", "STATE=NIMBUS_MODE", false, false, false},
        {"WAIT", "STATE=NIMBUS_MODE", true, true, true}, // left as they were
        {"CRC", "", false, true, false},
        {"RESETBRIX", "", true, false, true},
        {"LOADCONFIG", "", false, true, true},
        {"FLASHTEST", "", false, true, false},
        {"TARGETON", "", true, true, false},
        {"TARGETAUTOPROG", "", false, true, false},
        {"TARGETRUN", "", false, true, false},
        {"GONIMBUSMODE", "", false, true, false},
        {"TARGETPROG", "", false, false, false},
        {"TARGETPROG", "", true, true, true}, // rows without a flag never clear one
    };
    for (const Case &c : cases) {
        int code = 0;
        bool canBroadcast = c.startFlags, statusCheck = c.startFlags;
        ASSERT_TRUE(engine.ParseCommand(QLatin1String(c.keyword), QLatin1String(c.parameter), code, canBroadcast,
                                        statusCheck));
        EXPECT_EQ(canBroadcast, c.canBroadcast) << c.keyword << ' ' << c.parameter;
        EXPECT_EQ(statusCheck, c.statusCheck) << c.keyword << ' ' << c.parameter;
    }
}
