/*
 * Checks the text line built from a connection code, a status and a flush flag. Codes 2, 3 and 12
 * append '#' and the status, then "#Flush" if asked; the other codes drop both.
 */
#include "link/ConnectionMethod.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionMethod, LineCarriesTheStatusAndFlushOnlyForTheWaitingMethods)
{
    struct Case
    {
        int code;
        const char *status;
        bool flush;
        const char *line;
    };
    // An empty status keeps its '#', hence "##Flush" for code 12. The unknown code 42 falls back
    // to None.
    const Case cases[] = {
        {2, "REMOTESTART", true, "ConnectionType RemoteApp #REMOTESTART#Flush"},
        {2, "WAITING", false, "ConnectionType RemoteApp #WAITING"},
        {3, "READY", false, "ConnectionType RemoteAppAuto #READY"},
        {12, "", true, "ConnectionType RemoteAppDebug ##Flush"},
        {0, "REMOTESTART", true, "ConnectionType Auto"},
        {1, "READY", false, "ConnectionType Button"},
        {9, "", false, "ConnectionType Momentary push-button START / STOP switch"},
        {10, "", true, "ConnectionType TestButton"},
        {13, "", false, "ConnectionType Disconnect"},
        {42, "READY", true, "ConnectionType None"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(methodLine(c.code, QString::fromLatin1(c.status), c.flush), QString::fromLatin1(c.line));
    }
}

} // namespace
