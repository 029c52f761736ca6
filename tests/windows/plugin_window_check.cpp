// The whole Windows plug-in in a real window under Wine, driven as a host
// drives it: Orvalis2.dll loaded, its editor opened with effEditOpen on the
// host's HWND, effEditIdle every 16 ms, the pointer moved with SendInput.
// The window shows what the editor draws without a window at every size, a
// knob follows automation and a drag, and opening and closing fifty times
// while another thread automates neither crashes nor leaks.
// usage: plugin_window_check.exe Orvalis2.dll
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_instance.h"
#include "platform/editor_extension.h"
#include "windows/win32_host.h"


using namespace win32_host;

namespace {

constexpr int kMasterVolume = 4;
constexpr int kGuiSize = 444;
constexpr intptr_t kDone = 1;

using Picture = std::vector<uint32_t>;  // 0xRRGGBB, row by row

struct Size {
    int width = 0;
    int height = 0;
};

class Host {
public:
    explicit Host(const std::string& pluginPath) : plugin(pluginPath) { plugin.open(44100, 512); }

    bool editElement(int id, float value) {
        editor_extension::EditorRequest request;
        request.id = id;
        request.value = value;
        return plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension,
                               editor_extension::kEditElement, &request) == kDone;
    }

    void chooseSize(float menuValue) {
        plugin.dispatch(vst::effEditOpen, 0, 0, nullptr);
        editElement(kGuiSize, menuValue);
        plugin.dispatch(vst::effEditClose);
    }

    Size editorSize() {
        vst::ERect* rect = nullptr;
        plugin.dispatch(vst::effEditGetRect, 0, 0, &rect);
        return rect != nullptr ? Size{rect->right - rect->left, rect->bottom - rect->top} : Size{};
    }

    // The editor opened without a window, once its panels and knobs have settled.
    Picture headlessPicture() {
        plugin.dispatch(vst::effEditOpen, 0, 0, nullptr);
        for (int tick = 0; tick < 150; ++tick) plugin.dispatch(vst::effEditIdle);
        editor_extension::EditorRequest pixels;
        Picture picture;
        if (plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension,
                            editor_extension::kFramebuffer, &pixels) == kDone) {
            for (int y = 0; y < pixels.height; ++y) {
                for (int x = 0; x < pixels.width; ++x) {
                    const uint32_t p = pixels.pixels[static_cast<size_t>(y) * pixels.stride + x];
                    picture.push_back(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
                }
            }
        }
        plugin.dispatch(vst::effEditClose);
        return picture;
    }

    // The host's window at the editor's size with the editor in it; returns the editor's window.
    HWND openInWindow() {
        const Size size = editorSize();
        window = createHostWindow(size.width, size.height);
        if (plugin.dispatch(vst::effEditOpen, 0, 0, window) != kDone) return nullptr;
        hostIdle = [this] { plugin.dispatch(vst::effEditIdle); };
        return GetWindow(window, GW_CHILD);
    }

    void closeWindow() {
        hostIdle = nullptr;
        plugin.dispatch(vst::effEditClose);
        DestroyWindow(window);
        window = nullptr;
    }

    Picture screenshot(HWND editorWindow) {
        const Size size = editorSize();
        return capture(editorWindow, size.width, size.height);
    }

    render::PluginInstance plugin;
    HWND window = nullptr;
};

