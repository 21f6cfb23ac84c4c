// Programmer status, firmware version, model, serial number and multiplexer size, and
// their storage in the channel's frame. 

#include "engine/ProgrammerOps.h"

#include "engine/BrixScript.h"

#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"
#include "link/ProtocolConstants.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <span>

namespace {


// Parent of the per-address sections that hold version and serial number. ClearCache removes it by
// its last part, "Cache", so the two paths have to change together.
const QString kCacheKey = QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache");
// Date-time form of the cache entries; written and read by this program only.
const QString kCacheDateFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
// One hour. An entry 3599 seconds old is still used, one of 3600 is not.
constexpr qint64 kCacheLifeSecs = 3600;

// Entries are filed by the programmer's address character, not by channel index: address '2' gives
// a section ending in "\Channel2". Two channels set to the same address would share one section.
QString cacheSection(const PellState &frame)
{
    return kCacheKey + QStringLiteral("\\Channel") + QString(frame.GetAddressChar());
}

// A missing or unreadable date counts as stale. So does a date in the future, which appears when
// the PC's clock has been set back; otherwise such an entry could outlive its hour.
bool cacheFresh(const Registry &reg, const QString &dateName)
{
    const QDateTime when = QDateTime::fromString(reg.ReadString(dateName), kCacheDateFormat);
    if (!when.isValid())
        return false;
    const qint64 age = when.secsTo(QDateTime::currentDateTime());
    return age >= 0 && age < kCacheLifeSecs;
}

struct LetterModel
{
    char letter;
    TProgTypes model;
};

// Keyed by the last character of the four-character version reply. Case matters: 'K' is a Quill
// and 'k' a Wren, 'M' a Brix7 MK1 and 'm' a MK2. Several letters may lead to one model, so a model
// cannot be turned back into its letter.
constexpr std::array<LetterModel, 20> kLetterModels{{
    {'B', ptHarrow100A}, {'F', ptHarrow100A}, {'H', ptHarrow100A}, {'M', ptBrix7MK1},
    {'E', ptLYRA9},      {'e', ptLYRA9},      {'f', ptHarrow103},  {'m', ptBrix7MK2},
    {'K', ptQuill},      {'G', ptHarrow109},  {'i', ptBrix8MK1},   {'j', ptLYRA9MK3},
    {'k', ptWren},       {'n', ptWren3},      {'N', ptWrenMUX},    {'q', ptFinch},
    {'Q', ptFinchNoLCD}, {'R', ptLYRA9MK4},   {'P', ptBrix},       {'p', ptBrix},
}};

struct DescModel
{
    const char *text;
    TProgTypes model;
};

// Texts are matched exactly, including case, which is why "QUILL" and "Quill" both have a row.
// Both Harrow100 names give the same model, so the A or B is lost on the way back.
constexpr std::array<DescModel, 20> kDescModels{{
    {"Harrow100A", ptHarrow100A},
    {"Harrow100B", ptHarrow100A},
    {"Brix7 MK1", ptBrix7MK1},
    {"LYRA9", ptLYRA9},
    {"Harrow103", ptHarrow103},
    {"Brix7 MK2", ptBrix7MK2},
    {"QUILL", ptQuill},
    {"Harrow109", ptHarrow109},
    {"Brix8 MK1", ptBrix8MK1},
    {"LYRA9 MK3", ptLYRA9MK3},
    {"Wren", ptWren},
    {"Wren Series I/II", ptWren},
    {"Wren Series III", ptWren3},
    {"Wren Series III/IV", ptWren3},
    {"Wren-MUX", ptWrenMUX},
    {"Finch", ptFinch},
    {"Finch-No LCD", ptFinchNoLCD},
    {"LYRA9 MK4", ptLYRA9MK4},
    // The descriptions the model table gives for these two must lead back to them.
    {"Quill", ptQuill},
    {"Brix", ptBrix},
}};

// Decodes only the leading IdentityRecord::Size bytes of the block, which READTOPFLASH must have
// filled beforehand.
quint32 serialFromRecord(const std::array<quint8, TBrixScript::DataBlockSize> &block)
{
    return quint32(decodeIdentityRecord(std::span(block).first(IdentityRecord::Size)).serialNumber);
}

} // namespace

