#include "shell/PellView.h"

#include "engine/PellState.h"

const PellLayoutResult &PellView::place(const PellLayoutInput &in, const PellMetrics &metrics)
{
    m_layout = computePellLayout(in, metrics);
    return m_layout;
}

void applyPellLayout(PellState &state, const PellLayoutResult &layout)
{
    using C = PellLayoutControl;
    state.SetSizeMode(layout.mode, layout.width);
    auto vis = [&layout](C c) { return layout.at(c).visible; };
    const bool enabled = state.GetFrameEnabled();
    state.labName.visible = vis(C::labName);
    state.labTitle.visible = vis(C::labTitle);
    // The note lines stay as the script showed or hid them (SetShowDisplayNotes): a relayout
    // (the setup dialog, a resize) must not bring back two empty boxes.
    state.labNotes.visible = state.labNotes.visible && vis(C::labNotes);
    state.labNotes2.visible = state.labNotes2.visible && vis(C::labNotes2);
    state.lvInfoControl.visible = vis(C::lvInfo);
    state.Image1.visible = vis(C::Image1) && enabled;
    state.Image2.visible = vis(C::Image2) && enabled;
    state.panID.visible = vis(C::panID);
    state.labStatus.visible = vis(C::labStatus);
    state.labStatus.caption = QStringLiteral("Status:");
    state.labCurrentStatus.visible = vis(C::labCurrentStatus);
    state.labErrorMess.visible = vis(C::labErrorMess);
    state.labBarcode.visible = vis(C::labBarcode);
    state.labLargeCurrentStatus.visible = vis(C::labLargeCurrentStatus);
    state.labLargeErrorMess.visible = vis(C::labLargeErrorMess);
    state.panChannels.visible = vis(C::panChannels);
    state.btnAbort.visible = vis(C::btnAbort);
    state.btnReport.visible = vis(C::btnReport);
    state.btnPrint.visible = vis(C::btnPrint);
    state.labScript.visible = vis(C::labScript);
    // Abort is the unit's: enabled exactly while it is under way, whatever the layout.
    state.btnAbort.enabled = state.abortOffered();
    state.btnReport.enabled = layout.buttonsEnabled;
    state.btnPrint.enabled = layout.buttonsEnabled;
}
