#pragma once
// TVAIniFile: the ini file that repository exports and imports go through. It is read
// whole when made and written back by UpdateFile (IniFile's buffered mode), in Windows-1252
// or in the encoding its byte-order mark names. Two additions:
// - WriteProtected turns the four writes into no-ops, so a file opened only to be read
//   can never be changed by mistake;
// - ReadFloat accepts "." and "," as the decimal separator, whichever the station uses,
//   without ever changing the station's own separator.
//
// The inheritance is private so that the lock cannot be passed by through an IniFile
// reference; the reads, the section functions and UpdateFile are IniFile's.

#include "platform/IniFile.h"

class TVAIniFile : private IniFile
{
public:
    explicit TVAIniFile(const QString &fileName);

    bool WriteProtected = false;

    using IniFile::errorString;
    using IniFile::FileName;
    using IniFile::ReadBool;
    using IniFile::ReadInteger;
    using IniFile::ReadSection;
    using IniFile::ReadSections;
    using IniFile::ReadSectionValues;
    using IniFile::ReadString;
    using IniFile::SectionExists;
    using IniFile::setUtf8WhenNeeded;
    using IniFile::UpdateFile;
    using IniFile::ValueExists;

    // False, and nothing changed, while WriteProtected.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    // In the station's decimal separator (GetDecimalSeparator).
    bool WriteFloat(const QString &section, const QString &key, double value);

    // The key's number read with the station's separator, then, when that is "." or ",",
    // with the other one; def for an empty or absent key and for a text neither reads.
    double ReadFloat(const QString &section, const QString &key, double def) const;
};
