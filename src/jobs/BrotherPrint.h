#pragma once
// Brother labels: a template document of the printer maker's label editor whose named
// objects take the unit's values. The maker's component renders and spools such a
// document; BrotherDocument is the few operations of it that a print uses, and the
// document comes from a factory. That component has no form on this system, so the
// station's factory cannot make one and every Brother print fails with a clear message
// instead of passing. Tests put a factory of their own in its place.

#include "jobs/LabelPrinting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class TBrixScript;

// A named object of a template: only its text is ever written.
class BrotherObject
{
public:
    virtual ~BrotherObject() = default;
    virtual void setText(const QString &text) = 0;
};

// One template document, driven in this order by a print: Open, SetPrinter, GetObject and
// setText per value, StartPrint, PrintOut, EndPrint, Close. Any operation may throw
// std::exception; the print then fails with its text.
class BrotherDocument
{
public:
    virtual ~BrotherDocument() = default;
    virtual bool Open(const QString &templateFile) = 0;
    virtual bool SetPrinter(const QString &printerName, bool fitPage) = 0;
    // The object of that name, owned by the document; nullptr when the template has none.
    virtual BrotherObject *GetObject(const QString &name) = 0;
    virtual void StartPrint(const QString &documentName, int options) = 0;
    virtual void PrintOut(int copies, int options) = 0;
    virtual void EndPrint() = 0;
    virtual void Close() = 0;
};

// Makes a document; throws std::exception when none can be made.
using BrotherDocumentFactory = std::function<std::unique_ptr<BrotherDocument>()>;

// The station's factory: always throws, with this text.
std::unique_ptr<BrotherDocument> createBrotherDocument();
inline const char *const BrotherUnavailableText = "Brother templates cannot be printed on this system";

// Fills the objects named in values (lines NAME=value) of templateFile and prints it once on
// printer. A name the template has no object for, and an empty value, write nothing.
bool PrintTemplate(const QString &printer, const QString &templateFile, const QStringList &values,
                   QString &message, const BrotherDocumentFactory &factory = createBrotherDocument);

class BrotherPrinting
{
public:
    explicit BrotherPrinting(TBrixScript &engine);

    // A label for channel (0 to 31) from the template (resolved against the script folder)
    // on printer: the macros' values (read from the unit's record while the channel has
    // one, else the values themselves), then "%ID%", "%TESTSUMMARY%" and "%DATE%". A print
    // without a channel (negative) names no Brother template and is answered as one that
    // cannot be found.
    bool BrotherPrint(int channel, const QString &printer, const QString &templ, MacroList macros,
                      QString &message);

    BrotherDocumentFactory DocumentFactory = createBrotherDocument;
    // The clock and locale of %DATE%; tests fix them.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    DateTimeLocale Locale = DateTimeLocale::system();

private:
    TBrixScript &m_engine;
};
