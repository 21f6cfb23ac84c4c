// Compiled against the link layer's include view: the layer's own headers and those of the
// layers below it are there.
#include "link/BrixComs.h"
#include "platform/ComPort.h"

int rightWayInclude()
{
    return TBrixComs::CommsTimeout;
}
