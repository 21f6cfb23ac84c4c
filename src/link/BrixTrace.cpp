// The link trace: one text file a day of everything that passes the serial line, written
// while Debug is on. Each entry opens the file, appends and closes it again, so that a
// crash loses nothing and the day's file can be read while the station runs.

#include "link/BrixComs.h"

#include "link/ProtocolConstants.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

#ifndef CORVANE_VERSION
// Lets the file build when the build sets no version; versionText uses it only if the application
// has none of its own.
#define CORVANE_VERSION ""
#endif

namespace {

constexpr int kRuleWidth = 87;
constexpr int kHeaderStars = 106;

QByteArray hex2(quint8 value)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(2, '0');
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0F];
    return out;
}

QByteArray num(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray versionText()
{
    // The version set on the application wins over the one compiled in.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QByteArray(CORVANE_VERSION) : version.toUtf8();
}

// Shows each byte in brackets; data values carry their index, control bytes their name.
QByteArray dumpBytes(int kind, const quint8 *bytes, int count, int dataLength, bool hideData)
{
    QByteArray out;
    // Each branch below reads bytes[0] without a further test, so an empty or null buffer has to
    // leave here.
    if (!bytes || count <= 0)
        return out;
    int i = 0;
    if (kind == 0) {
        i = 1;
        if (bytes[0] == Protocol::EOT) {
            out += "[EOT]";
            // Two EOTs open a full command frame: two address bytes, the command, then STX. Each
            // part is tested against count, so a frame cut short is shown as far as it goes.
            if (count > 1 && bytes[1] == Protocol::EOT) {
                out += "[EOT]";
                i = 2;
                for (int k = 0; k < 2 && i < count; ++k, ++i)
                    out += "[Addr:" + hex2(bytes[i]) + ']';
                if (i < count) {
                    // The command travels with an offset added; taking it off shows the same
                    // command number as the entry's heading, here in hexadecimal.
                    out += "[Command:" + hex2(quint8(bytes[i] - Protocol::CommandOffset)) + ']';
                    ++i;
                }
                if (i < count) {
                    out += bytes[i] == Protocol::STX ? QByteArray("[STX]") : '[' + hex2(bytes[i]) + ']';
                    ++i;
                }
            }
        }
    } else if (kind == 1) {
        // A reply begins with the address, which leaves a following STX at index 1, the only place
        // where the loop below names it.
        out += "[Addr:" + hex2(bytes[0]) + ']';
        i = 1;
    } else {
        out += bytes[0] == Protocol::EOT ? QByteArray("[EOT]") : '[' + hex2(bytes[0]) + ']';
        i = 1;
    }

    // Counts data values after unescaping. A receive of 41 02 12 03 with one data byte, 02 and 03
    // being STX and ETX, comes out as [Addr:41][STX][D0:12][ETX].
    int shown = 0;
    while (i < count) {
        if (i == 1 && bytes[i] == Protocol::STX) {
            out += "[STX]";
            ++i;
            continue;
        }
        // The escape byte is dropped and the byte after it is shown as an ordinary value, so
        // indexes follow the data and not the bytes on the line. An escape at the very end has
        // nothing to announce and ends the dump.
        if (bytes[i] == Protocol::ESC && ++i >= count)
            break;
        const quint8 value = bytes[i++];
        // Position decides before value: within the first dataLength values even a byte equal to
        // ETX or EOT is data. Hidden values keep their index, so the length can still be read.
        if (shown < dataLength) {
            out += "[D" + num(shown) + ':' + (hideData ? QByteArray("**") : hex2(value)) + ']';
            ++shown;
        } else if (value == Protocol::ETX) {
            out += "[ETX]";
        } else if (value == Protocol::EOT) {
            out += "[EOT]";
        } else {
            out += '[' + hex2(value) + ']';
        }
    }
    return out;
}

} // namespace

QString traceTimeStamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy\thh:mm:ss:zzz"));
}

void TBrixComs::setTraceClock(std::function<QDateTime()> now)
{
    // An empty function brings back the system clock. The clock governs both the time stamps and
    // the choice of the day's file.
    m_traceClock = std::move(now);
}

QDateTime TBrixComs::traceNow() const
{
    return m_traceClock ? m_traceClock() : QDateTime::currentDateTime();
}

QString TBrixComs::traceFilePath(const QDate &day) const
{
    // The date goes between the two halves of the name that SetLogFile prepared. A relative name
    // is placed in the user data folder, an absolute one is used where it points.
    const QString name = m_logHead + day.toString(QStringLiteral("yyyy_MM_dd")) + m_logTail;
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return Paths::resolveIn(Paths::userDataFolder(), name);
}

