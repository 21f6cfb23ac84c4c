// TfPell: exceptions that reached the event loop or ended a main tick. A serial port that
// cannot be used is told on the status bar, without a box, so the line keeps running and
// the supervisor can pick another port; anything else gets the error box.

#include "shell/Main.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "platform/ComPort.h"
#include "platform/KWMessageDlg.h"

namespace {

bool portUnusable(const std::exception &e)
{
    if (const auto *port = dynamic_cast<const ComPortError *>(&e))
        return port->kind() == ComPortError::Kind::BadId || port->kind() == ComPortError::Kind::Io;
    const QString text = QString::fromStdString(e.what());
    return text.contains(QLatin1String("ie_Open")) || text.contains(QLatin1String("ie_BadId"));
}

} // namespace

void TfPell::ApplicationEvents1Exception(const std::exception &e)
{
    const QString text = QString::fromStdString(e.what());
    if (!portUnusable(e)) {
        KWMessageDlg(text, TMsgDlgType::Error, OperatorPrompts::Ok);
        return;
    }
    m_loop.ShowPortError(text);
    m_station.Script().programmer().PortOpen = false;
    refresh();
}
