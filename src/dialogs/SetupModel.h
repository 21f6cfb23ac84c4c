#pragma once
// What the setup dialog edits: the keys of the configuration in their model form
// (booleans and numbers as decimal text, passwords in clear). The station's configuration
// implements it; every setter writes its key to the working copy at once, so the dialog
// keeps no settings of its own.

#include <QString>

class SetupModel
{
public:
    virtual ~SetupModel() = default;

    virtual QString value(const QString &section, const QString &key) const = 0;
    virtual bool flag(const QString &section, const QString &key) const = 0;
    virtual qint64 number(const QString &section, const QString &key) const = 0;
    // False when the key is unknown or the working copy could not be written.
    virtual bool setValue(const QString &section, const QString &key, const QString &value) = 0;
    virtual bool setFlag(const QString &section, const QString &key, bool on) = 0;
    virtual bool setNumber(const QString &section, const QString &key, qint64 n) = 0;
    // Why the last setter that failed did not store its value, as the system said it
    // ("Cannot write …/line.KF~: No space left on device").
    virtual QString writeError() const = 0;
};
