// The frame's three lists (info rows, multiplexer rows, test results) and the report and
// print requests that read them. Members of PellState.

#include "engine/PellChange.h"
#include "engine/PellState.h"

#include <QScopeGuard>

namespace {

// These texts are both what the lists show and what the code compares, with case counting. Callers
// hand statuses in as plain strings, so a changed spelling here would break the tests, the counts
// and the colours for them.
const QString kInProgress = QStringLiteral("IN PROGRESS");
const QString kPass = QStringLiteral("PASS");
const QString kFail = QStringLiteral("FAIL");
const QString kAborted = QStringLiteral("ABORTED");

// A verdict stays on its row until the next unit's row replaces it on purpose.
bool isVerdict(const QString &status)
{
    return status == kPass || status == kFail || status == kAborted;
}
const QString kDisabled = QStringLiteral("DISABLED");
const QColor kStripe(240, 240, 240);

// Info rows with a fixed role.
constexpr int kRowName = 0;
constexpr int kRowScript = 1;
// The first of three neighbouring rows, 3 to 5, for the selected projects; row 6 follows for the
// project being programmed.
constexpr int kRowFirstProject = 3;
constexpr int kRowAutoProgram = 6;
constexpr int kRowNvrFile = 7;
constexpr int kRowControlFile = 8;
// Rows 9 and 10 take the display parameters; SetDisplayParameter adds row 11 when it needs a
// third.
constexpr int kRowFirstParameter = 9;

// Multiplexer row values.
constexpr int kStatus = 0;
constexpr int kMessage = 1;
constexpr int kId = 2;

// Upper limit for SetMUXCount: a request for 20 channels gives 16 rows.
constexpr int kMaxMuxChannels = 16;

// Pads the row with empty strings up to index i first, so a value can be written to a row that has
// fewer values. Values beyond i are kept.
void setValue(PellListRow &row, int i, const QString &text)
{
    while (row.values.size() <= i)
        row.values.append(QString());
    row.values[i] = text;
}

// Three empty values, one each for status, message and id.
PellListRow emptyMuxRow(const QString &caption)
{
    return PellListRow{caption, QStringList{QString(), QString(), QString()}, -1, 0};
}

// The file name without its folder; names may come with either kind of separator.
QString fileNamePart(const QString &path)
{
    // Stays -1 when no separator is found, so that mid(0) below returns the whole text. For
    // "C:\jobs\a.hex" the last separator is at index 7 and "a.hex" remains.
    qsizetype cut = -1;
    for (QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(sep));
    return path.mid(cut + 1);
}

// Lines as a string list reads them: CR, LF or CR LF end a line; a final break adds none.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty
            // line.
            if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line.append(ch);
        }
    }
    // Text after the last break still forms a line. "a\r\n\r\nb" gives "a", "" and "b", "a\n"
    // gives just "a", and an empty text gives no lines.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// Returns -1 for an empty or non-numeric text. SetMUXChannelStatus stores an ID of -1 as an empty
