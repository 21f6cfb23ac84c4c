#pragma once
// What the main window's "Database &Analyser" and "QR Code Decoder" actions do, for the main
// window to bind: the analyser gets the printer settings as they stand when it opens, and
// its reports open in a text viewer that belongs to it (and closes with it).

#include "dialogs/AnalyseDatabaseState.h"

class Configuration;
class QWidget;
class TBrixScript;
class TfAnalyseDatabase;

// The printer kind, Zebra port and Brother printer of the configuration ("Global Options":
// "Printing" 2 is Brother, "Parallel Port", "Brother Printer").
AnalyserPrinter analyserPrinter(const Configuration &config);

// The open analyser maximised and raised, or a new one; nothing without a data module.
TfAnalyseDatabase *OpenDatabaseAnalyser(QWidget *mainWindow, TBrixScript &engine, const Configuration &config);

// The QR code decode window, modal.
void OpenQRCodeDecoder(QWidget *mainWindow);
