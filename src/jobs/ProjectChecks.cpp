/*
 * Answers questions about projects before a script runs, each as a bool with any text for the user
 * put in an out parameter. NeedToUploadCollection compares what a script needs with the NAME=PAGE
 * list that ProjectList keeps per channel in the engine, fetching that list first if the channel
 * has no hint yet. The other functions work on files alone: they open the file afresh in each
 * call, load it through the project or collection reader or read its name directly, and keep
 * nothing afterwards.
 */
#include "jobs/ProjectChecks.h"

#include "engine/BrixScript.h"
#include "engine/EngineServices.h"
#include "formats/BPCReader.h"
#include "formats/ConfigImage.h"
#include "formats/PRJReader.h"
#include "jobs/ProjectList.h"

#include <QFile>
#include <QFileInfo>

namespace ProjectChecks {

namespace {

const QString kNotResident = QStringLiteral("The 'standalone programming projects' which are used by the selected "
                                            "script are not currently resident in the 'Programmer FLASH Memory "
                                            "Store'");

// Takes the text by value because replace() edits in place. Quotes inside are doubled, so O'Neil
// comes out as 'O''Neil'.
QString quoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString fileError(const QString &file)
{
    return QStringLiteral("File error in ") + QFileInfo(file).fileName();
}

// The collection line, the script folder, the programmer and the script: the question's tail.
QString questionTail(const TBrixScript &engine, const PellState &f)
{
    // A chosen collection hides the base collection; with neither set the text simply starts at
    // the path line.
    QString text;
    if (!engine.ProjectCollection.isEmpty())
        text += QStringLiteral("\n\nProject Collection:\t") + engine.ProjectCollection;
    else if (!f.BaseCollection.isEmpty())
        text += QStringLiteral("\n\nBase Collection:\t\t") + f.BaseCollection;
    text += QStringLiteral("\nProject Collection Path:\t") + engine.ScriptPath;
    text += QStringLiteral("\n\nProgrammer:\t\t") + f.GetMachineName();
    text += QStringLiteral("\nScript File Name:\t\t") + f.GetScriptName();
    text += QStringLiteral("\n\nWould you like to upload now?");
    return text;
}

QString collectionQuestion(const TBrixScript &engine, const PellState &f)
{
    return QStringLiteral("The current programmer ") + quoted(f.GetMachineName())
           + QStringLiteral(" does not contain the chosen project collection ") + quoted(engine.ProjectCollection)
           + QStringLiteral(".\nWould you like to upload the collection now?");
}

// The page a NAME=PAGE list gives a name (names without case), -1 for none.
int pageIn(const QStringList &list, const QString &name)
{
    // The first entry with the name decides, even if its page is not a number: Boot=12 gives 12,
    // Boot=x gives -1 without looking further. Entries without '=' are skipped.
    for (const QString &entry : list) {
        const int eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int page = entry.mid(eq + 1).trimmed().toInt(&ok);
            return ok ? page : -1;
        }
    }
    return -1;
}

} // namespace

