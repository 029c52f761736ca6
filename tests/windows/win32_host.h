// The host's side of a check run under Wine: counted checks, the host's
// message loop (with its idle calls), its window, what a window shows as
// read back through GDI, and mouse input through SendInput.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace win32_host {

inline int passed = 0;
inline int failed = 0;

inline void check(bool condition, const std::string& what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

// Prints the count of checks and gives the exit status.
inline int report() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

// What the host does every 16 ms besides dispatching messages (effEditIdle).
inline std::function<void()> hostIdle;

// The host's message loop, for `milliseconds` or until `done`.
inline bool runHostLoop(int milliseconds, const std::function<bool()>& done = [] { return false; }) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    ULONGLONG nextIdle = 0;
    while (GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (hostIdle && GetTickCount64() >= nextIdle) {
            hostIdle();
            nextIdle = GetTickCount64() + 16;
        }
        if (done()) return true;
        Sleep(1);
    }
    return done();
}

// The host's window: records the keys that reach it.
inline std::vector<WPARAM> hostKeys;

inline LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) hostKeys.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window whose client area is `width` by `height`.
inline HWND createHostWindow(int width, int height) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &hostProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"OrvalisCheckHost";
    RegisterClassExW(&description);
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND host = CreateWindowExW(0, L"OrvalisCheckHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                description.hInstance, nullptr);
    SetForegroundWindow(host);
    return host;
}

// What the window shows, as 0xRRGGBB, read back through GDI.
inline std::vector<uint32_t> capture(HWND window, int width, int height) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width) * height);
    for (auto& p : pixels) p &= 0xFFFFFFu;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

inline void sendMouse(DWORD flags, int mouseData = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = static_cast<DWORD>(mouseData);
    SendInput(1, &input, sizeof input);
}

inline void moveTo(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    runHostLoop(20);
}

inline void click(DWORD down, DWORD up) {
    sendMouse(down);
    sendMouse(up);
    runHostLoop(20);
}

}  // namespace win32_host
