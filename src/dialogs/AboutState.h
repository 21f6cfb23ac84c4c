#pragma once
// The rules of the about box TfAbout: which picture stands for a name, the rows of
// "Installed products:" (the maker's tools found on disk, the Z-Wave crypto library, the
// production database), and the contact text with its web addresses made into links.

#include "records/RecordReport.h"

#include <QList>
#include <QString>
#include <QUrl>

class Tdm;

struct AboutRow
{
    QString name;
    QString version;
    QString location;

    friend bool operator==(const AboutRow &, const AboutRow &) = default;
};

// What the product list is made from. fromSystem fills it as the station has it; tests
// name their own files.
struct AboutSources
{
    // The tools' files as the Find* functions name them (a file that does not exist gives
    // no row).
    QString vatools;
    QString corvane;
    QString ferrier;
    QString consoleQDK;
    QString sieve;
    // The Z-Wave crypto library (libsodium here) and its version text.
    QString cryptoLibrary;
    QString cryptoVersion;
    // Device libraries the caller reports; 0 shows no row.
    int libraryCount = 0;
    // The production database; none gives no database rows.
    Tdm *dm = nullptr;
    // How "(Last Updated=" writes its date: the short date and long time.
    ReportFormats formats = ReportFormats::system();

    static AboutSources fromSystem(Tdm *dm, int libraryCount);
};

namespace AboutState {

enum class Picture { Corvane, VATools, Name };

// The program's picture for exactly "Corvane", the suite's for exactly "Vantora
// Development Suite", else the name in large type.
Picture pictureFor(const QString &name);

QList<AboutRow> GetInstalledProducts(const AboutSources &sources);

// The plain contact text as HTML, every https:// address and every www. name a link (to
// its https page); the rest escaped. Plain http addresses stay text: they are not opened.
QString contactHtml(const QString &text);
// Only https pages are handed to the browser.
bool mayOpen(const QUrl &url);

} // namespace AboutState