size_t differingPixels(const Picture& a, const Picture& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

void checkEverySize(Host& host) {
    struct Case {
        float menuValue;
        Size size;
    };
    for (const Case& c : {Case{0.0f, {1000, 490}}, Case{0.5f, {1500, 735}}, Case{1.0f, {3000, 1470}}}) {
        const std::string at = std::to_string(c.size.width) + " wide: ";
        host.chooseSize(c.menuValue);
        const Size size = host.editorSize();
        check(size.width == c.size.width && size.height == c.size.height, at + "effEditGetRect gives the size");
        const Picture headless = host.headlessPicture();
        HWND editorWindow = host.openInWindow();
        check(editorWindow != nullptr, at + "the editor opens in the host's window");
        if (editorWindow == nullptr) continue;
        RECT client{};
        GetClientRect(editorWindow, &client);
        check(client.right == c.size.width && client.bottom == c.size.height, at + "the editor's window has its size");
        runHostLoop(2000);  // the panels' motion ends
        size_t differing = 0;
        check(runHostLoop(10000, [&] { return (differing = differingPixels(host.screenshot(editorWindow), headless)) == 0; }),
              at + "the window shows what the editor draws without one (" + std::to_string(differing) +
                  " pixels differ)");
        host.closeWindow();
    }
    host.chooseSize(0.0f);
}

void checkKnob(Host& host) {
    host.plugin.setParameter(kMasterVolume, 0.0f);
    const Picture low = host.headlessPicture();
    host.plugin.setParameter(kMasterVolume, 1.0f);
    const Picture high = host.headlessPicture();
    const Size size = host.editorSize();
    int left = size.width, top = size.height, right = -1, bottom = -1;
    for (size_t i = 0; i < low.size() && i < high.size(); ++i) {
        if (low[i] == high[i]) continue;
        const int x = static_cast<int>(i % size.width), y = static_cast<int>(i / size.width);
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    check(right > left, "the knob moves with its parameter");
    const int centreX = (left + right) / 2, centreY = (top + bottom) / 2;

    host.plugin.setParameter(kMasterVolume, 0.6f);
    const Picture automated = host.headlessPicture();
    host.plugin.setParameter(kMasterVolume, 0.2f);
    HWND editorWindow = host.openInWindow();
    if (editorWindow == nullptr) return;
    runHostLoop(2000);
    std::thread([&] { host.plugin.setParameter(kMasterVolume, 0.6f); }).join();
    check(runHostLoop(5000, [&] { return host.screenshot(editorWindow) == automated; }),
          "automation from another thread reaches the window");

    host.plugin.setParameter(kMasterVolume, 0.2f);
    runHostLoop(1000);  // the knob's display has stopped gliding
    moveTo(editorWindow, centreX, centreY);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    runHostLoop(20);
    for (int step = 1; step <= 7; ++step) moveTo(editorWindow, centreX, centreY - 10 * step);
    sendMouse(MOUSEEVENTF_LEFTUP);
    runHostLoop(100);
    const float value = host.plugin.getParameter(kMasterVolume);
    check(value > 0.6999f && value < 0.7001f, "a drag of 70 pixels up turns the knob by half: " + std::to_string(value));
    host.closeWindow();
}

// Bytes taken from the process's heaps and not given back.
size_t heapInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    size_t inUse = 0;
    for (HANDLE heap : heaps) {
        HeapLock(heap);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) inUse += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return inUse;
}

void checkOpenCloseWhileAutomating(Host& host) {
    const Size size = host.editorSize();
    HWND window = createHostWindow(size.width, size.height);
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        std::mt19937 random(7);
        while (!stop) {
            host.plugin.setParameter(static_cast<int>(random() % 385), static_cast<float>(random() % 1000) / 999.0f);
            Sleep(0);
        }
    });
    size_t afterWarmUp = 0;
    bool allOpened = true;
    for (int round = 1; round <= 50; ++round) {
        allOpened = host.plugin.dispatch(vst::effEditOpen, 0, 0, window) == kDone && allOpened;
        hostIdle = [&] { host.plugin.dispatch(vst::effEditIdle); };
        runHostLoop(40);
        hostIdle = nullptr;
        host.plugin.dispatch(vst::effEditClose);
        if (round == 10) afterWarmUp = heapInUse();
    }
    stop = true;
    automation.join();
    check(allOpened, "every open succeeds");
    check(GetWindow(window, GW_CHILD) == nullptr, "effEditClose takes the editor's window away");
    check(afterWarmUp > 0, "the process's memory can be measured");
    const long long growth = static_cast<long long>(heapInUse()) - static_cast<long long>(afterWarmUp);
    check(growth < (1 << 20), "the heap stays flat over 40 rounds (grew " + std::to_string(growth) + " bytes)");
    DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: plugin_window_check.exe Orvalis2.dll\n");
        return 2;
    }
    try {
        Host host(argv[1]);
        checkEverySize(host);
        checkKnob(host);
        checkOpenCloseWhileAutomating(host);
    } catch (const std::exception& e) {
        check(false, e.what());
    }
    return report();
}