// Sends one status request and stores the four reply bytes in the frame: communication error,
// system error, system status and flags. A disabled frame returns true with nothing sent or
// changed. On silence the frame gets the failure, and unless noPortCheck is set CheckComPort may
// look for the programmer at another rate.
bool ProgrammerOps::GetSystemStatus(int channel, int attempts, bool noPortCheck)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    PellState &f = m_engine.frame(channel);
    const char address = f.GetAddressChar().toLatin1();
    ProgrammerLink *link = m_engine.Link();
    if (!link)
        return false;
    bool result = false;
    bool replied = false;
    quint8 error = 0;
    {
        // The attempt count applies only inside this block, so the scope has ended before
        // CheckComPort runs at the bottom.
        LinkAttemptsScope attemptsScope(*link, attempts);
        if (!f.GetFrameEnabled())
            return true;
        m_engine.TriggerScriptMessage(channel, QStringLiteral("SYSTEM_STATUS"));
        QByteArray answer;
        replied = link->WaitForData(WireCommand::SystemStatus, address, QByteArray(), answer, 4, error)
                  && answer.size() >= 4;
        if (replied) {
            const auto reply = [&answer](int i) { return quint8(answer.at(i)); };
            // The error is cleared in the programmer, but the frame still receives the value from
            // this reply, so the operator sees what happened. The result of the clearing request
            // is not examined, and the status request still counts as answered.
            if (reply(0) != 0) {
                m_engine.WriteLine(QStringLiteral("Programmer Comms Error, now clearing - ")
                                       + coms().GetCommsError(reply(0)),
                                   channel, true, true);
                m_engine.clock().sleepMs(100);
                quint8 clearError = 0;
                link->WaitForAck(WireCommand::ClearCommsErrors, address, QByteArray(), clearError);
                m_engine.clock().sleepMs(200);
            }
            f.SetCommsErrorStatus(reply(0));
            f.SetSystemErrorStatus(reply(1));
            f.SetSystemStatus(reply(2));
            m_engine.TriggerScriptMessage(channel, QStringLiteral("SYSTEM_STATUS PASS - CommsErrStatus = ")
                                              + coms().GetCommsError(reply(0))
                                              + QStringLiteral(", SystemErrStatus = ")
                                              + TBrixComs::GetSystemError(reply(1))
                                              + QStringLiteral(", SystemStatus = ")
                                              + TBrixComs::GetSystemMessage(reply(2)));
            // With manual connect the flags byte of the programmer is ignored and a value is set
            // in its place: 0x40 once the connection was aborted, otherwise 0. An abort also drops
            // a target-sense override, while other overrides stay.
            if (!f.GetManualConnect()) {
                f.SetSystemFlags(reply(3));
            } else if (f.GetConnectionState() == csAbort) {
                f.SetSystemFlags(0x40);
                if (f.GetOverrideError() == oeTargetSense)
                    f.SetOverrideError(oeNone);
            } else {
                f.SetSystemFlags(0);
            }
            result = true;
        } else {
            showFailedStatus(f, error);
            m_engine.TriggerScriptMessage(channel,
                                          QStringLiteral("SYSTEM_STATUS FAIL - ") + f.GetCurrentStatusCaption());
        }
    }
    // Tried only when a fast rate other than 38400 is configured, as the programmer may be at the
    // other rate. CheckComPort then decides the result, and its own status requests set
    // noPortCheck so that they do not return here.
    if (!replied && !noPortCheck && m_engine.FastBaudRate != 38400)
        result = CheckComPort(true, channel, false);
    return result;
}

// An unlisted letter gives ptUnknown, which is not a failure: GetFirmwareVersion still stores the
// version text and returns true.
TProgTypes ProgrammerOps::ModelFromLetter(char letter)
{
    for (const LetterModel &row : kLetterModels)
        if (row.letter == letter)
            return row.model;
    return ptUnknown;
}

