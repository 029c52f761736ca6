/*
 * Drives the plug-in's editor through its dispatcher, either headless into a PNG file or in a
 * top-level window. The screenshot path opens the editor with no parent window, optionally reopens
 * it at another size through a vendor-specific edit-element request, presses a panel button, sends
 * idle ticks, then asks for the framebuffer by a second vendor request and encodes it with
 * stb_image_write into memory before writing the file. The window path sets the size by briefly
 * opening and closing the editor without a window, reads the editor's rectangle, creates a
 * platform window of that size whose tick sends idle, opens the editor into it and blocks until
 * the user closes it. Both paths close the editor before returning.
 */
#include "host/editor_session.h"

#include <memory>
#include <vector>

#include "platform/editor_extension.h"
#include "platform/editor_window.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <fstream>

namespace render {

namespace {

constexpr int kGuiSizeElement = 444;       // the editor's "GUI Size" menu: SD, HD, 4K
constexpr int kSettleTicks = 120;          // two seconds: the slowest panel motion has ended
// effEditOpen counts as successful only when it answers exactly this value.
constexpr intptr_t kOpened = 1;

// SD, and any value not listed, maps to 0; HD to 0.5; UHD to 1.
float guiSizeMenuValue(EditorSize size) {
    switch (size) {
        case EditorSize::HD: return 0.5f;
        case EditorSize::UHD: return 1.0f;
        default: return 0.0f;
    }
}

// The editor's button that shows each panel.
int panelButton(EditorPanel panel) {
    switch (panel) {
        case EditorPanel::Osc: return 423;
        case EditorPanel::Lfo: return 422;
        case EditorPanel::Arp: return 420;
        case EditorPanel::Env: return 424;
        case EditorPanel::Keyboard: return 421;
        case EditorPanel::Credits: return 412;
    }
    // Reached only for a value outside the listed panels; it falls back to the keyboard button.
    return 421;
}

// Sends the element id and value as an EditorRequest through the vendor-specific opcode; true only
// when the plug-in answers 1, so a plug-in without the extension yields false.
bool editElement(PluginInstance& plugin, int id, float value) {
    editor_extension::EditorRequest request;
    request.id = id;
    request.value = value;
    return plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension, editor_extension::kEditElement,
                           &request) == 1;
}

// The editor flag is checked first to give a clearer error than a failed open; the null parent
// pointer asks for an editor without a window.
void openWithoutWindow(PluginInstance& plugin) {
    if ((plugin.effect().flags & vst::effFlagsHasEditor) == 0) throw PluginError("the plug-in has no editor");
    if (plugin.dispatch(vst::effEditOpen, 0, 0, nullptr) != kOpened)
        throw PluginError("the plug-in cannot open its editor without a window");
}

// The size menu's choice applies when the editor opens again.
void chooseSize(PluginInstance& plugin, EditorSize size) {
    if (!editElement(plugin, kGuiSizeElement, guiSizeMenuValue(size)))
        throw PluginError("the plug-in's editor cannot be drawn without a window (only Orvalis 2 can)");
    // Closing and reopening is what makes the chosen size take effect; the editor is left open for
    // the caller's later requests and its final close.
    plugin.dispatch(vst::effEditClose);
    openWithoutWindow(plugin);
}

void writePng(const std::string& path, const editor_extension::EditorRequest& pixels) {
    std::vector<unsigned char> file;
    // stb_image_write hands the encoded PNG to this callback piece by piece, so file collects the
    // whole image in memory before anything is written to disk.
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        const auto* bytes = static_cast<const unsigned char*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    // Four components per pixel; the row stride is given in bytes as stride × 4, so the request's
    // stride counts 4-byte pixels.
    if (stbi_write_png_to_func(append, &file, pixels.width, pixels.height, 4, pixels.pixels, pixels.stride * 4) == 0)
        throw PluginError("cannot encode the editor's picture");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // good() turns false when the file could not be opened as well as when writing failed.
    if (!out.good()) throw PluginError("cannot write " + path);
}

// What the host's own top-level window shows: nothing of its own, its tick
// drives the plug-in's editor, which draws in a child window.
class HostWindow : public platform::EditorWindowListener {
public:
    // The host draws nothing itself: pixels_ is a fixed-colour backdrop of width × height whose
    // row stride equals the width.
    HostWindow(PluginInstance& plugin, int width, int height)
        : plugin_(plugin), pixels_(static_cast<std::size_t>(width) * height, 0xFF000000u), width_(width),
          height_(height) {}

