#pragma once
// Handlers of the commands on the target's signature: the check against expected values
// with its recovery, the mask of ignored bits, the trace line, and the choice of a project
// by signature (SignatureCommands.cpp).

#include <QString>
#include <QtGlobal>

struct CommandContext;

bool cmdCheckSignature(CommandContext &ctx);       // CHECKSIGNATURE sig1 [sig2 [sig3]] [#n | #NO_RETRY [#section]]
bool cmdSignatureMask(CommandContext &ctx);        // SIGNATUREMASK mask
bool cmdDisplaySignature(CommandContext &ctx);     // DISPLAYSIGNATURE
bool cmdProgramBySignature(CommandContext &ctx);   // TARGETAUTOPROGBYSIG map, GOIMMEDIATEPROGBYSIG map
bool cmdSetProgProjectBySignature(CommandContext &ctx); // SETPROGPROJECTBYSIG map

namespace SignatureMatch {

// Whether an expected signature matches the one read, the bits of mask ignored; a negative
// mask also ignores the upper 32 bits.
bool matches(qint64 expected, qint64 read, int mask);

// The value a map of "signature=name" entries, separated by commas, gives for a signature:
// the first entry whose name equals the signature's text (any case). Empty when none does.
QString lookup(const QString &map, qint64 signature);

} // namespace SignatureMatch
