#pragma once
// LabelPort: the label file copied onto the printer port, as the Windows program copied
// its label file onto "LPT1". The "Parallel Port" setting names where the bytes go:
//
//   LPTn                the device that [Ports] of Corvane.INI maps LPTn to (unmapped
//                       /dev/lp<n-1>); it must exist, nothing is created in its place
//   /an/absolute/path   a device or a file, written raw (a file is overwritten)
//   cups:<queue>        the CUPS queue, through "lp -d <queue> -o raw <file>" (no shell)
//   tcp:<host>[:<port>] a network printer's raw port, 9100 unless given; an IPv6 address
//                       is written in brackets ("tcp:[::1]:9100")
//
// Anything else is refused. The bytes go unchanged: the caller writes the file in the
// printer's code page and line ends. A device or a named pipe (a spooler's) is opened and
// written without waiting for ever (FileWrite): a pipe nobody reads refuses the label at
// once, a reader that takes nothing for the bound refuses it then.

#include <QString>

namespace LabelPort {

inline constexpr quint16 DefaultTcpPort = 9100;
inline constexpr int ConnectTimeoutMs = 5000;
inline constexpr int WriteTimeoutMs = 10000;
inline constexpr int LpTimeoutMs = 30000;

// Copies the file onto the port; false with the reason in error.
bool copyFile(const QString &file, const QString &port, QString *error = nullptr);

} // namespace LabelPort