bool NeedToUploadCollection(TBrixScript &engine, int channel, const QString &required, QString &message)
{
    PellState &f = engine.frame(channel);
    // An empty hint means that no fetch has finished for this channel. ProjectList writes a hint
    // even for an empty store, so a later call goes straight to the comparison instead of reading
    // the programmer again.
    if (f.labVersion.hint.isEmpty()) {
        if (!ProjectList::of(engine).GetPreviewRetry(channel, 3)) {
            message = kNotResident + QStringLiteral("The programmer has a blank Flash memory store.\n\n")
                      + QStringLiteral("\n\nProject(s) Required:\t")
                      + QString(required).replace(QLatin1Char(','), QStringLiteral(", "))
                      + questionTail(engine, f);
            return true;
        }
    }
    // The channel's slot may still be null. This named list gives the reference below something
    // that lives to the end of the function, and the engine's own list is borrowed, not copied.
    const QStringList empty;
    const QStringList &list = engine.ProjectPreview[std::size_t(channel)] ? *engine.ProjectPreview[std::size_t(channel)]
                                                                            : empty;

    if (!required.isEmpty()) {
        QString table;
        bool failed = false;
        const QStringList names = required.split(QLatin1Char(','));
        for (const QString &field : names) {
            const QString name = field.trimmed();
            // A blank field ends the list, so a trailing comma as in "A,B," does no harm.
            if (name.isEmpty())
                break;
            // Only the name counts here; the page is ignored. The whole-collection comparison
            // further down also needs the page to match.
            const bool found = pageIn(list, name) != -1;
            failed = failed || !found;
            // Pads to a 32-character column: a 4-letter name gets 28 blanks. A longer name is kept
            // whole and pushes its result to the right.
            table += name.leftJustified(32, QLatin1Char(' ')) + (found ? QStringLiteral("\tPASS\n")
                                                                       : QStringLiteral("\tFAIL\n"));
        }
        if (!failed)
            return false;
        message = kNotResident + QStringLiteral("\n\nProject(s) Required:\tFound in programmer\n") + table
                  + questionTail(engine, f);
        return true;
    }

    TBPCReader collection(engine.services().prompts);
    if (!collection.LoadFromFile(engine.ProjectCollection, false)) {
        message = fileError(engine.ProjectCollection);
        return false;
    }
    // The loop below only looks up the collection's projects in the programmer's list, so this
    // size comparison is what notices additional projects in the programmer.
    if (list.size() != collection.GetNumProjects()) {
        message = collectionQuestion(engine, f);
        return true;
    }
    for (int n = 0; n < collection.GetNumProjects(); ++n) {
        // Built in the same NAME=PAGE form that ProjectList writes, so the two must change
        // together. A project held at another page counts as missing: Boot=4 does not match
        // Boot=8.
        const QString entry = ConfigImage(*collection.GetConfigImage(n)).name() + QLatin1Char('=')
                              + QString::number(collection.GetProjectStartAddress(n));
        const bool held = std::any_of(list.begin(), list.end(), [&entry](const QString &have) {
            return have.compare(entry, Qt::CaseInsensitive) == 0;
        });
        if (!held) {
            message = collectionQuestion(engine, f);
            return true;
        }
    }
    return false;
}

bool CheckProjectUniqueId(const QString &file, const QString &expected, QString &message)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to open ") + QFileInfo(file).fileName();
        return false;
    }
    // Moves past the first block; the configuration image is read from directly behind it.
    in.read(TPRJReader::BlockSize);
    // A short file names only what it holds: the image gets zero bytes past its end.
    const QString found = ConfigImage(in.read(ConfigImage::Size)).name();
    // Only the name found is raised to upper case, so the caller must pass expected in upper case
    // already: "Boot" would be refused even for a file that names BOOT.
    if (found.toUpper() == expected)
        return true;
    message = QStringLiteral("Invalid project Id, expected ") + expected + QStringLiteral(", but found ") + found;
    return false;
}

bool ValidateFileCRC(const QString &file, QString &message)
{
    bool loaded = false;
    // The suffix is what follows the last dot, in either case, so set.v2.bpc goes to the
    // collection reader. Any other name, also one without a suffix, is loaded as a single project.
    if (QFileInfo(file).suffix().toUpper() == QLatin1String("BPC")) {
        TBPCReader collection;
        loaded = collection.LoadFromFile(file, false);
    } else {
        TPRJReader project;
        loaded = project.LoadFromFile(file, true, false);
    }
    if (!loaded)
        message = fileError(file);
    return loaded;
}

bool GetConfigFromCollection(const QString &file, const QString &project, QByteArray &image)
{
    TBPCReader collection;
    if (!collection.LoadFromFile(file, false))
        return false;
    for (int n = 0; n < collection.GetNumProjects(); ++n) {
        const QByteArray *config = collection.GetConfigImage(n);
        if (config && ConfigImage(*config).name() == project) {
            // Gives the caller bytes of its own, which stay valid when the local collection is
            // destroyed on return.
            image = config->left(ConfigImage::Size);
            return true;
        }
    }
    return false;
}

} // namespace ProjectChecks
