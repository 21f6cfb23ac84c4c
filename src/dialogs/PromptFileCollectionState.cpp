/*
 * Holds the chosen collection file and project, and reads the build date and version out of the
 * project's name. The constructor checks a remembered project against the file itself, while
 * setProject takes the name it is given without opening the collection. The name and the info
 * derived from it change together, and accepted gives the pair back only for an OK with both parts
 * set.
 */
#include "dialogs/PromptFileCollectionState.h"

#include "platform/UtilsVCL.h"
#include "formats/BPCReader.h"
#include "formats/ConfigImage.h"

#include <QFileInfo>

namespace {

// Two characters of the date field as a number; nothing unless both are digits.
std::optional<int> pair(const QString &digits, int from)
{
    const QString two = digits.mid(from, 2);
    if (two.size() != 2 || !two.at(0).isDigit() || !two.at(1).isDigit())
        return std::nullopt;
    return two.toInt();
}

} // namespace

ProjectInfo expandProjectInfo(const QString &projectName)
{
    ProjectInfo info;
    const QString separator = QStringLiteral("_");
    if (!projectName.contains(separator))
        return info;
    const QString digits = gGetWord(projectName, 2, separator);
    // The year comes last in MMDDYY, hence offset 4. Both "00" and a pair that is not two digits
    // end as 0, which means no date, so the year 2000 cannot be expressed.
    const int year = pair(digits, 4).value_or(0);
    if (year != 0) {
        const std::optional<int> month = pair(digits, 0);
        const std::optional<int> day = pair(digits, 2);
        // "031524" gives 24, 3 and 15, so 15 March 2024; "023024" would be 30 February, which
        // isValid turns down.
        const QDate date = month && day ? QDate(2000 + year, *month, *day) : QDate();
        if (date.isValid())
            info.buildDate = date;
    }
    // Read whatever became of the date, so a name with 000000 still shows its version.
    info.version = gGetWord(projectName, 3, separator);
    return info;
}

bool isProjectInCollection(const QString &collectionPath, const QString &projectName)
{
    if (collectionPath.isEmpty())
        return false;
    TBPCReader collection;
    if (!collection.LoadFromFile(collectionPath, false))
        return false;
    for (int i = 0; i < collection.GetNumProjects(); ++i) {
        const QByteArray *image = collection.GetConfigImage(i);
        if (image && ConfigImage(*image).name() == projectName)
            return true;
    }
    return false;
}

PromptFileCollectionState::PromptFileCollectionState(const QString &collection, const QString &project)
    : m_collection(collection)
{
    // When the check fails the collection path stays, so Select remains available for a new
    // choice.
    if (isProjectInCollection(collection, project))
        setProject(project);
}

void PromptFileCollectionState::setCollection(const QString &path)
{
    m_collection = path;
    m_project.clear();
    m_info = {};
}

void PromptFileCollectionState::setProject(const QString &name)
{
    m_project = name;
    m_info = expandProjectInfo(name);
}

QString PromptFileCollectionState::collectionText() const
{
    return QFileInfo(m_collection).fileName();
}

QString PromptFileCollectionState::pickerCaption(const QString &projectLabel)
{
    return QStringLiteral("Select the  '") + projectLabel + QLatin1Char('\'');
}

std::optional<OperatorPrompts::CollectionAnswer> PromptFileCollectionState::accepted(int modalResult) const
{
    if (modalResult != OperatorPrompts::ResultOk || m_collection.isEmpty() || m_project.isEmpty())
        return std::nullopt;
    return OperatorPrompts::CollectionAnswer{m_collection, m_project};
}
