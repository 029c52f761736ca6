/*
 * Shows the current program's name. A left click pops up a menu of every program's name, with the
 * current one checked, and loads the one picked. A right click edits the name in place and renames
 * the current program. Messages that carry text refresh the shown name.
 */
#include "editor/controls/GUI_TextOnly.h"

#include "editor/vx_gui_editor.h"
#include "plugin/program_record.h"
#include "plugin/vx_dsp_vst.h"

Vx_GUI_TextOnly::Vx_GUI_TextOnly(const Vx_ElementSetup& setup)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)),
      text_(setup.descriptor.options != nullptr ? setup.descriptor.options : "") {}

void Vx_GUI_TextOnly::setText(std::string text) {
    // An unchanged name causes no redraw.
    if (text == text_) return;
    text_ = std::move(text);
    invalid();
}

void Vx_GUI_TextOnly::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text_); }

ui::MouseResult Vx_GUI_TextOnly::onMouseDown(const ui::MouseEvent& event) {
    Vx_DSP_VST& plugin = editor().plugin();
    if (event.button == ui::MouseButton::Right) {
        editor().editText(frameRect(), text_, kProgramNameLength, [this](const std::string& name) { rename(name); });
        return ui::MouseResult::Handled;
    }
    std::vector<ui::MenuItem> programs;
    const int current = plugin.getProgram();
    for (int p = 0; p < kProgramCount; ++p) {
        // Each item carries its program number, which the menu hands back to chooseProgram.
        programs.push_back({plugin.programName(p), p, p == current});
    }
    editor().popUpMenu(std::move(programs), kProgramsPerColumn, event.position,
                       [this](int program) { chooseProgram(program); });
    return ui::MouseResult::Handled;
}

void Vx_GUI_TextOnly::chooseProgram(int program) {
    // A menu callback outside 0..kProgramCount-1 changes nothing.
    if (program < 0 || program >= kProgramCount) return;
    setText(editor().plugin().programName(program));
    // The program number goes to the editor under this control's tag, then to the linked targets.
    editor().sendDirect(tag(), static_cast<float>(program));
    sendToTargets(static_cast<float>(program));
}

void Vx_GUI_TextOnly::rename(const std::string& name) {
    Vx_DSP_VST& plugin = editor().plugin();
    plugin.setProgramName(name.c_str());
    // The field shows the name read back from the plug-in, not the typed text, so it matches what
    // the plug-in stored.
    setText(plugin.currentProgramName());
    sendToTargets(static_cast<float>(plugin.getProgram()));
}

// The plug-in refreshes the name with a message that carries it.
void Vx_GUI_TextOnly::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    if (message.text != nullptr) setText(message.text);
}
