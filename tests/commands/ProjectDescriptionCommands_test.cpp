// The "Selected Projects" rows: descriptions with the chosen projects filled in, and the
// pass count of the project being auto-programmed.

#include "CommandsFixture.h"

namespace {

using ProjectDescriptions = CommandsTest;

TEST_F(ProjectDescriptions, ChosenProjectsFillTheGlobalItems)
{
    engine.GlobalProjectsList = {QStringLiteral("Radio=RadioFw_2"), QStringLiteral("Boot=Loader"),
                                 QStringLiteral("Empty=")};
    struct Case {
        const char *line;
        const char *stored;
    } cases[] = {
        {"ProjectDescriptions |Boot=$GLOBAL, Radio=$GLOBAL ,Data=Calib", "Boot=Loader,Radio=RadioFw_2,Data=Calib,"},
        // A key not chosen yet, or chosen empty, keeps its item; keys match case and all.
        {"ProjectDescriptions |Net=$GLOBAL,radio=$GLOBAL,Empty=$GLOBAL", "Net=$GLOBAL,radio=$GLOBAL,Empty=$GLOBAL,"},
        // One item is followed by two empty ones.
        {"ProjectDescriptions |Radio=$GLOBAL", "Radio=RadioFw_2,,,"},
        // Without "$GLOBAL" the text is kept as written.
        {"ProjectDescriptions | Boot=Loader,App=Main ", "Boot=Loader,App=Main"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(state.GetProjectDescriptions(), QLatin1String(c.stored)) << c.line;
    }
    EXPECT_EQ(state.lvInfo.rows[4].value(0), QStringLiteral("App=Main")) << "second \"Selected Projects\" row";

    // An empty line fills in the frame's own descriptions once their keys are chosen.
    state.SetProjectDescriptions(QStringLiteral("Net=$GLOBAL,App=Main,"));
    engine.GlobalProjectsList << QStringLiteral("Net=Gateway");
    EXPECT_TRUE(run(QStringLiteral("ProjectDescriptions")));
    EXPECT_EQ(state.GetProjectDescriptions(), QStringLiteral("Net=Gateway,App=Main,,"));
}

TEST_F(ProjectDescriptions, PassCountsOnTheProgrammedProject)
{
    state.SetProjectDescriptions(QStringLiteral("Boot=Loader,App=Main,Data=Calib"));
    state.SetAutoProgramProject(QStringLiteral("MAIN"));
    EXPECT_TRUE(run(QStringLiteral("UpdateAutoProgramProject")));
    EXPECT_TRUE(run(QStringLiteral("UpdateAutoProgramProject")));
    EXPECT_EQ(state.lvInfo.rows[4].values.size(), 3) << "two passes on the App row";
    EXPECT_EQ(state.lvInfo.rows[3].values.size(), 1);
    EXPECT_EQ(state.lvInfo.rows[5].values.size(), 1);
}

} // namespace
