#pragma once
// A configuration on disk: the .KFG and its working copy .KF~ beside it. The program
// never edits the .KFG: a load copies it to the working copy, every change goes to the
// working copy, and Save copies the working copy back.

#include <QString>

#include <memory>

class IniFile;

class ConfigurationFile
{
public:
    ConfigurationFile() = default;
    // dataPath is the folder, useData the base name without extension.
    ConfigurationFile(const QString &dataPath, const QString &useData);
    // The configuration of a chosen .KFG file. Only the last extension is taken off, so
    // "line.a.KFG" names the base "line.a" and loads that very file.
    static ConfigurationFile fromFile(const QString &kfgPath);
    // DEFAULT.KFG in the per-user data folder.
    static ConfigurationFile defaultConfiguration();

    QString DataPath() const { return m_dataPath; }
    QString UseData() const { return m_useData; }
    bool isNull() const { return m_useData.isEmpty(); }

    // The .KFG (as it exists, in whatever letter case) and its working copy.
    QString configPath() const;
    QString workingPath() const;
    // "Corvane - " and "Brix Setup - " are followed by this.
    QString displayName() const { return configPath(); }

    // The DEFAULT.KFG of the per-user data folder (names compared without case), which
    // Save never overwrites.
    bool isDefault() const;

    // Copies the .KFG over the working copy and opens the working copy (write-through).
    // Nothing, with "File Not Found" or the reason, when that cannot be done.
    std::unique_ptr<IniFile> openWorkingCopy(QString *error = nullptr) const;

    // True when the working copy differs from the .KFG, line by line; false when they
    // are equal or either cannot be read.
    bool dataChanged() const;

    enum class SaveResult { Saved, UseSaveAs, WorkingCopyMissing, Failed };
    // Copies the working copy over the .KFG. A missing working copy gives "Failed to find "
    // and its name in error; a failed copy the system's reason ("Cannot write …: No space
    // left on device"), for the caller's "Failed to Save".
    SaveResult save(QString *error = nullptr) const;
    // The copy itself, for a change the operator made outside the setup dialog (the
    // script selection), which DEFAULT.KFG takes like any other configuration.
    SaveResult copyWorkingCopy(QString *error = nullptr) const;
    // Writes the current working copy as a new configuration file; the old configuration
    // and its working copy stay as they are. Returns the new configuration (null on
    // failure, with the system's reason in error); the caller loads it, which makes its
    // working copy.
    ConfigurationFile saveAs(const QString &newKfgPath, QString *error = nullptr) const;

private:
    QString m_dataPath;
    QString m_useData;
};
