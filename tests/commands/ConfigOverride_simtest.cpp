// Loading a project with overrides: the programmer receives the patched configuration,
// from a project file and from a collection, and a refused override fails the line
// without sending anything.

#include "CommandsSimFixture.h"
#include "formats/CollectionBuilder.h"
#include "formats/ConfigImage.h"

#include <QDir>
#include <QFile>

namespace {

// Runs LoadConfig lines against a simulated programmer and compares the configuration it received
// with one built here by hand. project() supplies the source data, which the test writes to the
// script folder as a project file or as part of a collection. expected() applies the same
// overrides to that data, so a match shows that the patched image was sent.
class ConfigOverrideSim : public CommandsSimTest
{
protected:
    ProjectBuilder project(const QByteArray &name) const
    {
        ProjectBuilder b;
        b.projectName = name;
        b.programmerType = 9;
        b.configBase = QByteArray(186, '\0');
        // Differs from the 128 that expected() stores for PsuVoltage=5, so an override that was
        // not applied would show.
        b.configBase[ConfigImage::PsuVoltage] = char(84);
        b.configBase[ConfigImage::FlashPageSize] = char(8); // 256-byte pages
        return b;
    }

    // The image the programmer should hold: the project's with the two overrides applied.
    QByteArray expected(const ProjectBuilder &b) const
    {
        ConfigImage image(b.config());
        image.setByte(ConfigImage::PsuVoltage, 128);
        // The address is stored as a page count plus one: an alignment of 256 would give 0x2000 /
        // 256 + 1 = 33. The alignment is taken from the frame as it stands when expected() is
        // called, after the load.
        image.setWord(ConfigImage::FlashProgEnd, std::uint16_t(0x2000 / frame.DeviceFlashAlign + 1));
        // Has to follow both changes, or the checksum would belong to the unpatched bytes.
        image.setChecksum();
        return image.loadConfigBytes();
    }
};

} // namespace

TEST_F(ConfigOverrideSim, LoadConfigSendsThePatchedImage)
{
    const ProjectBuilder file = project("UNIT");
    ASSERT_TRUE(file.writeTo(QDir(dir.path()).filePath(QStringLiteral("unit.prj"))));
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #unit.prj#PsuVoltage=5,FLASHPROGEND=0x2000")))
        << message.toStdString();
    EXPECT_EQ(programmer().loadedConfig, expected(file));

    CollectionBuilder set;
    set.projects = {project("ALPHA"), project("BETA")};
    set.projects[0].configBase[ConfigImage::Flags0] = char(1); // sends the extra block with the password
    QFile out(QDir(dir.path()).filePath(QStringLiteral("set.bpc")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(set.bytes());
    // Closing flushes the collection to disk before the command opens it.
    out.close();
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #set.bpc#BETA#PsuVoltage=5,FLASHPROGEND=0x2000")))
        << message.toStdString();
    // BETA is the second project, so this also shows that the choice is made by name and not by
    // position.
    EXPECT_EQ(programmer().loadedConfig, expected(set.projects[1]));

    // Kept from the last good load, to show that neither refused line replaces it.
    const QByteArray before = programmer().loadedConfig;
    EXPECT_FALSE(run(QStringLiteral("LoadConfig #set.bpc#ALPHA#ATXM_PASSFILE=missing.bin")));
    EXPECT_EQ(message, QStringLiteral("Failed to find File MISSING.BIN")) << "script lines run in upper case";
    EXPECT_FALSE(run(QStringLiteral("LoadConfig #set.bpc#GAMMA")));
    EXPECT_EQ(programmer().loadedConfig, before) << "nothing sent for a refused load";

    QFile pass(QDir(dir.path()).filePath(QStringLiteral("Pass.bin")));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write(QByteArray::fromHex("0102030405060708"));
    pass.close();
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #set.bpc#ALPHA#ATXM_PASSFILE=pass.bin"))) << message.toStdString();
    // The extra block starts at configuration offset 138, so the password's position is reduced by
    // that much.
    EXPECT_EQ(programmer().extraConfig.mid(ConfigImage::Password - 138, 8), QByteArray::fromHex("0102030405060708"))
        << "the password file found in the script folder without case";
}
