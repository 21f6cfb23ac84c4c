#pragma once
// BarcodeInput: the unit's barcode for the script engine, from the station's one barcode
// source (the engine's BarcodeScannerType):
//  - below 0, the barcode multiplexer on the programmer bus: channels 0 to 3 read inputs 1
//    to 4 of the multiplexer at BarcodeAddress1, channels 4 and up those of the one at
//    BarcodeAddress2 (channel mod 4, plus 1);
//  - 2, a USB scanner through TMotorolaScanner (BarcodeAddress1 holds its scanner id);
//  - any other definition, the RS-232 scanner on the engine's BarcodePort, triggered by a
//    command (SendScannerCommand) or sending by itself (event mode). An event-mode barcode
//    always goes to channel 0: such a scanner serves a one-channel station.
// A read shows its outcome on the channel's frame: the value (or the reason) as the
// frame's display value, the barcode label maroon or red, BarcodeOK, and the oeBarcode
// override while a barcode is awaited.
//
// The engine owns one (Jobs::of(engine).barcode) and its barcode wait calls GetBarcode
// through EngineServices::getBarcode.

#include "jobs/MotorolaScanner.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class TBrixScript;

class BarcodeInput
{
public:
    explicit BarcodeInput(TBrixScript &engine);
    ~BarcodeInput();
    BarcodeInput(const BarcodeInput &) = delete;
    BarcodeInput &operator=(const BarcodeInput &) = delete;

    // One read for the channel from the configured source. Event mode only arms the port
    // and answers true.
    bool GetBarcode(int channel);
    // One read from the RS-232 scanner. Trigger mode sends the command and reads up to the
    // terminator within ScannerTimeout, pumping the event loop; a read started while another
    // one waits fails. Event mode arms the port (pending) and answers true, or false with
    // "Failed to Open Port" when the port cannot be opened (it is tried again next time).
    bool ScanSingleBarcode(QString &value, QString &message, bool &pending);
    // The scanner port's events in event mode: input has arrived, and the terminator (the
    // data trigger with the handle) has been seen.
    void apdBarcodeScannerTriggerAvail(int count);
    void apdBarcodeScannerTriggerData(int handle);
    void BarcodeCallBack(int channel, const QString &value);

    bool ReadUSBBarcode(const QString &scannerId, QString &value, QString &message);
    bool InitialiseUSBBarcode(QString &message);
    // The USB scanner component; nullptr until a USB read or initialisation made it.
    TMotorolaScanner *USBScanner() const { return m_usbScanner.get(); }

    // Event mode disarmed: the port's events removed and the collected text dropped (the
    // configuration load does this when it sets the scanner up again).
    void ResetEventMode();
    bool EventModeArmed() const { return m_armed; }

    // The short system beep of a good read; the shell binds it.
    std::function<void()> beep;
    // The scanner service the USB component connects to at each initialisation (unset: the
    // system's); tests put their own in place.
    TMotorolaScanner::ServiceFactory usbServiceFactory;
    // Tests answer reads in place of the scanner: set, GetBarcode answers through it alone.
    std::function<bool(int channel)> Read;

private:
    bool readFromMultiplexer(int channel);
    bool triggerRead(QString &value);
    void armEventMode(QString &message);
    void pollPort();
    void failedRead(int channel, const QString &message);
    TMotorolaScanner &usbScanner();

    TBrixScript &m_engine;
    std::unique_ptr<TMotorolaScanner> m_usbScanner;
    bool m_reading = false;
    // Event mode: armed until the terminator arrives; the data trigger's handle (0: none)
    // and the text collected so far.
    bool m_armed = false;
    int m_triggerHandle = 0;
    int m_lastHandle = 0;
    QByteArray m_collected;
    QTimer m_portEvents;
};
