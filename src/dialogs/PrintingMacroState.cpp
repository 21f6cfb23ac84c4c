/*
 * Holds the macro rows and moves them between memory, an ini file or registry section, and
 * imported files. Add, Edit, Remove and ImportFile change the rows in memory and then write the
 * whole list through SaveOptions(), while AddMacro leaves saving to its caller. Rows have no
 * identity beyond their position, which is also the number in their stored keys. If the ini file
 * refuses a write, the rows are reloaded from it, so a caller must not assume that its change is
 * still there afterwards.
 */
#include "dialogs/PrintingMacroState.h"

#include "dialogs/RefusedChange.h"
#include "dialogs/SetupState.h"
#include "platform/IniFile.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"
#include "platform/UtilsVCL.h"

namespace {

const QLatin1String kCount("Count");
const QLatin1String kYes("YES");
const QLatin1String kNo("NO");

// Builds the key of one row's value: numbered("Macro", 0) gives "Macro 0".
QString numbered(const char *key, int n)
{
    return QLatin1String(key) + QLatin1Char(' ') + QString::number(n);
}

} // namespace

// With no store set, the default comes back, so ReadOptions() then finds a count of 0 and leaves
// no rows.
QString PrintingMacroState::read(const QString &key, const QString &def) const
{
    if (m_ini)
        return m_ini->ReadString(Section, key, def);
    if (m_reg)
        return m_reg->ReadString(Section, key, def);
    return def;
}

int PrintingMacroState::readInteger(const QString &key, int def) const
{
    if (m_ini)
        return m_ini->ReadInteger(Section, key, def);
    if (m_reg)
        return m_reg->ReadInteger(Section, key, def);
    return def;
}

// Only the ini file can report a refusal here; with the registry, or with no store at all, the
// result is true.
bool PrintingMacroState::write(const QString &key, const QString &value)
{
    if (m_ini)
        return m_ini->WriteString(Section, key, value);
    if (m_reg)
        m_reg->WriteString(Section, key, value);
    return true;
}

void PrintingMacroState::ReadOptions()
{
    m_rows.clear();
    const int count = readInteger(kCount, 0);
    // Count alone decides how many rows there are. With Count 3 and only "Macro 0" stored, rows 1
    // and 2 are still created, with empty texts.
    for (int n = 0; n < count; ++n) {
        MacroRow row;
        row.convert = read(numbered("Convert", n), QString());
        row.replace = read(numbered("Replace", n), QString());
        row.macro = read(numbered("Macro", n), QString());
        m_rows << row;
    }
}

void PrintingMacroState::SaveOptions()
{
    bool stored = true;
    if (m_ini)
        stored = m_ini->WriteInteger(Section, kCount, int(m_rows.size()));
    else if (m_reg)
        m_reg->WriteInteger(Section, kCount, int(m_rows.size()));
    // Stops at the first refused write. Keys beyond the new count are not erased: after going from
    // 3 rows to 2, "Macro 2" can remain in the section, but ReadOptions() stops after row 1.
    for (int n = 0; stored && n < m_rows.size(); ++n)
        stored = write(numbered("Macro", n), m_rows.at(n).macro) && write(numbered("Replace", n), m_rows.at(n).replace)
                 && (!m_testPrinting || write(numbered("Convert", n), m_rows.at(n).convert));
    // Only a write through m_ini can make stored false, so m_ini is set whenever the code below
    // runs.
    if (stored)
        return;
    // The rows show what the file holds, and the operator is told why the change is not in it
    // once the click or key that made it has returned.
    const QString reason = m_ini->errorString();
    ReadOptions();
    RefusedChange::report(nullptr, SetupState::saveFailed(reason));
}

void PrintingMacroState::AddMacro(const QString &macro, const QString &replacement, bool convert)
{
    MacroRow row{macro, replacement, {}};
    // Outside test mode the field stays empty instead of becoming "NO".
    if (m_testPrinting)
        row.convert = convert ? kYes : kNo;
    m_rows << row;
}

void PrintingMacroState::Add(const QString &macro, const QString &replacement, bool convert)
{
    AddMacro(macro, replacement, convert);
    SaveOptions();
}

void PrintingMacroState::Edit(int row, const QString &macro, const QString &replacement, bool convert)
{
    // A row number out of range changes nothing and saves nothing.
    if (row < 0 || row >= m_rows.size())
        return;
    MacroRow &r = m_rows[row];
    r.macro = macro;
    r.replace = replacement;
    // Outside test mode the row keeps the convert text it was loaded with.
    if (m_testPrinting)
        r.convert = convert ? kYes : kNo;
    SaveOptions();
}

void PrintingMacroState::Remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Later rows move down by one number, so saving has to write the list afresh.
    m_rows.removeAt(row);
    SaveOptions();
}

void PrintingMacroState::ImportFile(const QString &fileName)
{
    if (!fileName.isEmpty()) {
        const IniFile file(fileName);
        // Imported files are read from the default section, even when Section names another one
        // for the frame's own store.
        const QString section = QLatin1String(kDefaultSection);
        const int count = file.ReadInteger(section, kCount, 0);
        // A damaged count is bounded by what the section can hold.
        const int entries = qMin(count, int(file.ReadSection(section).size()));
        // With Count damaged to 500 in a section of 7 keys the loop runs 7 times; a negative count
        // skips it.
        for (int n = 0; n < entries; ++n) {
            const QString macro = file.ReadString(section, numbered("Macro", n), QString());
            QString value = file.ReadString(section, numbered("Test Value", n), QString());
            const bool convert = file.ReadString(section, numbered("Convert", n), QString()) == kYes;
            if (value.isEmpty())
                value = DefaultTestValue(macro);
            // AddMacro() rather than Add(), so the list is saved once after the loop and not for
            // each entry.
            AddMacro(macro, value, convert);
        }
    }
    SaveOptions();
}

void PrintingMacroState::Import(OperatorPrompts &prompts)
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Import replacements from Replacements File or Script Wizard File");
    request.filter = QStringLiteral("Vantora Files(*.VSW, *.VRF)|*.VSW;*.VRF");
    request.defaultExtension = QStringLiteral("VSW");
    ImportFile(prompts.chooseFile(request).value_or(QString()));
}

// The names are compared exactly, with case: "%SERIAL%" gives "987654", but "%serial%" gets the
// general prompt text.
QString PrintingMacroState::DefaultTestValue(const QString &macro)
{
    if (macro == QLatin1String("%DSK%"))
        return QStringLiteral("34028-23669-20938-46346-33746-07431-56821-14553");
    if (macro == QLatin1String("%UUID16%"))
        return QStringLiteral("022D01000001010001FFFFFFFFFFFFFF");
    if (macro == QLatin1String("%SERIAL%"))
        return QStringLiteral("987654");
    return QStringLiteral("ENTER TEST VALUE HERE");
}

// Blanks count as text, so a replacement of a single space is accepted.
bool PrintingMacroState::EditorOkEnabled(const QString &macro, const QString &replacement)
{
    return !macro.isEmpty() && !replacement.isEmpty();
}

QString PrintingMacroState::AsciiPreview(const QString &replacement)
{
    return ASCIIToHex(replacement);
}

// A row with macro %SERIAL% and replacement 987654 becomes "%SERIAL%=987654". The convert setting
// is not part of the line.
QStringList PrintingMacroState::MacroLines() const
{
    QStringList lines;
    for (const MacroRow &row : m_rows)
        lines << row.macro + QLatin1Char('=') + row.replace;
    return lines;
}
