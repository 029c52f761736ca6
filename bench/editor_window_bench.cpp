// Showing the editor's framebuffer in a real X window: a whole frame at SD
// and 4K, through shared memory and through the socket (a server started
// without MIT-SHM), each on an Xvfb server of the benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/editor_window.h"
#include "support/xvfb_server.h"

namespace {

// Ignores every input event and serves one fixed picture as the framebuffer; the window reads its
// pixels, so it is declared before the window in presentWholeFrame and destroyed after it.
class StillPicture : public platform::EditorWindowListener {
public:
    StillPicture(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {
        // Each pixel is its index times a constant with the top byte forced to 0xFF, so the frame
        // is not uniform; pixel 0 is 0xFF000000.
        for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
    }
    void onMouseDown(int, int, platform::MouseButton, uint32_t, int) override {}
    void onMouseMove(int, int, uint32_t) override {}
    void onMouseUp(int, int, platform::MouseButton, uint32_t) override {}
    void onMouseWheel(int, int, float, uint32_t) override {}
    void onMouseLeave() override {}
    bool onKeyDown(uint32_t, uint32_t) override { return false; }
    void onTick() override {}
    // The stride equals the width, so rows are packed with no padding between them.
    platform::FramebufferView framebuffer() override { return {pixels_.data(), width_, height_, width_}; }

private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
};

void presentWholeFrame(benchmark::State& state, bool sharedMemory) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // An empty argument list leaves MIT-SHM available; "-extension MIT-SHM" turns it off, which
    // makes present go through the socket.
    XvfbServer server(sharedMemory ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    if (!server.running()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    // Overwrites DISPLAY so that the window opens on this benchmark's own server.
    setenv("DISPLAY", server.display().c_str(), 1);
    StillPicture picture(width, height);
    auto window = platform::EditorWindow::createTopLevel("bench", width, height, picture);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    const platform::PixelRect all{0, 0, width, height};
    for (auto _ : state) window->present(&all, 1);
    // Four bytes per pixel; at 1000 by 490 that is 1,960,000 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}

void sizes(benchmark::internal::Benchmark* b) {
    // Wall-clock time, so work done inside the Xvfb process is counted too.
    b->Args({1000, 490})->Args({3000, 1470})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(presentWholeFrame, shared_memory, true)->Apply(sizes);
BENCHMARK_CAPTURE(presentWholeFrame, socket, false)->Apply(sizes);

}  // namespace
