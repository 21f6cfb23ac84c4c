#pragma once
// TMotorolaScanner: the USB barcode scanner component. It connects to the scanner service
// (UsbScannerService, this system's stand-in for the scanner maker's service), subscribes
// to its barcode events, lists the scanners attached, and reads one barcode from a scanner
// by triggering it and waiting for the event while the event loop runs. The engine's
// barcode input owns one (created on first use); the scanner setup dialog lists its
// scanners. Errors never leave it: every operation answers with a result and a text.

#include "platform/UsbScannerService.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One scanner the service found.
class TScannerType
{
public:
    QString ScannerType;
    QString ScannerID;
    QString SerialNumber;
    QString ModelNumber;
    QString Firmware;
};

class TMotorolaScanner
{
public:
    using ServiceFactory = std::function<std::unique_ptr<UsbScannerService>()>;

    // The service comes from the factory at every Initialise; without one it is the
    // system's (sysfs and /dev).
    explicit TMotorolaScanner(ServiceFactory factory = {});
    ~TMotorolaScanner();
    TMotorolaScanner(const TMotorolaScanner &) = delete;
    TMotorolaScanner &operator=(const TMotorolaScanner &) = delete;

    bool Initialise(QString &ErrorMessage);
    // On failure BarcodeResult holds the reason, or nothing after a time-out or a trigger
    // the service refused.
    bool GetBarcode(const QString &ScannerID, QString &BarcodeResult);
    int GetScannerCount() const { return int(m_scanners.size()); }
    // nullptr when Index is not one of the scanners.
    const TScannerType *GetScanner(int Index) const;

    // The service's barcode event.
    void BarcodeEvent(short eventType, const QString &scanData);
    // Rebuilds the scanner list from the service's list.
    void AddScanners(const QString &xml);
    // "0x41 0x42" -> "AB".
    static QString ConvertDataLabel(const QString &text);

    bool Initialized() const { return FInitialized; }
    // The last barcode an event delivered; emptied by every trigger.
    QString Barcode() const { return FBarcode; }
    int Timeout() const { return FTimeout; }
    void setTimeout(int ms) { FTimeout = ms; }

private:
    void closeService();

    ServiceFactory m_factory;
    std::unique_ptr<UsbScannerService> m_service;
    bool FInitialized = false;
    QString FBarcode;
    int FTimeout = 3000;
    QList<TScannerType> m_scanners;
};
