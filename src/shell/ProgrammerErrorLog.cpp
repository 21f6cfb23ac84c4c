/*
 * Builds one semicolon-separated record of a channel's run and appends it to a log file named by
 * node and hour, and compares firmware version labels. The record starts with values the channel's
 * frame already holds, then asks the programmer for its currents and its times in two separate
 * exchanges. A failed exchange leaves its fields empty and the record is still written.
 */
#include "shell/ProgrammerErrorLog.h"

#include "link/BrixComs.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"
#include "platform/LineLog.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <array>
#include <set>

namespace ProgrammerErrorLog {

namespace {


quint32 be32(const quint8 *b)
{
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

// One request with its reply of exactly `length` bytes, tried up to `attempts` times.
bool readReply(TBrixComs &coms, char address, quint8 command, std::span<quint8> reply, int attempts,
               quint8 &error)
{
    // A retry count of zero or less still makes one request.
    for (int i = 0; i < std::max(attempts, 1); ++i) {
        // Cleared on each try, so after a failure the caller sees the last try's error, not an
        // earlier one.
        error = 0;
        if (!coms.SendMessageW(address, command, nullptr, 0)) {
            error = TBrixComs::CommsTimeout;
            continue;
        }
        std::array<quint8, 64> buffer{};
        const int n = coms.GetResponse(address, buffer, error);
        // A reply of another length is retried like an error, and the caller's buffer stays
        // untouched until one fits.
        if (error == 0 && n == int(reply.size())) {
            std::copy_n(buffer.begin(), reply.size(), reply.begin());
            return true;
        }
    }
    return false;
}

} // namespace

QString fileName(const QString &logPath, int node, const QDateTime &when)
{
    // The C locale keeps AM and PM the same on every machine. A run at 14:05 gives "2 PM", so runs
    // within that hour share a file.
    const QLocale c = QLocale::c();
    QString folder = logPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QString::number(node) + QStringLiteral(" - ")
           + c.toString(when, QStringLiteral("h AP dd_MM_yyyy")) + QStringLiteral(".LOG");
}

void LogToFile(TBrixScript &s, int channel, const QString &logPath, int retryCount, const QDateTime &when,
               LineLog &log)
{
    PellState &f = s.frame(channel);
    const QString path = fileName(logPath, f.GetAddressNode(), when);
    QString line = QString::number(f.GetSystemErrorStatus()) + QLatin1Char(';')
                   + QString::number(f.GetSystemStatus()) + QLatin1Char(';')
                   + longTimeText(when.time(), QLocale()) + QLatin1Char(';')
                   + f.GetVersionNumber() + QLatin1Char(';') + QStringLiteral("Firmware;");
    const char address = f.GetAddressChar().toLatin1();
    quint8 error = 0;
    std::array<quint8, 4> supply{};
    if (readReply(s.Coms, address, WireCommand::SupplyCurrent, supply, retryCount, error)) {
        // High byte first: 0x01 0x2C is written as 300.
        line += QString::number(quint16(supply[0] << 8 | supply[1])) + QLatin1Char(';')
                + QString::number(quint16(supply[2] << 8 | supply[3])) + QLatin1Char(';');
    } else {
        // Two empty fields keep the times under their own headings.
        line += QStringLiteral(";;");
        f.SetCommsErrorStatus(error);
    }
    std::array<quint8, 14> times{};
    if (readReply(s.Coms, address, WireCommand::TimeElapsed, times, retryCount, error)) {
        // The reply's first four bytes hold the total that Header lists last, so they are written
        // after the flash and EEPROM times.
        line += QString::number(be32(&times[4])) + QLatin1Char(';') + QString::number(times[8]) + QLatin1Char(';')
                + QString::number(be32(&times[9])) + QLatin1Char(';') + QString::number(times[13])
                + QLatin1Char(';') + QString::number(be32(&times[0])) + QLatin1Char(';');
    } else {
        line += QStringLiteral(";;;;;");
        f.SetCommsErrorStatus(error);
    }

    QByteArray out;
    // Only a new file gets the heading, in the same append as its first record.
    if (!QFileInfo::exists(path))
        out += Header.toLatin1() + "\r\n";
    out += line.toLatin1() + "\r\n";
    log.append(path, out);
}

} // namespace ProgrammerErrorLog

QString ValidateH8Version(const QStringList &versionLabels)
{
    // The set folds equal labels together and blank ones are skipped: "1.2", " 1.2 " and "" count
    // as one version.
    std::set<QString> versions;
    for (const QString &label : versionLabels) {
        const QString v = label.trimmed();
        if (!v.isEmpty())
            versions.insert(v);
    }
    if (versions.size() > 1)
        return QStringLiteral(
            "Incorrect Brix Firmware Version.\nPlease update all Brix's to the same firmware Version!");
    return QString();
}