    void onMouseDown(int, int, platform::MouseButton, uint32_t, int) override {}
    void onMouseMove(int, int, uint32_t) override {}
    void onMouseUp(int, int, platform::MouseButton, uint32_t) override {}
    void onMouseWheel(int, int, float, uint32_t) override {}
    void onMouseLeave() override {}
    bool onKeyDown(uint32_t, uint32_t) override { return false; }
    // Each window tick sends idle, so the editor in the child window keeps redrawing while
    // runUntilClosed runs.
    void onTick() override { plugin_.dispatch(vst::effEditIdle); }
    platform::FramebufferView framebuffer() override { return {pixels_.data(), width_, height_, width_}; }

private:
    PluginInstance& plugin_;
    std::vector<uint32_t> pixels_;
    int width_;
    int height_;
};

}  // namespace

void writeEditorScreenshot(PluginInstance& plugin, const Options& options) {
    openWithoutWindow(plugin);
    try {
        // SD skips the size change; any other size closes and reopens the editor.
        if (options.editorSize != EditorSize::SD) chooseSize(plugin, options.editorSize);
        // The button press's result is ignored, so a panel that cannot be shown does not stop the
        // screenshot.
        if (options.editorPanel) editElement(plugin, panelButton(*options.editorPanel), 1.0f);
        // The idle ticks run back to back with no waiting in between.
        for (int tick = 0; tick < kSettleTicks; ++tick) plugin.dispatch(vst::effEditIdle);
        editor_extension::EditorRequest pixels;
        // The request counts as failed when the answer is not 1, the pixel pointer is null or
        // either dimension is not positive.
        if (plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension, editor_extension::kFramebuffer,
                            &pixels) != 1 ||
            pixels.pixels == nullptr || pixels.width <= 0 || pixels.height <= 0)
            throw PluginError("the plug-in's editor cannot be drawn without a window (only Orvalis 2 can)");
        writePng(options.screenshotPath, pixels);
    } catch (...) {
        plugin.dispatch(vst::effEditClose);
        throw;
    }
    plugin.dispatch(vst::effEditClose);
}

void runEditorWindow(PluginInstance& plugin, const Options& options) {
    if ((plugin.effect().flags & vst::effFlagsHasEditor) == 0) throw PluginError("the plug-in has no editor");
    if (options.editorSize != EditorSize::SD) {
        openWithoutWindow(plugin);
        // Unlike chooseSize, a failed size edit is ignored here and the editor simply opens at its
        // current size.
        editElement(plugin, kGuiSizeElement, guiSizeMenuValue(options.editorSize));
        plugin.dispatch(vst::effEditClose);
    }
    vst::ERect* rect = nullptr;
    // The plug-in writes a pointer to its own rectangle into rect.
    plugin.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top)
        throw PluginError("the plug-in does not tell its editor's size");
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    // host is declared before window, so the window is destroyed first and never ticks into a
    // destroyed listener.
    HostWindow host(plugin, width, height);
    auto window = platform::EditorWindow::createTopLevel(plugin.effectName().c_str(), width, height, host);
    if (!window) throw PluginError("cannot open a window (no display?)");
    // The platform window's native handle becomes the editor's parent.
    if (plugin.dispatch(vst::effEditOpen, 0, 0, window->nativeHandle()) != kOpened)
        throw PluginError("the plug-in cannot open its editor");
    window->runUntilClosed();
    plugin.dispatch(vst::effEditClose);
}

}  // namespace render