// Takes the version from a fresh cache entry or, failing that, from the programmer, then derives
// model and version text from the same four characters. The reply "412K" becomes "Version 4.12K"
// and the model ptQuill. On a failed request the model is ptUnknown and the frame keeps its old
// version.
bool ProgrammerOps::GetFirmwareVersion(int channel, TProgTypes &model)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    PellState &f = m_engine.frame(channel);
    QByteArray digits;
    if (m_engine.CacheVersion) {
        Registry reg;
        if (reg.OpenKey(cacheSection(f), false) && cacheFresh(reg, QStringLiteral("Version Date"))) {
            const QByteArray cached = reg.ReadString(QStringLiteral("Version Number")).toLatin1();
            // Any other length is ignored and the programmer is asked, since the code below
            // indexes four characters.
            if (cached.size() == 4) {
                digits = cached;
                m_engine.WriteLine(QStringLiteral("GOT VERSION NUMBER from cache"), channel, true, true);
            }
        }
    }
    if (digits.isEmpty()) {
        QByteArray reply;
        quint8 error = 0;
        ProgrammerLink *link = m_engine.Link();
        if (!link
            || !link->WaitForData(WireCommand::Version, f.GetAddressChar().toLatin1(), QByteArray(), reply, 4, error)
            || reply.size() < 4) {
            model = ptUnknown;
            return false;
        }
        digits = reply.left(4);
        if (m_engine.CacheVersion) {
            Registry reg;
            if (reg.OpenKey(cacheSection(f), true)) {
                reg.WriteString(QStringLiteral("Version Date"),
                                QDateTime::currentDateTime().toString(kCacheDateFormat));
                reg.WriteString(QStringLiteral("Version Number"), QString::fromLatin1(digits));
            }
        }
    }
    model = ModelFromLetter(digits[3]);
    // The layout is fixed: StripVersionNumber relies on the blank and the single closing letter,
    // and GetProgDescription reads the letter at index 12.
    f.SetVersionNumber(QStringLiteral("Version ") + QLatin1Char(digits[0]) + QLatin1Char('.')
                      + QLatin1Char(digits[1]) + QLatin1Char(digits[2]) + QLatin1Char(digits[3]));
    return true;
}

// Identifies the programmer, with one attempt to bring it back from its text protocol when the
// first request fails. The caller's model is written only on success, so after a false result it
// still holds its previous value.
bool ProgrammerOps::GetVersion(int channel, TProgTypes &model, bool showErrors, bool setMachineName)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    TProgTypes found = ptUnknown;
    bool ok = GetFirmwareVersion(channel, found);
    if (!ok) {
        // The programmer may have been left in its text protocol: call it back.
        Clock::waitPumping(m_engine.clock(), 1000);
        const char address = m_engine.frame(channel).GetAddressChar().toLatin1();
        const QString goBinary = QStringLiteral("GO BINARY\r\n");
        const QString okText = QStringLiteral("OK\r\n");
        QString received;
        bool answered = false;
        try {
            answered = SendSimpleText(coms(), address, goBinary, okText, received);
        } catch (const std::exception &e) {
            qCWarning(lcScript) << "text-mode recovery failed:" << e.what();
            // The exception points to the port rather than the programmer, so the flag is cleared
            // to make TestComPort really reopen the port before the second attempt.
            PortOpen = false;
            if (!TestComPort()) {
                if (showErrors)
                    KWMessageDlg(m_engine.prompts(), GetCommsErrorMessage(channel), TMsgDlgType::Error,
                                 OperatorPrompts::Ok);
                return false;
            }
            // A port that fails once more is a programmer that cannot be called back,
            // never an exception out of the identification.
            try {
                answered = SendSimpleText(coms(), address, goBinary, okText, received);
            } catch (const std::exception &again) {
                qCWarning(lcScript) << "text-mode recovery failed again:" << again.what();
                answered = false;
            }
        }
        if (answered) {
            if (showErrors)
                KWMessageDlg(m_engine.prompts(),
                             QStringLiteral("This programmer was configured for ASCII Text communications protocol,\n"
                                            "but has now been switch back to binary mode!\n\n"
                                            "To convert back to binary mode click Programmer->Options->ASCII Text "
                                            "Communications Protocol"),
                             TMsgDlgType::Information, OperatorPrompts::Ok);
            // An "OK" only shows that the programmer heard the text command; the version still has
            // to be read in binary mode, and this second result decides.
            ok = GetFirmwareVersion(channel, found);
        }
    }
    if (!ok) {
        if (showErrors)
            KWMessageDlg(m_engine.prompts(), GetCommsErrorMessage(channel), TMsgDlgType::Error, OperatorPrompts::Ok);
        return false;
    }
    if (setMachineName) {
        PellState &f = m_engine.frame(channel);
        QString name = GetProgDescription(found);
        // The size of a multiplexer is known only after GetSerialNumber has read the identity
        // record. If that read fails the name goes without the number, and the identification
        // still succeeds.
        if (found == ptWrenMUX && GetSerialNumber(channel))
            name += QString::number(f.GetMUXCount());
        f.SetMachineName(name + QStringLiteral(" @address:") + QString::number(f.GetAddressNode()));
    }
    model = found;
    return true;
}

