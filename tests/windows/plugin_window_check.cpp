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
#include "support/editor_host.h"
#include "windows/win32_host.h"


using namespace win32_host;

namespace {

using namespace editor_host;

// Parameter index 4 is the one the knob checks automate and drag; controlOf finds its box on
// screen by this index.
constexpr int kMasterVolume = 4;

// Owns the loaded plug-in, opened with 44100 and 512, and at most one host window at a time.
// openInWindow and closeWindow must alternate, because a second open would overwrite window and
// the first host window would never be destroyed.
class Host {
public:
    explicit Host(const std::string& pluginPath) : plugin(pluginPath) { plugin.open(44100, 512); }

    // The host's window at the editor's size with the editor in it; returns the editor's window.
    HWND openInWindow() {
        // The host window's client area is sized from the editor's reported rectangle before the
        // editor opens, so the editor's child fills it exactly.
        const PixelSize size = editorSize(plugin);
        window = createHostWindow(size.width, size.height);
        // If the open fails, the host window stays up and hostIdle is not set. The caller still
        // has to call closeWindow to destroy the window.
        if (plugin.dispatch(vst::effEditOpen, 0, 0, window) != kDone) return nullptr;
        // From now on runHostLoop sends effEditIdle every 16 ms, as a host would.
        hostIdle = [this] { plugin.dispatch(vst::effEditIdle); };
        // The editor's window is taken to be the first child of the host's window.
        return GetWindow(window, GW_CHILD);
    }

    void closeWindow() {
        // Idle calls stop before effEditClose, so none reaches an editor that has closed.
        hostIdle = nullptr;
        plugin.dispatch(vst::effEditClose);
        DestroyWindow(window);
        window = nullptr;
    }

    // Reads the editor window at the current editor size. After a size change the capture would
    // cover a different area than the open window.
    Picture screenshot(HWND editorWindow) {
        const PixelSize size = editorSize(plugin);
        return capture(editorWindow, size.width, size.height);
    }

