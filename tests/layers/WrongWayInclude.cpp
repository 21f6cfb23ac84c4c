// Compiled against the link layer's include view: the engine sits above the link, so its
// header is not there and this file must not compile.
#include "engine/BrixScript.h"
