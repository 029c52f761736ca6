// A window listener for tests of the native windows: it draws a picture in
// which every pixel's colour tells its position, records the input it gets,
// and notes whether a call ever started while another thread was inside one.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/editor_window.h"

namespace window_test {

using platform::EditorWindow;
using platform::FramebufferView;
using platform::MouseButton;
using platform::PixelRect;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A recognisable picture: every pixel's colour tells its position.
inline uint32_t patternPixel(int x, int y, int shift) {
    const uint32_t r = (x * 7 + shift) & 0xFF, g = (y * 5 + shift) & 0xFF, b = (x ^ y) & 0xFF;
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

struct Received {
    std::string kind;  // down, up, move, wheel, hwheel, leave, key
    int x = 0;
    int y = 0;
    int detail = 0;  // button index, click count * 10 + button for downs, key code for keys
    uint32_t modifiers = 0;
    float steps = 0;
    bool operator==(const Received&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Received& e) {
    return out << "{" << e.kind << " " << e.x << "," << e.y << " detail " << e.detail << " mods " << e.modifiers
               << " steps " << e.steps << "}";
}

class RecordingListener : public platform::EditorWindowListener {
public:
    RecordingListener(int width = kWidth, int height = kHeight)
        : width_(width), height_(height), stride_(width + 3), pixels_(static_cast<size_t>(stride_) * height) {
        paint(0);
    }

    void onMouseDown(int x, int y, MouseButton button, uint32_t modifiers, int clickCount) override {
        record({"down", x, y, clickCount * 10 + static_cast<int>(button), modifiers});
    }
    void onMouseMove(int x, int y, uint32_t modifiers) override { record({"move", x, y, 0, modifiers}); }
    void onMouseUp(int x, int y, MouseButton button, uint32_t modifiers) override {
        record({"up", x, y, static_cast<int>(button), modifiers});
    }
    void onMouseWheel(int x, int y, float steps, uint32_t modifiers) override {
        record({"wheel", x, y, 0, modifiers, steps});
    }
    void onMouseWheelHorizontal(int x, int y, float steps, uint32_t modifiers) override {
        record({"hwheel", x, y, 0, modifiers, steps});
    }
    void onMouseLeave() override { record({"leave"}); }
    bool onKeyDown(uint32_t key, uint32_t modifiers) override {
        record({"key", 0, 0, static_cast<int>(key), modifiers});
        return true;
    }
    void onTick() override {
        Guard guard(*this);
        ++ticks;
        if (repaintOnTick.exchange(false) && window.load() != nullptr) {
            paint(++shift_);
            const PixelRect all{0, 0, width_, height_};
            window.load()->present(&all, 1);
        }
    }
    FramebufferView framebuffer() override {
        Guard guard(*this);
        return {pixels_.data(), width_, height_, stride_};
    }
    void onCloseRequest() override { record({"close"}); }

    std::vector<Received> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Events other than pointer motion, which XTest moves produce in varying numbers.
    std::vector<Received> eventsBut(const std::string& kind) {
        auto all = events();
        std::erase_if(all, [&](const Received& e) { return e.kind == kind; });
        return all;
    }
    uint32_t expectedPixel(int x, int y) const { return patternPixel(x, y, shift_); }
    int shift() const { return shift_; }

    std::atomic<EditorWindow*> window{nullptr};
    std::atomic<int> ticks{0};
    std::atomic<int> calls{0};
    std::atomic<bool> repaintOnTick{false};
    std::atomic<bool> overlapped{false};
    std::atomic<std::chrono::microseconds> callTime{std::chrono::microseconds(0)};

private:
    // A call made while another thread is inside one is an overlap; a call
    // nested on the same thread (present asking for the framebuffer) is not.
    struct Guard {
        explicit Guard(RecordingListener& l) : listener(l) {
            std::thread::id free;
            if (!listener.owner_.compare_exchange_strong(free, std::this_thread::get_id()) &&
                free != std::this_thread::get_id()) {
                listener.overlapped = true;
            }
            ++depth;
            ++listener.calls;
            std::this_thread::sleep_for(listener.callTime.load());
        }
        ~Guard() {
            if (--depth == 0) listener.owner_ = std::thread::id();
        }
        RecordingListener& listener;
        static inline thread_local int depth = 0;
    };

    void record(Received e) {
        Guard guard(*this);
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }

    void paint(int shift) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) pixels_[static_cast<size_t>(y) * stride_ + x] = patternPixel(x, y, shift);
        }
    }

    int width_, height_, stride_;
    std::vector<uint32_t> pixels_;
    std::atomic<int> shift_{0};
    std::atomic<std::thread::id> owner_;
    std::mutex mutex_;
    std::vector<Received> events_;
};

// The colours the framebuffer asks for, as 0xRRGGBB, row by row.
inline std::vector<uint32_t> expectedColours(RecordingListener& listener, int width = kWidth, int height = kHeight) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = listener.expectedPixel(x, y);
            pixels.push_back(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
        }
    }
    return pixels;
}

}  // namespace window_test
