#pragma once
// The supervisor's and the operator's passwords, as the login, the password change and the
// repository's delete check read them: registry key Software\Vantora\PellMon of the
// current user, values "Password" and "Operator", each an argon2id hash string. A value
// that is missing or empty gives way to the role's default, a setting beside it ("Default
// Password", "Default Operator") that the set-up writes, also as a hash; no password is
// built into the program.
//
// A value that is no hash was stored in clear by an earlier installation: it is compared
// in constant time and replaced by its hash after a good login. A store whose file cannot
// be read refuses every login rather than falling back on the defaults. No text here ever
// holds a password.

#include <QString>

class PasswordStore
{
public:
    enum class Role { Supervisor, Operator };
    enum class Outcome {
        Supervisor, // the text is the supervisor's password
        Operator,   // the text is the operator's password (and not the supervisor's)
        NoMatch,
        Unreadable,  // the store's file cannot be read: nobody logs in
        WriteFailed, // a change matched but the new password could not be stored
    };

    static const QString KeyPath;
    static QString valueName(Role role);
    static QString defaultName(Role role);

    // Which role the text opens. A text that matches both is the supervisor's.
    Outcome check(const QString &typed);
    // Stores newPassword for the role whose password current is; the other role's value
    // stays as it was.
    Outcome change(const QString &current, const QString &newPassword);
    // The repository's delete check: true only for the supervisor's password.
    bool matchesSupervisor(const QString &typed);
    // Where the store lives, for the operator's message when it cannot be read or written.
    static QString location();

    // The operator's texts for the outcomes that are not a match.
    static const QString InvalidPasswordText;
    static QString unreadableText();
    static QString writeFailedText();

private:
    Outcome match(const QString &typed, bool upgradeLegacy);
};
