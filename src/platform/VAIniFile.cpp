/*
 * Each write tests the lock first, so a locked call returns false before IniFile is reached.
 * Floats go out in the current separator and come back through up to two parses.
 */
#include "platform/VAIniFile.h"

#include "platform/UtilsVCL.h"

TVAIniFile::TVAIniFile(const QString &fileName)
    : IniFile(fileName, Mode::Buffered, Encoding::Windows1252)
{
}

bool TVAIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return !WriteProtected && IniFile::WriteString(section, key, value);
}

bool TVAIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return !WriteProtected && IniFile::WriteInteger(section, key, value);
}

bool TVAIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return !WriteProtected && IniFile::WriteBool(section, key, value);
}

bool TVAIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // The separator is fetched at every call, so one file can hold numbers written with different
    // separators.
    return !WriteProtected && IniFile::WriteFloat(section, key, value, GetDecimalSeparator());
}

double TVAIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    const QString text = ReadString(section, key, QString());
    if (text.isEmpty())
        return def;
    const QChar separator = GetDecimalSeparator();
    double value = 0;
    if (toDouble(text, separator, value))
        return value;
    // Any other separator has no counterpart to try.
    if (separator != QLatin1Char('.') && separator != QLatin1Char(','))
        return def;
    // With "," set, "2.5" fails above and is read here with "." as 2.5.
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    return toDouble(text, other, value) ? value : def;
}
