#pragma once
// The codes of the keywords that code refers to by name: ScriptCode::FORCERESET is 4059.
// Only these, so that a new keyword (a row of engine/KeywordTable.h) rebuilds none of their
// users; a keyword gets its name here when code first needs it. engine/Keywords.cpp checks
// at build time that each is its keyword's code in the list.

#define CORVANE_NAMED_SCRIPT_CODES(X) \
    X(CHECKJTAGID,                    4049) \
    X(CHECKPROJECTINPROGRAMMER,       4103) \
    X(CHECKSIGNATURE,                 4025) \
    X(CHECKUPDATEDATABASE2,           4140) \
    X(DISPLAYSIGNATURE,               4046) \
    X(FORCERESET,                     4059) \
    X(GOIMMEDIATEPROGBYSIG,           4045) \
    X(NMBEEPROMREAD,                  33) \
    X(NMBEEPROMWRITE,                 32) \
    X(NMBFLASHCHECKSUM,               41) \
    X(NMBFLASHWRITE,                  30) \
    X(NMBFUSEREAD,                    35) \
    X(NMBFUSEWRITE,                   36) \
    X(NMBLOCKREAD,                    37) \
    X(NMBLOCKWRITE,                   38) \
    X(NMBPREERASEFUSEVERIFY,          4047) \
    X(NMBPREPROGRAMINGMODE,           44) \
    X(NMBSETADDRESS,                  34) \
    X(QDKFLASHVERIFY,                 4036) \
    X(READDATAFROMFILE,               4108) \
    X(READFLASHCHECKSUM,              4027) \
    X(READTOPFLASH,                   49) \
    X(READ_CONFIG,                    4119) \
    X(RUNEXE,                         4075) \
    X(SETDB,                          3419) \
    X(SETMUXCHANNEL,                  4112) \
    X(SET_MUX,                        4060) \
    X(TARGETRUN,                      4079) \
    X(TVPPPOWERSUPPLYCALIBRATIONCHECK,4099) \
    X(VALIDATEDBVERSION,              4032) \
    X(VALIDATEFLASHCHECKSUM,          4028) \
    X(WAIT,                           4001) \
    X(WRITEDATATOFILE,                4089)

namespace ScriptCode {
#define CORVANE_SCRIPT_CODE(keyword, code) inline constexpr int keyword = code;
CORVANE_NAMED_SCRIPT_CODES(CORVANE_SCRIPT_CODE)
#undef CORVANE_SCRIPT_CODE
} // namespace ScriptCode
