#pragma once
// The rules of the printing macros frame TfraPrintingMacro and of its editor
// TfEditMacroParams, without widgets: the macro rows, how they are stored in an ini file
// or registry section, the import of replacements and script wizard files with their
// default test values, and the editor's OK check and preview.

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;
class OperatorPrompts;
class RegIniFile;

struct MacroRow
{
    QString macro;
    QString replace;
    QString convert; // "YES", "NO" or what the store held; shown in test mode only
};

class PrintingMacroState
{
public:
    static constexpr const char *kDefaultSection = "Pass Printing Macros";

    // The store: an ini file, or a registry ini, whichever is set; the ini file wins.
    void SetIniFile(IniFile *ini) { m_ini = ini; }
    void SetRegIniFile(RegIniFile *reg) { m_reg = reg; }
    QString Section = QLatin1String(kDefaultSection);

    bool TestPrinting() const { return m_testPrinting; }
    void SetTestPrinting(bool value) { m_testPrinting = value; }

    const QList<MacroRow> &Rows() const { return m_rows; }

    // Replaces the rows by those stored in the section.
    void ReadOptions();
    // Writes "Count" and every row, numbered afresh from 0; "Convert n" in test mode only.
    // When the ini file refuses a write the rows it holds are read back and the operator is
    // told why ("Failed to Save" and the reason) once the event that made the change returned.
    void SaveOptions();
    // Appends a row (convert filled only in test mode). Does not save.
    void AddMacro(const QString &macro, const QString &replacement, bool convert);

    // The frame's actions: each saves the whole list.
    void Add(const QString &macro, const QString &replacement, bool convert);
    void Edit(int row, const QString &macro, const QString &replacement, bool convert);
    void Remove(int row);
    // Appends the entries of a replacements or script wizard file; saves also when
    // fileName is empty (a cancelled file dialog).
    void ImportFile(const QString &fileName);
    // Asks for the file, then ImportFile.
    void Import(OperatorPrompts &prompts);

    // The test value an imported entry without one gets.
    static QString DefaultTestValue(const QString &macro);
    // The editor's rules.
    static bool EditorOkEnabled(const QString &macro, const QString &replacement);
    static QString AsciiPreview(const QString &replacement);

    // The rows as a print's macro list: macro=replacement, one line per row.
    QStringList MacroLines() const;

private:
    QString read(const QString &key, const QString &def) const;
    int readInteger(const QString &key, int def) const;
    // False when the ini file refused it.
    bool write(const QString &key, const QString &value);

    IniFile *m_ini = nullptr;
    RegIniFile *m_reg = nullptr;
    bool m_testPrinting = false;
    QList<MacroRow> m_rows;
};
