/*
 * Prepares what the database analyser needs, its printer settings and a callback that shows report
 * files, and opens it; the QR code decoder opens without any of this.
 */
#include "shell/AnalyserActions.h"

#include "dialogs/AnalyseDatabase.h"
#include "dialogs/DecodeQRCode.h"
#include "shell/Configuration.h"
#include "shell/ModalEdit.h"

#include <QPointer>

#include <memory>

AnalyserPrinter analyserPrinter(const Configuration &config)
{
    const QString options = QStringLiteral("Global Options");
    AnalyserPrinter printer;
    printer.useBrother = config.number(options, QStringLiteral("Printing")) == 2;
    printer.zebraPort = config.value(options, QStringLiteral("Parallel Port"));
    printer.brotherPrinter = config.value(options, QStringLiteral("Brother Printer"));
    return printer;
}

TfAnalyseDatabase *OpenDatabaseAnalyser(QWidget *mainWindow, TBrixScript &engine, const Configuration &config)
{
    // One viewer for the analyser's reports, made on the first report and owned by the
    // analyser.
    auto viewer = std::make_shared<QPointer<TfModalEdit>>();
    // Copies of this callback share one pointer, so later reports reuse the same viewer. The
    // QPointer clears itself when the viewer is destroyed, and the next report then makes a new
    // one.
    const auto showFile = [viewer](QWidget *owner, const QString &file) {
        const bool created = viewer->isNull();
        if (created)
            *viewer = new TfModalEdit(owner);
        // When a file cannot be opened, a viewer made for it is deleted again, while one that was
        // already there is kept.
        if (!(*viewer)->OpenFile(file)) {
            if (created)
                delete viewer->data();
            return;
        }
        (*viewer)->show();
        (*viewer)->raise();
        (*viewer)->activateWindow();
    };
    return TfAnalyseDatabase::Open(mainWindow, engine, analyserPrinter(config), showFile);
}

void OpenQRCodeDecoder(QWidget *mainWindow)
{
    TfDecodeQRCode::Display(mainWindow);
}
