// The registry store's text is byte for byte the one QSettings itself writes for the same
// values, so QSettings reads back what it would have read from its own file.

#include "platform/SettingsText.h"
#include "common/QtPrinters.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The same map goes through QSettings into a temporary INI file and through settingsText, and the
// two results must be equal. The entries differ in what they ask of the escaping, so a new value
// type or key form needs its own row here.
TEST(SettingsText, IsWhatQSettingsWrites)
{
    // The array starts as 44 NUL bytes and four are then set. The '5' matters because a
    // hexadecimal escape has no fixed length: a plain 5 after an escaped NUL could be read back as
    // part of that escape.
    QByteArray binary(44, '\0');
    binary[0] = 44;
    binary[1] = '5'; // a digit right after a NUL byte
    binary[2] = char(0x7F);
    binary[43] = char(0xFF);
    // QMap iterates by full key, where a blank sorts before a slash, so "Software Other/y" comes
    // ahead of the "Software/..." keys. As section names the order is reversed, so walking the map
    // alone does not give the order of sections.
    const QMap<QString, QVariant> values{
        {QStringLiteral("top"), QStringLiteral("in [General]")},
        {QStringLiteral("General/x"), QStringLiteral("a section named General")},
        {QStringLiteral("Software/%key"), QString()},
        {QStringLiteral("Software/Vantora/Tools/COM3/TempBaudRate"), QStringLiteral("38400")},
        {QStringLiteral("Software/Vantora/Tools/Startup/Startup NVR File %2Fhome%2Fop 100%25"), QStringLiteral("b.nef")},
        {QStringLiteral("Software/Vantora/Texts/%()"), QStringLiteral("nameless")},
        {QStringLiteral("Software/Vantora/Texts/blanks"), QStringLiteral("  leading and trailing  ")},
        {QStringLiteral("Software/Vantora/Texts/list"), QStringLiteral("a, b, c")},
        {QStringLiteral("Software/Vantora/Texts/at"), QStringLiteral("@ByteArray(not binary)")},
        {QStringLiteral("Software/Vantora/Texts/quotes"), QStringLiteral("semi;colon=equals \"quoted\" back\\slash")},
        {QStringLiteral("Software/Vantora/Texts/controls"), QStringLiteral("tab\there\r\nbell\a,\x01" "1")},
        {QStringLiteral("Software/Vantora/Texts/unicode"), QString::fromUtf8("Zürich € 2° 😀")},
        {QString::fromUtf8("Software/Vantora/Ünïcode key €"), QStringLiteral("v")},
        {QStringLiteral("Software/Vantora/Texts/nul"), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {QStringLiteral("Software/Vantora/Bin/fPromptDialog"), binary},
        {QStringLiteral("Software/Vantora/Bin/empty"), QByteArray()},
        {QStringLiteral("Software/Vantora/Lists/two"), QStringList{QStringLiteral("x"), QStringLiteral("y;z")}},
        {QStringLiteral("Software/Vantora/Lists/none"), QStringList()},
        {QStringLiteral("Software/Vantora/Other/number"), 12},
        {QStringLiteral("Software/Vantora/Other/date"), QDate(2026, 12, 13)},
        {QStringLiteral("Software Other/y"), QStringLiteral("a section sorted after Software")},
    };
    QTemporaryDir dir;
    const QString theirs = dir.filePath(QStringLiteral("qsettings.ini"));
    {
        // The inner scope is needed: QSettings writes pending values when it is destroyed, so the
        // file is complete before it is opened below.
        QSettings settings(theirs, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QFile file(theirs);
    // Opened without the Text flag, so line ends are compared as they stand on disk.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(settingsText(values), file.readAll());
}

} // namespace
