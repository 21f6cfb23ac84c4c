#pragma once
// The form in which a production record holds a private key: "S2P1:" and base64 of a
// nonce and the secretbox of the key text. The nonce is a keyed BLAKE2b of the key text,
// so the same key always gives the same stored text and a repeated key can be found in the
// database without ever storing or showing it in clear. Both sub-keys are derived from one
// 32-byte site key in a key file (mode 0600, made on first use); stations that share a
// database must share that file.

#include <QString>

#include <optional>

namespace PrivateKeyForm {

inline constexpr char kMarker[] = "S2P1:";

bool isProtected(const QString &stored);

// The stored form of a key text; nothing when the site key cannot be read or made (the
// caller then stores nothing), with the operator's text in reason.
std::optional<QString> protect(const QString &plain, const QString &siteKeyFile, QString *reason = nullptr);
// The key text of a stored form; nothing when it is not one, was altered, or was made with
// another site key (reason says which). The site key file is never made here.
std::optional<QString> restore(const QString &stored, const QString &siteKeyFile, QString *reason = nullptr);

// A keyed digest of a key (hexadecimal) for comparing keys in memory without keeping them;
// the key of the digest lives only in this process.
QString memoryDigest(const unsigned char *key, int count);

} // namespace PrivateKeyForm