// Returns what GetVersion returned; old firmware never turns it into a failure. The advice is
// optional, is emptied first, and is filled only when the firmware is below the minimum for the
// model, so an empty string means nothing to report.
bool ProgrammerOps::TestVersion(int channel, TProgTypes &model, bool showErrors, bool &flag, QString *advice)
{
    Q_UNUSED(flag);
    const bool ok = GetVersion(channel, model, showErrors, true);
    if (advice)
        advice->clear();
    if (!ok || !advice)
        return ok;
    try {
        const QString versionText = StripVersionNumber(m_engine.frame(channel).GetVersionNumber());
        // Unreadable version text counts as 0.0, which is below any positive minimum and leads to
        // the advice for firmware up to 3.0.
        const double version = firmwareNumber(m_engine.frame(channel).GetVersionNumber(), 0.0);
        const double minimum = GetMinVersion(model);
        if (version < minimum) {
            QString text = QStringLiteral("Programmer:\t\t\t\t") + GetProgDescription(model)
                           + QStringLiteral("\nCurrent firmware version:\t\t\t") + versionText
                           + QStringLiteral("\nLatest firmware version:\t\t\t")
                           + QString::asprintf("%3.2f", minimum);
            if (version > 3.0) {
                const bool ferrier = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper()
                                     == QStringLiteral("FERRIER.EXE");
                text += ferrier ? QStringLiteral("\n\nPlease download the latest firware from the Vantora website "
                                                 "and use this utility to upgrade your programmer firmware.")
                                : QStringLiteral("\n\nPlease use the VATools - Upload utility to upgrade your "
                                                 "programmer firmware.");
            } else {
                text += QStringLiteral("\n\nPlease use the 'Ravelin' utility to upgrade your programmer firmware.");
            }
            *advice = text;
        }
    } catch (...) {
        // The firmware test is advisory; the result is that of the version request.
    }
    return ok;
}

// Hands the serial number to the caller and may take it from the cache, whereas GetSerialNumber
// always asks the programmer and stores the result in the frame. 0xFFFFFFFF means not known and is
// what the caller finds after a failure.
bool ProgrammerOps::GetSerialNo(int channel, quint32 &serial)
{
    serial = 0xFFFFFFFFu;
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    PellState &f = m_engine.frame(channel);
    if (m_engine.CacheSecurity) {
        Registry reg;
        // The default -1 converts to 0xFFFFFFFF, so a fresh date without a number falls through to
        // the real read.
        if (reg.OpenKey(cacheSection(f), false) && cacheFresh(reg, QStringLiteral("Serial Date")))
            serial = quint32(reg.ReadInteger(QStringLiteral("Serial Number"), -1));
    }
    if (serial != 0xFFFFFFFFu) {
        m_engine.WriteLine(QStringLiteral("GOT SERIAL NUMBER from cache"), channel, true, true);
        return true;
    }
    // Cleared so that bytes left by an earlier command cannot be decoded as this programmer's
    // serial number.
    m_engine.DataBlock[channel].fill(0);
    QString message;
    bool wait = false;
    const bool ok = m_engine.ProcessLine(channel, QStringLiteral("READTOPFLASH"), message, wait);
    if (ok) {
        serial = serialFromRecord(m_engine.DataBlock[channel]);
        m_engine.WriteLine(QStringLiteral("GOT SERIAL NUMBER"), channel, true, true);
        if (m_engine.CacheSecurity) {
            Registry reg;
            if (reg.OpenKey(cacheSection(f), true)) {
                reg.WriteString(QStringLiteral("Serial Date"), QDateTime::currentDateTime().toString(kCacheDateFormat));
                reg.WriteInteger(QStringLiteral("Serial Number"), int(serial));
            }
        }
    }
    return ok;
}

bool ProgrammerOps::GetSerialNumber(int channel)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    PellState &f = m_engine.frame(channel);
    m_engine.DataBlock[channel].fill(0);
    QString message;
    bool wait = false;
    if (!m_engine.ProcessLine(channel, QStringLiteral("READTOPFLASH"), message, wait)) {
        // A failed read marks the serial number as unknown, but the multiplexer count stays as it
        // was.
        f.SerialNo = -1;
        return false;
    }
    const auto &record = m_engine.DataBlock[channel];
    f.SerialNo = int(serialFromRecord(record));
    // Setting the count lays the list out anew; the count it already has keeps the list and
    // the last unit's rows (the setup dialog asks every programmer again when it opens).
    const int muxCount = record[0] == quint8('m') ? GetMUXLimit(record[23]) : 0;
    if (muxCount != f.GetMUXCount())
        f.SetMUXCount(muxCount);
    return true;
}

