#pragma once
// The engine's operations on the programmers: status polling, firmware version and model,
// serial number and the identity cache (ProgrammerStatus.cpp); opening the shared port,
// finding the rate a programmer answers at and moving the line to a faster one
// (ProgrammerPort.cpp); page reads, the barcode pass-through and the ASCII text protocol
// (ProgrammerPages.cpp); one-request wrappers (ProgrammerWrappers.cpp); reading the
// diagnostics block (ProgrammerDiagnostics.cpp); the identity record's information lines and
// the programmer report (ProgrammerIdentity.cpp). What a programmer answers is stored in the
// channel's frame. Requests go through the engine's link (services().link).

#include "link/BrixInfo.h"
#include "platform/OperatorPrompts.h"

#include <QString>
#include <QStringList>

#include <span>

class PellState;

class ProgrammerLink;
class TBrixComs;
class TBrixScript;

class ProgrammerOps
{
public:
    explicit ProgrammerOps(TBrixScript &engine) : m_engine(engine) {}
    ProgrammerOps(const ProgrammerOps &) = delete;
    ProgrammerOps &operator=(const ProgrammerOps &) = delete;

    // --- Port state ---
    // True while the shared port is open as far as the engine knows.
    bool PortOpen = false;
    // The port error text kept instead of a message box when NoDialogs is set.
    QString LastComportError;

    // --- Status and identity (ProgrammerStatus.cpp) ---
    bool GetSystemStatus(int channel, int attempts, bool noPortCheck);
    bool GetFirmwareVersion(int channel, TProgTypes &model);
    bool GetVersion(int channel, TProgTypes &model, bool showErrors, bool setMachineName);
    // advice receives the firmware upgrade text when the firmware is older than the
    // model's minimum (empty otherwise); flag is left as it is.
    bool TestVersion(int channel, TProgTypes &model, bool showErrors, bool &flag,
                     QString *advice = nullptr);
    bool GetSerialNo(int channel, quint32 &serial);
    bool GetSerialNumber(int channel);
    static void ClearCache();
    static QString StripVersionNumber(const QString &text);
    // The number of a "Version d.ddL" text; unreadable gives the fallback.
    static double firmwareNumber(const QString &versionNumber, double unreadable);
    static TProgTypes ModelFromLetter(char letter);
    QString GetProgDescription(int model) const;
    static TProgTypes ProgDescToType(const QString &text);
    bool CanUseAutoInit(int channel) const;
    QString GetLoadConfigCommand(int channel) const;

    // --- The port (ProgrammerPort.cpp) ---
    bool TestComPort();
    bool CheckComPort(bool allowFastSwitch, int channel, bool showErrors);
    bool IncreaseBaudRate(int baud);
    void RestoreBaudRate();
    static int ConvertBaudRate(int baud);
    QString GetArgString() const;
    QString GetCommsErrorMessage(int channel) const;
    // What a channel shows when the port itself cannot be used: the port, its rate and the
    // reason the system gave.
    QString PortErrorText() const;
    // The channel's frame shows what a status request that found the port gone shows, and
    // its programmer counts as not answering; nothing is sent.
    void ShowPortLost(int channel);
    void CloseComPort();

    // --- Operations on the link itself (ProgrammerPages.cpp) ---
    // A buffer is never written past its end.
    // A 256-byte page comes back as a 259-byte block (the page number and a checksum
    // appended); a 264-byte page as it is.
    static bool ReadPage(ProgrammerLink &link, char address, std::span<quint8> buffer, int page, int size);
    static bool ReadPage(TBrixComs &coms, char address, std::span<quint8> buffer, int page, int size);
    static bool GetBarcodeStatus(TBrixComs &coms, char address, quint8 &error, std::span<quint8, 6> reply);
    static bool OldReadBarcode(TBrixComs &coms, char address, int port, QString &barcode, QString &error);
    static bool SimpleComms(TBrixComs &coms, char address, bool on, QString &message);
    static bool SendSimpleText(TBrixComs &coms, char address, const QString &text, const QString &expected,
                               QString &received);

    // --- One-request wrappers (ProgrammerWrappers.cpp) ---
    bool ResetBrix(int channel);
    bool SetupPSUCalib(int channel, quint8 value);
    bool AdjustPSUValue(int channel, bool flag);
    bool AutoCalibratePSU(int channel);
    bool StoreCalib(int channel, quint8 value);
    bool SetupVppCalib(int channel, quint8 value);
    bool AdjustVppValue(int channel, bool flag);
    bool AutoCalibrateVpp(int channel);
    bool StoreVppCalib(int channel, quint8 value);
    bool WriteStartupProject(int channel, quint16 project);
    bool SetLockKeyPad(int channel, bool lock);
    bool GetLockKeyPad(int channel, bool &locked);
    bool GetMUXOptions(int channel, quint8 &options);
    bool SetMUXOptions(int channel, quint8 options);
    bool ReadGlobalOverrides(int channel, quint16 &word);
    bool WriteGlobalOverrides(int channel, quint16 word, QString &message);
    bool StoreGID(int channel, int id);
    bool GetMUXChannels(int channel, int &selected);
    bool SetMUXChannels(int channel, quint8 selected);
    bool GetProgrammerPageMode(int channel, bool &capable, bool &pages256);
    bool SetProgrammerPageMode(int channel, bool pages256);
    bool IsInternalFlashPageMode256(int channel);
    void CheckMUXChannel(int channel);
    double MeasureVoltage(int channel, int model, int adChannel, bool showErrors);
    double MeasureCurrent(int channel, bool showErrors);
    static bool CanReadCurrent(int model);

    // --- Diagnostics (ProgrammerDiagnostics.cpp) ---
    // Reads the programmer's diagnostics block into the channel's frame.
    bool GetDiagnosticsInfo(int channel);
    static void DiagnosticsBytesToBuffer(const QString &text, std::span<quint8> buffer);

    // --- Identity record and programmer report (ProgrammerIdentity.cpp) ---
    // The channel's programmer described in lines of name, "=" and value (a heading has no
    // value, an empty line separates groups); type is the model its firmware reports. False
    // with the list empty when the record or the firmware version could not be read.
    bool GetProgInfo(int channel, QStringList &list, TProgTypes &type, bool showMessages);
    // Saves the programmer report as RTF in a file chosen through dialog, which keeps the
    // chosen folder for the next report. fileName: the file written, or the proposed name
    // when the choice was cancelled; untouched when the programmer could not be read.
    bool GetProgReport(int channel, OperatorPrompts::FileRequest &dialog, QString &fileName);
    // An information line's name (the text before its first "="), and the value of the
    // first line with a name.
    static QString ProgInfoName(const QString &line);
    static QString ProgInfoValue(const QStringList &list, const QString &name);

private:
    // One request of a wrapper; false for a channel without a frame.
    bool ack(int channel, quint8 command, const QByteArray &data, quint8 *errorOut = nullptr);
    bool data(int channel, quint8 command, const QByteArray &request, int replyLength, QByteArray &reply);
    bool validChannel(int channel) const;
    // The shared port itself, for what goes beyond one request.
    TBrixComs &coms() const;
    // A status request that got no answer (error: the link's comms error code).
    void showFailedStatus(PellState &f, quint8 error);

    TBrixScript &m_engine;
};