// string, so the two agree on how "no record" looks.
int idOf(const QString &text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    return ok ? id : -1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Info list

void PellState::SetProjectDescriptions(const QString &text)
{
    PellChange c(*this);
    FProjectDescriptions = text;
    if (lvInfo.count() <= 3)
        return;
    lvInfo.rows[kRowFirstProject].caption = QStringLiteral("Selected Projects");
    // Replaces the whole value list and not just its first entry, which also drops the marks that
    // AddAutoProgramPass appended for the earlier projects.
    for (int i = 0; i < 3; ++i)
        lvInfo.rows[kRowFirstProject + i].values = QStringList{GetWord(text, i + 1, QStringLiteral(","))};
}

// Marks a project as done by appending an empty value to its row. The mark is the number of
// values: InfoValueStyle shows a project row in green once it has two or more.
void PellState::AddAutoProgramPass(const QString &ProjectName)
{
    if (!m_hasOwner)
        return;
    PellChange c(*this);
    for (int r = kRowFirstProject; r <= kRowAutoProgram && r < lvInfo.count(); ++r) {
        PellListRow &row = lvInfo.rows[r];
        // Compares the part after '=' without regard to case, so a row holding "1=Boot" matches
        // the project name "BOOT".
        if (GetWord(row.value(0), 2, QStringLiteral("=")).toUpper() == ProjectName.toUpper())
            row.values.append(QString());
    }
}

void PellState::SetAutoProgramProject(const QString &text)
{
    PellChange c(*this);
    FAutoProgramProject = text;
    // The field is stored before this test, so the text is kept even while the list is too short
    // to show it.
    if (lvInfo.count() <= kRowAutoProgram)
        return;
    PellListRow &row = lvInfo.rows[kRowAutoProgram];
    if (text.isEmpty()) {
        row.caption.clear();
        setValue(row, 0, QString());
    } else if (text != row.value(0)) {
        row.caption = QStringLiteral("Now Auto Programming");
        setValue(row, 0, text);
    }
}

void PellState::SetPromptNVRFileName(const QString &text)
{
    PellChange c(*this);
    FPromptNVRFileName = text;
    if (lvInfo.count() <= kRowNvrFile)
        return;
    PellListRow &row = lvInfo.rows[kRowNvrFile];
    // The field keeps the full path; the row shows the file name alone.
    setValue(row, 0, fileNamePart(text));
    // The caption also works as a switch: lvInfoDblClick raises the event for this row only while
    // it carries this exact text, so both places must be changed together.
    row.caption = text.isEmpty() ? QString() : QStringLiteral("NVR Parameter File");
}

void PellState::SetProductionControlFile(const QString &text)
{
    PellChange c(*this);
    FProductionControlFile = text;
    if (lvInfo.count() <= kRowControlFile)
        return;
    PellListRow &row = lvInfo.rows[kRowControlFile];
    setValue(row, 0, fileNamePart(text));
    // Cleared along with the file name, which stops lvInfoDblClick from raising the control file
    // event for an empty row.
    row.caption = text.isEmpty() ? QString() : QStringLiteral("Production Control File");
}

// Shows a "name=value" text in one of the rows 9 to 11. A row that already has the name is
// updated, then a row with an empty value is used, then row 11 is added, and when all three are
// taken row 9 is overwritten. An empty text clears the rows.
void PellState::SetDisplayParameter(const QString &text)
{
    // Guarantees that rows 9 and 10 exist, so they are indexed below without further tests. Row 11
    // may still be missing.
    if (lvInfo.count() <= 10)
        return;
    PellChange c(*this);
    const int r9 = kRowFirstParameter;
    const int r10 = r9 + 1;
    const int r11 = r9 + 2;
    if (text.isEmpty()) {
        for (int r = r9; r <= r11 && r < lvInfo.count(); ++r) {
            lvInfo.rows[r].caption.clear();
            setValue(lvInfo.rows[r], 0, QString());
        }
        return;
    }
    QString name;
    QString value;
    if (text.contains(QLatin1Char('='))) {
        name = GetWord(text, 1, QStringLiteral("="));
        value = GetWord(text, 2, QStringLiteral("="));
    } else {
        // A text without '=' leaves the name empty, so it goes to the first row whose caption is
        // empty.
        value = text;
    }
    // Taken before any row is added, since the choice below depends on whether row 11 was there at
    // the start.
    const bool has11 = lvInfo.count() > r11;
    auto addRow11 = [this]() { lvInfo.rows.append(PellListRow{QString(), QStringList{QString()}, -1, 0}); };
    int target;
    if (lvInfo.rows[r9].caption == name) {
        target = r9;
    } else if (lvInfo.rows[r10].caption == name) {
        target = r10;
    } else if ((has11 ? lvInfo.rows[r11].caption : QString()) == name) {
        // A missing row 11 counts as one with an empty caption, so a nameless value can reach this
        // branch and the row has to be created first.
        if (!has11)
            addRow11();
        target = r11;
    } else if (lvInfo.rows[r9].value(0).isEmpty()) {
        target = r9;
    } else if (lvInfo.rows[r10].value(0).isEmpty()) {
        target = r10;
    } else if (has11) {
        target = r9;
    } else {
        addRow11();
        target = r11;
    }
    // The reference is taken only after addRow11 may have run, because appending can move the rows
    // in memory.
    PellListRow &row = lvInfo.rows[target];
    row.caption = name;
    setValue(row, 0, value);
}

QString PellState::GetBarcodeValue() const
{
    // Reads whatever SetDisplayParameter last put into row 9, without checking the parameter's
    // name there.
    return lvInfo.valid(kRowFirstParameter) ? lvInfo.rows[kRowFirstParameter].value(0) : QString();
}

void PellState::lvInfoDblClick(int row)
{
    if (!lvInfo.valid(row))
        return;
    if (row == kRowScript)
        raiseBrixEvent(OnScriptFileClick);
    else if (row == kRowNvrFile && lvInfo.rows[row].caption == QStringLiteral("NVR Parameter File"))
        raiseBrixEvent(OnNVRParameterFileClick);
    else if (row == kRowControlFile
             && lvInfo.rows[row].caption == QStringLiteral("Production Control File"))
        raiseBrixEvent(OnProductionControlFileClick);
}

QString PellState::lvInfoInfoTip(int row, const QString &current) const
{
    // The two file tips are withheld in the states csNone and csAbort; the script tip does not
    // depend on the connection. Rows without a tip of their own get the caller's text back.
    const bool fileTips = FConnectionState != csNone && FConnectionState != csAbort;
    if (row == kRowScript)
        return QStringLiteral("Login and double-click to change script");
    if (row == kRowNvrFile && fileTips)
        return QStringLiteral("Double-click to change NVR Parameter File");
    if (row == kRowControlFile && fileTips)
        return QStringLiteral("Double-click to change Production Control File");
    return current;
}

PellCellStyle PellState::InfoRowStyle(int row) const
{
    PellCellStyle style;
    // Even rows are striped, except the selected one and row 4.
    if (row % 2 == 0 && row != lvInfo.selected && row != 4)
        style.background = kStripe;
    return style;
}

PellCellStyle PellState::InfoValueStyle(int row) const
{
    // Starts from the row's style so that the stripe is kept; the branches below change only text
    // colour, weight and size.
    PellCellStyle style = InfoRowStyle(row);
    const int bigSize = m_width < 740 ? 12 : 14;
    if (row == kRowScript) {
        style.text = QColor(Qt::blue);
        style.bold = true;
        style.pointSize = bigSize;
    } else if (row == kRowFirstParameter || row == kRowFirstParameter + 1) {
        style.pointSize = bigSize;
    } else if (row >= kRowFirstProject && row < kRowAutoProgram && lvInfo.valid(row)
               && lvInfo.rows[row].values.size() >= 2) {
        style.text = QColor(0, 128, 0);
    } else if (row == kRowAutoProgram) {
        style.text = QColor(Qt::blue);
        style.bold = true;
    }
    return style;
}

// ---------------------------------------------------------------------------------------
// Multiplexer list

void PellState::SetMUXCount(int n)
{
    PellChange c(*this);
    // Capped before it is stored, so FMUXCount and the number of rows agree for a positive count.
    n = std::min(n, kMaxMuxChannels);
    // The old position means nothing in the new list; with -1, GetNextMUXChannel starts again at
    // row 0.
    FCurrentMUXChannel = -1;
    FMUXCount = n;
    lvChannels.rows.clear();
    lvChannels.selected = -1;
    panChannelsTop.visible = FMUXCount > 0;
    if (FMUXCount != 0) {
        panChannels.visible = FMUXCount > 0;
        for (int i = 1; i <= n; ++i) {
            lvChannels.rows.append(emptyMuxRow(QString::number(i)));
            bool ok = false;
            int flag = GetWord(MUXEnabledList, i, QStringLiteral(",")).toInt(&ok);
            // A word that isn't a number leaves the channel enabled, while a number other than 1
            // disables it: with "1,0,x" channels 1 and 3 are enabled and channel 2 is not.
            if (!ok)
                flag = 1;
            SetMUXChannelEnabled(i - 1, flag == 1);
        }
    } else {
        // Without a multiplexer the panel's visibility follows ShowChannelOverview, but the rows
        // are built either way, so that the single channel has a row 0 for its status and id.
        panChannels.visible = ShowChannelOverview;
        ShowPrimaryChannel();
    }
    showStatePicture();
    if (m_relayout)
        m_relayout();
}

// Builds the display for a programmer without a multiplexer: row 0 is the channel, and the four
// rows below it have no caption and serve as space for message lines.
void PellState::ShowPrimaryChannel()
{
    PellChange c(*this);
    lvChannels.rows.clear();
    lvChannels.selected = -1;
    lvChannels.rows.append(emptyMuxRow(QStringLiteral("1")));
    for (int i = 1; i < 5; ++i)
        lvChannels.rows.append(emptyMuxRow(QString()));
    // Only row 0 is enabled, so GetFirstMUXChannel and GetNextMUXChannel pass over the message
    // rows.
    SetMUXChannelEnabled(0, true);
}

void PellState::ClearMUXStatus()
{
    PellChange c(*this);
    for (PellListRow &row : lvChannels.rows) {
        // DISABLED describes the channel and not the last run, so it survives the clearing.
        if (row.value(kStatus) != kDisabled)
            setValue(row, kStatus, QString());
        setValue(row, kMessage, QString());
        setValue(row, kId, QString());
        row.image = -1;
    }
    if (lvChannels.count() > 0)
        lvChannels.selected = 0;
    showStatePicture();
}

// Stopping clears just the rows still IN PROGRESS; verdicts and DISABLED rows keep their texts.
// Passing false only resets the flag.
void PellState::SetUnitsStopped(bool stopped)
{
    PellChange c(*this);
    m_unitsStopped = stopped;
    if (!stopped)
        return;
    for (int i = 0; i < lvChannels.count(); ++i) {
        PellListRow &row = lvChannels.rows[i];
        if (row.value(kStatus) != kInProgress)
            continue;
        setValue(row, kStatus, QString());
        setValue(row, kId, QString());
        row.image = -1;
        // The one-channel display spreads the row's message over all its rows.
        if (i == 0 && FMUXCount == 0)
            setMessageLines(QString());
        else
            setValue(row, kMessage, QString());
    }
    showStatePicture();
}

void PellState::SetMUXChannelEnabled(int index, bool enabled)
{
    if (!lvChannels.valid(index))
        return;
    PellChange c(*this);
    PellListRow &row = lvChannels.rows[index];
    if (enabled) {
        row.data = 1;
    } else {
        setValue(row, kStatus, kDisabled);
        row.data = 0;
    }
}

bool PellState::GetMUXChannelEnabled(int index) const
{
    // The row's data decides, not the status text; an index outside the list counts as disabled.
    return lvChannels.valid(index) && lvChannels.rows[index].data != 0;
}

const PellListRow *PellState::GetMUXListItem(int Channel) const
{
    // The pointer leads into the list's own rows, so it must not be kept across a call that adds
    // or clears rows.
    return lvChannels.valid(Channel) ? &lvChannels.rows[Channel] : nullptr;
}

QString PellState::GetMUXChannelVerdict(int Channel) const
{
    return lvChannels.valid(Channel) ? lvChannels.rows.at(Channel).value(kStatus) : QString();
}

// Writes a channel's status, picture, message and id. A row that already has a verdict is left
// alone unless OverrideMessage is set. An ImageIndex of -2 takes a separate path for a row IN
// PROGRESS, where the picture is derived from the new status.
void PellState::SetMUXChannelStatus(int Channel, int ImageIndex, const QString &Status,
                                    const QString &ChannelMessage, int ID, bool OverrideMessage)
{
    if (!lvChannels.valid(Channel))
        return;
    // Created before the guard below and therefore destroyed after it, so the picture update still
    // falls inside this change and one redraw covers both.
    PellChange c(*this);
    QString message = ChannelMessage;
    if (FOverrideError == oeDBWait)
        message = QStringLiteral("Waiting for Database (") + message + QStringLiteral(")");
    // A verdict written while the unit already waits for its removal changes its picture.
    const auto verdictShown = qScopeGuard([this] { showStatePicture(); });
    PellListRow &row = lvChannels.rows[Channel];
    const QString status = row.value(kStatus);
    if (ImageIndex == -2 && status == kInProgress) {
        setValue(row, kStatus, Status);
        setValue(row, kMessage, message);
        // Picture 1 stands for FAIL or ABORTED and 0 for any other status. This path returns early
        // and leaves the row's id and the summary as they were.
        row.image = Status == kFail || Status == kAborted ? 1 : 0;
        return;
    }
    if (OverrideMessage || !isVerdict(status)) {
        row.image = ImageIndex;
        setValue(row, kStatus, Status);
        // A multiplexer row has one line for its message, so breaks are flattened: "a\nb" becomes
        // "a.  b". The single-channel display spreads the lines over its rows instead.
        if (Channel > 0 || FMUXCount != 0) {
            QString flat = message;
            setValue(row, kMessage, flat.replace(QLatin1Char('\n'), QStringLiteral(".  ")));
        } else {
            setMessageLines(message);
        }
        // Indexes the list again instead of using the reference from above, because
        // setMessageLines may have appended rows and moved them.
        setValue(lvChannels.rows[Channel], kId, ID == -1 ? QString() : QString::number(ID));
    }
    // In csDisconnect the summary keeps its present text. In other states it is updated even when
    // a verdict kept the row itself unchanged.
    if (FConnectionState != csDisconnect) {
        labSummary.caption = QStringLiteral("Now Processing Channel ") + QString::number(Channel + 1)
                             + QStringLiteral("\r\n\r\nCurrent Status:\r\n") + message;
        labSummary.textColor = QColor(Qt::black);
    }
}

// The single-channel display spreads one message over the rows, one line each.
void PellState::setMessageLines(const QString &message)
{
    // Clears the old messages first, as a shorter text would otherwise leave the last lines of a
    // longer one behind. Only the message column is touched.
    for (PellListRow &row : lvChannels.rows)
        setValue(row, kMessage, QString());
    const QStringList lines = splitLines(message);
    for (int k = 0; k < lines.size(); ++k) {
        // A message with more lines than rows makes the list grow; the added rows stay until the
        // list is rebuilt.
        if (k >= lvChannels.count())
            lvChannels.rows.append(emptyMuxRow(QString()));
        setValue(lvChannels.rows[k], kMessage, lines.at(k));
    }
}

void PellState::AppendMUXChannelStatus(int Channel, const QString &AppendMessage)
{
    if (Channel == -1)
        Channel = 0;
    if (!lvChannels.valid(Channel))
        return;
    PellChange c(*this);
    m_progressText = AppendMessage;
    if (Channel == 0 && FMUXCount == 0) {
        // Progress goes to the last row but one, row 3 of the five that ShowPrimaryChannel builds,
        // and replaces what was there.
        const int row = lvChannels.count() - 2;
        if (lvChannels.valid(row))
            setValue(lvChannels.rows[row], kMessage, AppendMessage);
        return;
    }
    PellListRow &row = lvChannels.rows[Channel];
    QString message = row.value(kMessage);
    // The first 20 characters identify an earlier progress text, so that a new one replaces it
    // instead of piling up. With "Ready Programming flash memory 10%" in the row, appending
    // "Programming flash memory 20%" finds the shared start, cuts back to "Ready" and gives "Ready
    // Programming flash memory 20%".
    const QString head = AppendMessage.left(20);
    const qsizetype at = head.isEmpty() ? -1 : message.indexOf(head);
    if (at >= 0)
        message = trimControls(message.left(at));
    setValue(row, kMessage, message + QLatin1Char(' ') + AppendMessage);
}

int PellState::GetFirstMUXChannel() const
{
    for (int i = 0; i < lvChannels.count(); ++i)
        if (lvChannels.rows[i].data != 0)
            return i;
    return -1;
}

int PellState::GetNextMUXChannel() const
{
    // Searches after the current channel without moving it; the caller has to pass the result to
    // SetCurrentMUXChannel. The lower limit of 0 covers a current channel below -1. The result is
    // -1 when no enabled channel follows.
    for (int i = std::max(FCurrentMUXChannel + 1, 0); i < lvChannels.count(); ++i)
        if (lvChannels.rows[i].data != 0)
            return i;
    return -1;
}

void PellState::SetCurrentMUXChannel(int value)
{
    PellChange c(*this);
    FCurrentMUXChannel = value;
}

bool PellState::AnyMUXErrors() const
{
    for (const PellListRow &row : lvChannels.rows)
        if (row.value(kStatus) == kFail)
            return true;
    return false;
}

// Writes the summary from the rows' verdicts. Only PASS and FAIL are counted, so ABORTED, DISABLED
// and unfinished rows affect neither the totals nor the rate.
void PellState::GenerateMUXSummary(bool AutoMUX)
{
    if (FMUXCount == 0)
        return;
    PellChange c(*this);
    int passed = 0;
    int failed = 0;
    for (const PellListRow &row : lvChannels.rows) {
        if (row.value(kStatus) == kPass)
            ++passed;
        else if (row.value(kStatus) == kFail)
            ++failed;
    }
    QString text;
    if (AutoMUX) {
        text = QStringLiteral("Programming Summary:\r\n\tPASSED=") + QString::number(passed)
               + QStringLiteral("\r\n\t") + QStringLiteral("FAILED=") + QString::number(failed);
        // Avoids a division by zero while no channel has a verdict. Three passed and one failed
        // give 300.0 / 4, shown as 75 %.
        if (passed + failed > 0)
            text += QStringLiteral("\r\n\t")
                    + QString::asprintf("PASS RATE=%3.0f %%", passed * 100.0 / (passed + failed));
        if (failed > 0) {
            labSummary.textColor = QColor(Qt::red);
            text += passed > 0 ? QStringLiteral("\r\nFAIL  - Some Channels have FAILED")
                               : QStringLiteral("\r\nFAIL  - All Channels have FAILED");
        } else if (passed > 0) {
            labSummary.textColor = QColor(Qt::black);
            text += QStringLiteral("\r\nPASS  - All Channels have programmed correctly");
        }
    } else if (SuccessMessage.isEmpty() || failed > 0) {
        text = QStringLiteral("Programming Summary:\r\n\t")
               + (failed > 0 ? QStringLiteral("FAILED") : QStringLiteral("PASSED"));
    } else {
        text = SuccessMessage;
    }
    labSummary.caption = text;
}

void PellState::lvChannelsSelectItem(int row)
{
    PellChange c(*this);
    // A row outside the list counts as no selection and disables the report entries.
    lvChannels.selected = lvChannels.valid(row) ? row : -1;
    const bool one = lvChannels.selected >= 0;
    miGenerateReport.enabled = one;
    if (FMUXCount != 0) {
        btnReport.enabled = one;
        if (one) {
            btnReport.caption = QStringLiteral("Report - Ch") + QString::number(row + 1);
            // Remembered for lvChannelsDblClick, which reads this index and not the list's
            // selection.
            FMouseDownListID = row;
        }
    } else {
        applySingleChannelReportRule();
    }
}

void PellState::lvChannelsDblClick()
{
    if (!OnTriggerReport || !lvChannels.valid(FMouseDownListID))
        return;
    PellChange c(*this);
    // SetId runs before the event so that FID already names the clicked row's record; a row
    // without an id gives -1 and raises nothing.
    SetId(idOf(lvChannels.rows[FMouseDownListID].value(kId)));
    if (FID != -1)
        raiseReportEvent(OnTriggerReport, FID);
}

PellCellStyle PellState::ChannelRowStyle(int row, bool testsList) const
{
    const PellList &list = testsList ? lvTests : lvChannels;
    PellCellStyle style;
    if (FMUXCount > 0 && row % 2 == 0)
        style.background = kStripe;
    // The status is value 0 in both lists, so the same index serves channels and tests.
    if (list.valid(row) && list.rows[row].value(kStatus) == kDisabled)
        style.background = kStripe;
    return style;
}

PellCellStyle PellState::ChannelValueStyle(int row, bool testsList) const
{
    const PellList &list = testsList ? lvTests : lvChannels;
    PellCellStyle style = ChannelRowStyle(row, testsList);
    if (!list.valid(row))
        return style;
    const QString status = list.rows[row].value(kStatus);
    QColor background;
    // Verdict colours are tested first, so the current channel turns blue only while it has no
    // PASS, FAIL or ABORTED. In the tests list blue depends on the status alone.
    if (status == kPass)
        background = QColor(0, 128, 0);
    else if (status == kFail || status == kAborted)
        background = QColor(Qt::red);
    else if (status == kInProgress || (!testsList && row == FCurrentMUXChannel))
        background = QColor(Qt::blue);
    if (background.isValid()) {
        style.background = background;
        style.text = QColor(Qt::white);
    }
    return style;
}

// ---------------------------------------------------------------------------------------
// Tests list

void PellState::AddTestResults(const QString &TestTag, const QString &TestName,
                               const QString &Status, const QString &Comments,
                               const QString &Duration)
{
    PellChange c(*this);
    int r = -1;
    // Searches from the end for a row with the same test name, so a test's later report updates
    // its row instead of adding another.
    for (int i = lvTests.count() - 1; i >= 0; --i) {
        if (lvTests.rows[i].value(2) == TestName) {
            r = i;
            break;
        }
    }
    if (r < 0) {
        lvTests.rows.append(PellListRow{});
        r = lvTests.count() - 1;
    }
    PellListRow &row = lvTests.rows[r];
    // A new row starts without values, and the direct writes to indexes 0 to 4 below need all five
    // to exist.
    while (row.values.size() < 5)
        row.values.append(QString());
    row.caption = QString::number(lvTests.count());
    // An empty status means the test has started but has no result yet.
    const QString status = Status.isEmpty() ? kInProgress : Status;
    row.image = status == kFail ? 1 : status == kPass ? 0 : -1;
    row.values[0] = status;
    row.values[1] = TestTag;
    row.values[2] = TestName;
    row.values[3] = Comments;
    row.values[4] = Duration;
    lvTests.selected = r;
}

void PellState::ClearTestResults()
{
    PellChange c(*this);
    lvTests.rows.clear();
    lvTests.selected = -1;
}

// ---------------------------------------------------------------------------------------
// Report and print

// The row whose record a report or label is asked for; -1 when the list is empty.
int PellState::selectReportRow()
{
    // With a single channel the other rows hold only message lines, so row 0 is forced even if
    // another row was selected. With several channels the user's selection stands, and row 0 is
    // the fallback.
    if ((lvChannels.count() == 1 || FMUXCount == 0) && lvChannels.count() > 0)
        lvChannels.selected = 0;
    if (lvChannels.selected < 0 && lvChannels.count() > 0)
        lvChannels.selected = 0;
    return lvChannels.valid(lvChannels.selected) ? lvChannels.selected : -1;
}

void PellState::miGenerateReportClick()
{
    if (!OnTriggerReport)
        return;
    // Held while the handler runs, so the redraw follows after it returns, together with changes
    // the handler makes to this state.
    PellChange c(*this);
    const int row = selectReportRow();
    if (row >= 0)
        raiseReportEvent(OnTriggerReport, idOf(lvChannels.rows[row].value(kId)));
}

// Chooses the row just as miGenerateReportClick does, so a report and a label asked for one after
// the other refer to the same record.
void PellState::btnPrintClick()
{
    if (!OnPrint)
        return;
    PellChange c(*this);
    const int row = selectReportRow();
    if (row >= 0)
        raiseReportEvent(OnPrint, idOf(lvChannels.rows[row].value(kId)));
}

void PellState::SetDefaultPrintOptions(const QString &text)
{
    PellChange c(*this);
    FDefaultPrintOptions = text;
    // The button needs large mode, no multiplexer and a non-empty options text, all at once. This
    // is worked out only when the options are set, from the mode and channel count at that moment.
    btnPrint.visible = FLargeMode && FMUXCount == 0 && !text.isEmpty();
}