void ProgrammerOps::ClearCache()
{
    Registry reg;
    if (reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\Startup"), false))
        reg.DeleteKey(QStringLiteral("Cache"));
    reg.CloseKey();
}

// Turns "Version 4.12K" into 4.12. The caller chooses what unreadable text means: CheckComPort and
// TestVersion pass 0.0 and so treat it as old, CanUseAutoInit passes 6.0 and so treats it as
// recent.
double ProgrammerOps::firmwareNumber(const QString &versionNumber, double unreadable)
{
    // The version text is built here with a '.', whatever the station's decimal separator.
    const QString text = StripVersionNumber(versionNumber);
    double value = 0.0;
    if (textToFloat(text, QLatin1Char('.'), value))
        return value;
    return unreadable;
}

// Takes the second word and drops its last character, the model letter: "Version 4.12K" gives
// "4.12". Text without a blank, such as "NK", or with a leading blank comes back unchanged.
QString ProgrammerOps::StripVersionNumber(const QString &text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return text;
    const QString word = gGetWord(text, 2, QStringLiteral(" "));
    return word.left(qMax<qsizetype>(0, word.size() - 1));
}

// Only the Harrow100 needs more than the model, as its A and B variants share one. The letter
// comes from channel 0's version text: in "Version 3.04B" index 12 is the 'B'. Shorter text gives
// Harrow100A.
QString ProgrammerOps::GetProgDescription(int model) const
{
    if (model == ptHarrow100A) {
        const PellState *first = m_engine.ChannelFrames[0];
        const QString version = first ? first->GetVersionNumber() : QString();
        return version.size() >= 13 && version.at(12) == QLatin1Char('B') ? QStringLiteral("Harrow100B")
                                                                           : QStringLiteral("Harrow100A");
    }
    return ::GetProgDescription(model);
}

// Unknown text gives ptLYRA9 rather than ptUnknown, so the caller cannot tell a failed lookup from
// a real LYRA9.
TProgTypes ProgrammerOps::ProgDescToType(const QString &text)
{
    for (const DescModel &row : kDescModels)
        if (text == QLatin1String(row.text))
            return row.model;
    return ptLYRA9;
}

// Needs the option to be on and firmware 5.0 or later. A version not yet known counts as 6.0 and
// is accepted, while "Version 4.12K" is refused.
bool ProgrammerOps::CanUseAutoInit(int channel) const
{
    if (!m_engine.UseAutoInit)
        return false;
    const QString version = m_engine.ChannelFrames[channel] ? m_engine.frame(channel).GetVersionNumber() : QString();
    return firmwareNumber(version, 6.0) >= 5.0;
}

// Builds a script line. An override is passed on as it stands; otherwise the base project follows
// a '#', so project 12 on firmware 4.12 gives "LoadConfig #12". The channel must have a frame.
QString ProgrammerOps::GetLoadConfigCommand(int channel) const
{
    const PellState &f = m_engine.frame(channel);
    const QString keyword = CanUseAutoInit(channel) ? QStringLiteral("GoAutoInit") : QStringLiteral("LoadConfig");
    if (!f.ConfigOverride.isEmpty())
        return keyword + QLatin1Char(' ') + f.ConfigOverride;
    return keyword + QStringLiteral(" #") + f.BaseProject;
}

// Marks the system values as unknown with -1. The port text is set after SetCaptions so that it is
// the caption that remains, and GetSystemStatus then quotes that caption in its failure message.
void ProgrammerOps::showFailedStatus(PellState &f, quint8 error)
{
    f.SetCommsErrorStatus(error);
    f.SetSystemErrorStatus(-1);
    f.SetSystemStatus(-1);
    f.SetCaptions();
    if (error >= 100)
        f.SetCurrentStatusCaption(PortErrorText());
}

// Puts the channel in the same state as a failed status request, without sending anything. For
// COM3 the code is 102, and a code of 100 or more makes showFailedStatus use the port text as
// caption.
void ProgrammerOps::ShowPortLost(int channel)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return;
    PellState &f = m_engine.frame(channel);
    f.LastCommsOK = false;
    // The link's code for a port it cannot use: 99 + the port's number.
    showFailedStatus(f, quint8((99 + coms().ComNumber()) % 256));
}
