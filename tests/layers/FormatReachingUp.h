// Read, never compiled: a format that includes the records layer, which the layer check
// must find although the formats' include view would let it compile.
#pragma once
#include "records/RecordStore.h"