    render::PluginInstance plugin;
    HWND window = nullptr;
};

void checkEverySize(Host& host) {
    struct Case {
        float menuValue;
        PixelSize size;
    };
    // Menu values 0, 0.5 and 1 should give 1000 × 490 and the same shape at 1.5 and 3 times that
    // size.
    for (const Case& c : {Case{0.0f, {1000, 490}}, Case{0.5f, {1500, 735}}, Case{1.0f, {3000, 1470}}}) {
        const std::string at = std::to_string(c.size.width) + " wide: ";
        chooseSize(host.plugin, c.menuValue);
        check(editorSize(host.plugin) == c.size, at + "effEditGetRect gives the size");
        // The reference is rendered with no window, before this size's window opens.
        const Picture headless = headlessPicture(host.plugin);
        HWND editorWindow = host.openInWindow();
        check(editorWindow != nullptr, at + "the editor opens in the host's window");
        if (editorWindow == nullptr) continue;
        RECT client{};
        GetClientRect(editorWindow, &client);
        check(client.right == c.size.width && client.bottom == c.size.height, at + "the editor's window has its size");
        // First 2 s for motion to settle, then up to 10 s more until no pixel differs from the
        // headless picture.
        runHostLoop(2000);  // the panels' motion ends
        size_t differing = 0;
        check(runHostLoop(10000, [&] { return (differing = differingPixels(host.screenshot(editorWindow), headless)) == 0; }),
              at + "the window shows what the editor draws without one (" + std::to_string(differing) +
                  " pixels differ)");
        host.closeWindow();
    }
    // The size goes back to 1000 × 490 so the knob and memory checks run at the smallest size.
    chooseSize(host.plugin, 0.0f);
}

void checkKnob(Host& host) {
    const Box knob = controlOf(host.plugin, kMasterVolume);
    // An empty box fails this check, but the knob check still goes on using it.
    check(!knob.empty(), "the knob moves with its parameter");
    const int centreX = knob.centreX(), centreY = knob.centreY();

    // Both reference pictures are drawn without a window at 0.6 and 0.7. The window itself then
    // opens with the knob at 0.2.
    const Picture automated = headlessPicture(host.plugin, [&] { host.plugin.setParameter(kMasterVolume, 0.6f); });
    const Picture dragged = headlessPicture(host.plugin, [&] { host.plugin.setParameter(kMasterVolume, 0.7f); });
    host.plugin.setParameter(kMasterVolume, 0.2f);
    HWND editorWindow = host.openInWindow();
    if (editorWindow == nullptr) return;
    runHostLoop(2000);
    // The value is set on another thread, which is joined at once. The window must pick up the
    // change through its own idle path, not through anything on this thread.
    std::thread([&] { host.plugin.setParameter(kMasterVolume, 0.6f); }).join();
    check(runHostLoop(5000, [&] { return host.screenshot(editorWindow) == automated; }),
          "automation from another thread reaches the window");

    host.plugin.setParameter(kMasterVolume, 0.2f);
    runHostLoop(1000);  // the knob's display has stopped gliding
    moveTo(editorWindow, centreX, centreY);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    runHostLoop(20);
    // Seven moves of 10 px each take the pointer 70 px up with the button held. 70 px taking 0.2
    // to 0.7 means 140 px would cover the whole 0..1 range. The value is accepted within 0.0001 of
    // 0.7.
    for (int step = 1; step <= 7; ++step) moveTo(editorWindow, centreX, centreY - 10 * step);
    sendMouse(MOUSEEVENTF_LEFTUP);
    runHostLoop(100);
    const float value = host.plugin.getParameter(kMasterVolume);
    check(value > 0.6999f && value < 0.7001f, "a drag of 70 pixels up turns the knob by half: " + std::to_string(value));
    const int width = editorSize(host.plugin).width;
    SetCursorPos(0, 0);  // away from the window: no tooltip over the knob
    // Only the pixels inside the knob's box are compared, so changes elsewhere in the window do
    // not matter.
    check(runHostLoop(5000, [&] { return within(knob, host.screenshot(editorWindow), width) == within(knob, dragged, width); }),
          "the dragged knob shows its new value");
    host.closeWindow();
}

// Bytes taken from the process's heaps and not given back.
size_t heapInUse() {
    // The first call only counts the heaps. The 16 spare slots allow for heaps made before the
    // second call, whose result trims the list.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    size_t inUse = 0;
    for (HANDLE heap : heaps) {
        // Locking stops the automation thread from changing a heap while it is walked. Only busy
        // entries count, and their cbData is summed as bytes in use.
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
    const PixelSize size = editorSize(host.plugin);
    HWND window = createHostWindow(size.width, size.height);
    std::atomic<bool> stop{false};
    // The fixed seed means every run sends the same stream of parameter changes. Indices run
    // 0..384 and values 0..1 in steps of 1/999, with Sleep(0) yielding between them.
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
        // The dispatch comes before && so every round still opens after one failure, while
        // allOpened stays false from then on.
        allOpened = host.plugin.dispatch(vst::effEditOpen, 0, 0, window) == kDone && allOpened;
        hostIdle = [&] { host.plugin.dispatch(vst::effEditIdle); };
        runHostLoop(40);
        hostIdle = nullptr;
        host.plugin.dispatch(vst::effEditClose);
        // The baseline is taken after round 10 so the first opens' one-off allocations are left
        // out. The last 40 rounds may then add less than 1 MiB, that is 1 << 20 bytes.
        if (round == 10) afterWarmUp = heapInUse();
    }
    stop = true;
    automation.join();
    check(allOpened, "every open succeeds");
    // The same host window is reused for all 50 rounds and must be left without a child.
    check(GetWindow(window, GW_CHILD) == nullptr, "effEditClose takes the editor's window away");
    check(afterWarmUp > 0, "the process's memory can be measured");
    const long long growth = static_cast<long long>(heapInUse()) - static_cast<long long>(afterWarmUp);
    check(growth < (1 << 20), "the heap stays flat over 40 rounds (grew " + std::to_string(growth) + " bytes)");
    DestroyWindow(window);
}

}  // namespace

// Wrong usage exits with 2. An exception, for example from loading the library, becomes a failed
// check so report still prints the totals.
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