// Splits the name so that the date can be put before the extension: "logs\run.log" becomes the
// head "logs/run_" and the tail ".log". An empty name restores the default and writes no header.
void TBrixComs::SetLogFile(const QString &name)
{
    if (name.isEmpty()) {
        m_logHead = QStringLiteral("Debug_");
        m_logTail = QStringLiteral(".txt");
        return;
    }
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash this is -1, so the folder is empty and the file is the whole name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    // Searched in the file part only, so that a dot in a folder name is not taken for the start of
    // an extension.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? file.left(dot) : file;
    const QString extension = dot >= 0 ? file.mid(dot) : QStringLiteral(".txt");
    m_logHead = folder + base + QLatin1Char('_');
    m_logTail = extension;

    // The name is already set at this point, so it also holds if Debug is switched on later; only
    // the header is skipped.
    if (!m_debug)
        return;
    QByteArray header(kHeaderStars, '*');
    header += "\nStarting ";
    QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // The path is written between single quotes, so quotes inside it are doubled.
    program.replace(QLatin1Char('\''), QStringLiteral("''"));
    header += '\'' + program.toUtf8() + "', " + versionText() + " at "
              + traceTimeStamp(traceNow()).toUtf8();
    header += "\nCom Port:COM" + num(ComNumber()) + ", Baud Rate:" + num(Baud()) + ", Timeout:"
              + num(m_timeout) + "ms, Stop Bits: " + num(StopBits());
    if (m_stopChatter)
        header += ", Flushing:ON, Flush Delay:" + num(m_flushDelay);
    else
        header += ", Flushing:OFF";
    header += "\nCommand Line Arguments: ";
    // The first argument is the program itself, which the header has already named. Qt needs an
    // application object to give the arguments, hence the test.
    const QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList();
    for (const QString &argument : arguments)
        header += argument.toUtf8() + ' ';
    LogDebugEx(false, header);
}

// With rule the text stands under a dashed line; without it, between blank lines.
void TBrixComs::LogDebugEx(bool rule, const QByteArray &text)
{
    QByteArray entry;
    if (rule)
        entry = QByteArray(kRuleWidth, '-') + '\n' + text + '\n';
    else
        entry = '\n' + text + '\n' + '\n';
    writeTrace(entry);
}

// Kind 0 is a transmit, 1 a receive, 2 and 3 are the flushes; any other kind writes nothing. Debug
// is not tested here, so that is up to the caller.
void TBrixComs::LogDebug(int kind, char address, quint8 command, const quint8 *bytes, int count,
                         int dataLength, int commsError)
{
    const QByteArray stamp = traceTimeStamp(traceNow()).toUtf8();
    const QByteArray at = QByteArray("\nAt address ") + address;
    QByteArray head;
    switch (kind) {
    case 0:
        head = "\nTransmit: " + stamp + at + ", Command = " + num(command) + '('
               + GetCommandName(command).toLatin1() + ") Sent " + num(dataLength) + " Data Byte(s)";
        break;
    case 1: {
        // Completes "Data Byte" in the heading: a plural s, or for a single byte its value. That
        // byte is the third of the frame, after the address and STX; a frame too short to hold it
        // shows [00].
        QByteArray ending = "s";
        if (dataLength == 1) {
            const quint8 third = (bytes && count > 2) ? bytes[2] : 0;
            if (third == Protocol::ACK)
                ending = ", returned [ACK]";
            else if (third == Protocol::NAK)
                ending = ", returned [NACK]";
            else
                ending = ", returned [" + hex2(third) + ']';
        }
        // Stays empty for codes not listed, so a good reply has no error line.
        QByteArray errorText;
        switch (commsError) {
        case CommsBadAddress: errorText = "\nComms Error - BAD_ADDRESS"; break;
        case CommsBadFrame: errorText = "\nComms Error - BAD_FRAME"; break;
        case CommsCorruptData: errorText = "\nComms Error - CORRUPT_DATA"; break;
        case CommsBadChecksum: errorText = "\nComms Error - BAD_CRC"; break;
        case CommsTimeout:
            errorText = "\nComms Error - TIMEOUT, Current Settings are COM Port:COM" + num(ComNumber())
                        + ", Baud Rate:" + num(Baud()) + ", Timeout:" + num(m_timeout)
                        + "ms, Stop Bits: " + num(StopBits());
            break;
        default: break;
        }
        head = "\nReceive: " + stamp + at + ", Returned " + num(dataLength) + " Data Byte" + ending
               + errorText;
        break;
    }
    case 2:
        head = "\nCOM Port Input Flush: " + stamp + "\nCOM port input buffer is not empty, flushing...";
        break;
    case 3:
        head = "Transmit Flush: " + stamp;
        break;
    default:
        return;
    }
    // Goes by the command, in both directions: a command whose data is masked when sent has its
    // reply masked as well.
    const bool hide = (kind == 0 || kind == 1) && traceHides(command);
    writeTrace(head + '\n' + dumpBytes(kind, bytes, count, dataLength, hide) + '\n');
}

// The file is chosen anew for each entry, so a run that passes midnight carries on in the next
// day's file.
void TBrixComs::writeTrace(const QByteArray &entry)
{
    // A trace that cannot be written is dropped (and said once): it must never stop production.
    m_trace.append(traceFilePath(traceNow().date()), entry);
}
