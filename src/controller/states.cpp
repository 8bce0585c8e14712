// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/states.h"

#include "app/TForm1.h"

namespace controller {

// The rows are rebuilt on every call from the form's current widget pointers. Each row holds a
// control's state for all four steps, and the step picks one column. For example, Step::Release
// enables ButtonActivate and disables ButtonRelease.
std::vector<EnabledRow> enabledTable(TForm1& f, Step step)
{
    // The field order connect, disconnect, activate, release must match the columns of the
    // initialisers below. Reordering the fields would silently swap which step gets which column.
    struct Row {
        QWidget* w;
        bool connect, disconnect, activate, release;
    };
    // clang-format off
    const Row rows[] = {
        //                         CONNECT DISCONN ACTIVATE RELEASE
        {f.ButtonConnect,          false,  true,   false,   false},
        {f.ButtonDisconnect,       true,   false,  false,   true},
        {f.ButtonActivate,         true,   false,  false,   true},
        {f.ButtonRelease,          false,  false,  true,    false},
        {f.ButtonExit,             false,  true,   false,   false},
        {f.ComboBoxComPort,        false,  true,   false,   false},
        {f.ComboBoxBaudRate,       false,  true,   false,   false},
        {f.ComboBoxI2Caddr,        true,   true,   false,   true},
        {f.RadioGroupRefSyst,      true,   true,   false,   true},
        {f.RadioGroupPosReq,       true,   true,   false,   true},
        {f.ComboBoxReqFreq,        true,   true,   false,   true},
        {f.ButtonLoadModel,        false,  true,   false,   false},
        {f.ButtonSaveModel,        false,  true,   false,   false},
        {f.ButtonResetSettings,    false,  true,   false,   false},
        {f.GroupBoxProp,           false,  true,   true,    true},
        {f.GroupBoxPID,            false,  true,   true,    true},
        {f.GroupBoxTrack,          false,  true,   true,    true},
        {f.GroupBoxPolarity,       false,  true,   false,   false},
        {f.ButtonUpdateProp,       false,  false,  false,   false},
        {f.ButtonUpdatePID,        false,  false,  false,   false},
        {f.ButtonUpdateTrack,      false,  false,  false,   false},
        {f.ButtonResetPos,         false,  false,  true,    false},
        {f.ButtonResetIndex,       false,  false,  true,    false},
        {f.ButtonStop,             false,  false,  true,    false},
        {f.ButtonFree,             false,  true,   true,    true},
        {f.GroupBoxTrack2,         false,  false,  true,    false},
        {f.GroupBoxSlew,           false,  false,  true,    false},
        {f.ButtonUpdateSlew,       false,  false,  false,   false},
        {f.GroupBoxGoTo,           false,  false,  true,    false},
        {f.GroupBoxPulseGuide,     false,  false,  true,    false},
        {f.GroupBoxGraph,          false,  false,  true,    false},
    };
    // clang-format on
    std::vector<EnabledRow> out;
    for (const Row& r : rows) {
        // ButtonUpdateSlew is skipped only for Activate, so that result has one row fewer than the
        // table. On every other step its row disables it.
        if (step == Step::Activate && r.w == f.ButtonUpdateSlew) continue;
        // Any step that is not Connect, Disconnect or Activate takes the release column.
        bool on = step == Step::Connect      ? r.connect
                  : step == Step::Disconnect ? r.disconnect
                  : step == Step::Activate   ? r.activate
                                             : r.release;
        out.push_back({r.w, on});
    }
    return out;
}

// Each listed control is set explicitly on every call, whatever its previous state, except
// ButtonUpdateSlew on Activate. The result therefore depends only on the step given, not on which
// step ran before.
void applyEnabled(TForm1& form, Step step)
{
    for (const EnabledRow& r : enabledTable(form, step)) r.widget->setEnabled(r.enabled);
}

} // namespace controller
