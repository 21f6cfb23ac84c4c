#pragma once
// Secrets at rest: login passwords as argon2id hashes, and passwords that the program
// must be able to give back (database, zip) sealed with a per-user key. Nothing here
// ever logs a secret; failures are logged without the value.

#include <QString>

#include <array>
#include <optional>

namespace Secrets {

// An argon2id hash string (libsodium's crypto_pwhash_str form); empty when hashing
// failed (out of memory), which a caller must treat as "not stored".
QString hashPassword(const QString &password);
// The cost of new hashes: libsodium's interactive limits unless lowered. Only the tests
// lower it, to the library's minimum; a hash carries its own cost, so verifying is
// unaffected.
void useCheapHashesForTests();
// True only when stored is a hash that password matches. An empty, truncated or foreign
// stored value refuses the login.
bool verifyPassword(const QString &stored, const QString &password);
// True when value has the form of a hash that verifyPassword reads (argon2id).
bool isPasswordHash(const QString &value);
// Compares two texts in a time that tells nothing about where they differ or how long
// either is: for secrets an earlier installation stored in clear.
bool equalInConstantTime(const QString &a, const QString &b);

// Sealed values carry this marker so that a plain legacy value can be told apart.
inline constexpr char kProtectedMarker[] = "sbx1:";

bool isProtected(const QString &value);

// Seals plain with the key of the key file, creating the key file (mode 0600) on first
// use. Returns nothing when no key can be had; a caller then stores nothing rather than
// the clear text.
std::optional<QString> protect(const QString &plain);
// Opens a sealed value. Nothing when the value is not sealed, was tampered with, or was
// sealed with another key (another user or station).
std::optional<QString> unprotect(const QString &sealed);

// For values read from a file: a sealed value is opened (an unopenable one counts as
// missing, an empty text); a plain legacy value is taken as it stands.
QString reveal(const QString &stored);

// Reads the 32-byte key of a key file, or with create makes the file (mode 0600, random
// key, missing folders 0700) when it does not exist. False when no key can be had, with the
// operator's text in reason; key is then unspecified. A key file that other users can read
// or change is refused, with the command that mends it.
bool loadKeyFile(const QString &path, std::array<unsigned char, 32> &key, bool create, QString *reason = nullptr);

// Makes the missing folders of folder, each with mode 0700; folders that exist keep theirs.
bool makePrivateFolder(const QString &folder);

// Files that hold secrets: the missing folders of path are made with mode 0700, and the file
// itself, when missing, empty with mode 0600, so that whatever writes it next (a save that
// replaces the file keeps its mode) never leaves it readable by others. With
// narrowExisting a regular file, and its own folder, that others can reach are narrowed to 0600
// and 0700. False when the file cannot be made or narrowed.
bool preparePrivateFile(const QString &path, bool narrowExisting);

// The key file: "secret.key" in the per-user data folder unless a test sets another.
QString keyFilePath();
void setKeyFilePath(const QString &path); // an empty path restores the default

} // namespace Secrets
