#pragma once
// A script's overrides of a project's configuration for one load: "NAME=value" items in
// comma text (names without case, the first occurrence counts, an empty value is none)
// and the "@FUSEBYTESWRITE:" and "@LOCKBYTESWRITE:" markers, applied to a working copy of
// the 186-byte image, which then carries a fresh checksum.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TBrixScript;

namespace ConfigOverride {

// The value of the first item of the comma text (fromCommaText) named `name`, without
// regard to case; empty when none.
QString valueOf(const QStringList &items, const QString &name);

// Applies the overrides to the image; false, with the reason in message, when an address
// is negative or the password the overrides name cannot be had. The image is then not fit
// to send.
bool OverrideConfig(TBrixScript &engine, int channel, QByteArray &image, const QString &overrides,
                    QString &message);

} // namespace ConfigOverride
