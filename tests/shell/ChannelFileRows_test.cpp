// The channel frame's NVR parameter file row: a logged-in supervisor picks the channel's
// file through the NVR window; nobody else, and not for a channel being aborted.

#include "MainLoopRig.h"

#include <QFile>

using shelltest::LoopRig;

namespace {

TEST(ChannelFileRows, NvrRowAsksTheSupervisor)
{
    LoopRig r;
    const QString chosen = r.scriptFolder() + QStringLiteral("/Unit.NEF");
    QFile nef(chosen);
    ASSERT_TRUE(nef.open(QIODevice::WriteOnly));
    nef.write("[NVR]\r\nCount=1\r\n[NVR Param 0]\r\nImport=1\r\nName=Region\r\nValue=1\r\n");
    nef.close();
    const QString old = r.scriptFolder() + QStringLiteral("/Old.NEF");
    PellState &f = r.frame(1);
    f.SetScriptName(QStringLiteral("t.VSF"));
    f.SetPromptNVRFileName(old);
    // The handler is a member that may be unset, so it is checked before the clicks below call it.
    ASSERT_TRUE(f.OnNVRParameterFileClick);
    // Baseline for the refused clicks: the number of recorded prompts must be the same after them,
    // which shows that no window was asked for at all.
    const qsizetype before = r.prompts.asked().size();

    for (LoginMode mode : {LoginMode::Production, LoginMode::Operator}) {
        r.loop->loginMode = mode;
        f.OnNVRParameterFileClick(nullptr, 1);
    }
    // The login is raised to supervisor first, so that the aborting connection is the one reason
    // left to refuse this click.
    r.loop->loginMode = LoginMode::Supervisor;
    f.SetConnectionState(csAbort);
    f.OnNVRParameterFileClick(nullptr, 1);
    EXPECT_EQ(r.prompts.asked().size(), before);
    EXPECT_EQ(f.GetPromptNVRFileName(), old);

    f.SetConnectionState(csNone);
    r.prompts.answerNvrFile(std::nullopt, QStringLiteral("Select the NVR Export File"));
    f.OnNVRParameterFileClick(nullptr, 1);
    EXPECT_EQ(f.GetPromptNVRFileName(), old) << "cancelled";
    // The request carries the script name without its extension, "t" for the "t.VSF" set above,
    // and opens on the file the channel already has, which the cancelled prompt left in place.
    const OperatorPrompts::NvrFileRequest &asked = r.prompts.asked().last().nvrFile;
    EXPECT_EQ(asked.scriptName, QStringLiteral("t"));
    EXPECT_EQ(asked.initialFile, old);
    EXPECT_EQ(asked.chooser.folder, r.scriptFolder());
    EXPECT_EQ(asked.chooser.defaultExtension, QStringLiteral("NEF"));
    EXPECT_EQ(asked.chooser.filter, QStringLiteral("NVR Export Files (*.NEF)|*.NEF"));

    r.prompts.answerNvrFile(chosen);
    f.OnNVRParameterFileClick(nullptr, 1);
    EXPECT_EQ(f.GetPromptNVRFileName(), chosen);
    EXPECT_EQ(r.frame(0).GetPromptNVRFileName(), QString()) << "only the clicked channel";
}

} // namespace
