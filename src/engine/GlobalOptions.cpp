// TBrixScript: global options and project descriptions.

#include "engine/GlobalOptions.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "engine/BrixScript.h"
#include "platform/UtilsVCL.h"
#include "engine/RecordOps.h"

namespace {

// Marks a description item whose value comes from the record: in Serial=@SerialNo the column name
// follows the mark.
const QString kAt = QStringLiteral("@");
// Only this many description items are kept when one of them names a record column.
constexpr int DescriptionItems = 3;

} // namespace

// Keeps the pointer without taking ownership, so the file must outlive its use here. Null sends
// the global reads back to the registry, and IncrementalFromRegistry then keeps its last value.
void TBrixScript::SetGlobalDataInifile(IniFile *file)
{
    GlobalDataInifile = file;
    if (file)
        IncrementalFromRegistry = file->ReadBool(QStringLiteral("Location"), QStringLiteral("Registry"), true);
}

// An attached file answers alone: a key it lacks gives Default, and the registry is not tried as a
// second source.
QString TBrixScript::ReadGlobalString(const QString &Section, const QString &Key, const QString &Default) const
{
    if (GlobalDataInifile)
        return GlobalDataInifile->ReadString(Section, Key, Default);
    const RegIniFile store(GlobalOptions::RegistryKey);
    return store.ReadString(Section, Key, Default);
}

int TBrixScript::ReadGlobalInteger(const QString &Section, const QString &Key, int Default) const
{
    if (GlobalDataInifile)
        return GlobalDataInifile->ReadInteger(Section, Key, Default);
    const RegIniFile store(GlobalOptions::RegistryKey);
    return store.ReadInteger(Section, Key, Default);
}

bool TBrixScript::ReadGlobalBool(const QString &Section, const QString &Key, bool Default) const
{
    if (GlobalDataInifile)
        return GlobalDataInifile->ReadBool(Section, Key, Default);
    const RegIniFile store(GlobalOptions::RegistryKey);
    return store.ReadBool(Section, Key, Default);
}

// The number follows the key without a space, so n = 2 reads "Default Project2"; the channel makes
// no difference.
QString TBrixScript::GetGlobalProjectName(int /*channel*/, int n) const
{
    return ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Default Project") + QString::number(n),
                            QString());
}

QString TBrixScript::GetGlobalCollectionName(int /*channel*/) const
{
    return ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Collection"), QString());
}

// Replaces column references by the record's values. With Batch=7,Serial=@SerialNo and a stored
// value of 0042, the first item is copied, the second becomes Serial=0042, and each item is
// followed by a comma. Text without a reference is set back unchanged, and is not cut to three
// items.
void TBrixScript::UpdateProjectDescriptions(int channel)
{
    PellState &f = frame(channel);
    QString text = f.GetProjectDescriptions();
    if (text.contains(kAt)) {
        QString updated;
        for (int i = 1; i <= DescriptionItems; ++i) {
            const QString item = gGetWord(text, i, QStringLiteral(",")).trimmed();
            if (!item.contains(kAt)) {
                updated += item + QLatin1Char(',');
                continue;
            }
            const QString label = gGetWord(item, 1, QStringLiteral("=")).trimmed();
            const QString reference = gGetWord(item, 2, QStringLiteral("=")).trimmed();
            const QString column = gGetWord(reference, 2, kAt).trimmed();
            // A column of the unit's production record, which is a row of the main table.
            const QString field = column.contains(QLatin1Char('.')) ? column : MainTable + QLatin1Char('.') + column;
            QString value;
            QString ignored;
            // An item whose column cannot be read keeps its reference, so a later call can still
            // fill it in.
            if (records().GetWriteData(channel, value, field, ignored))
                updated += label + QLatin1Char('=') + value + QLatin1Char(',');
            else
                updated += item + QLatin1Char(',');
        }
        text = updated;
    }
    f.SetProjectDescriptions(text);
}
