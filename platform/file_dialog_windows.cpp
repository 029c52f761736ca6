// The common open and save dialogs, through the wide API.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

// Room for the longest path the wide API can return.
constexpr std::size_t kPathCapacity = 32768;

std::wstring withBackslashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// "description\0pattern\0\0": one filter, the list's end.
std::wstring filterOf(const FileDialogRequest& request) {
    std::wstring filter = toWide(request.fileType);
    filter.push_back(L'\0');
    filter += toWide("*" + request.extension);
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

// The dialog is modal and pumps the thread's messages while it is open, so it
// runs from the tick that polls first, not from inside the click that asked:
// nothing of that click is left on the stack, and a tick arriving from the
// dialog's own message loop finds it running and waits.
class CommonDialog : public FileDialog {
public:
    bool start(const FileDialogRequest& request) override {
        if (pending_ || running_) return false;
        request_ = request;
        pending_ = true;
        return true;
    }

    bool poll(std::optional<std::string>& path) override {
        if (!pending_ || running_) return false;
        running_ = true;
        path = ask(request_);
        running_ = false;
        const bool answered = pending_;  // abandoned meanwhile: no answer
        pending_ = false;
        if (!answered) path.reset();
        return answered;
    }

    void abandon() override { pending_ = false; }

private:
    static std::optional<std::string> ask(const FileDialogRequest& request) {
        const std::wstring filter = filterOf(request);
        const std::wstring title = toWide(request.title);
        const std::wstring folder = withBackslashes(toWide(request.folder));
        const std::wstring extension = toWide(request.extension.empty() ? "" : request.extension.substr(1));
        std::vector<wchar_t> file(kPathCapacity, L'\0');
        const std::wstring name = toWide(request.name);
        std::copy_n(name.begin(), std::min(name.size(), kPathCapacity - 1), file.begin());

        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = GetActiveWindow();
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.lpstrTitle = title.c_str();
        dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                       (request.saves() ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
        const BOOL chosen = request.saves() ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
        if (!chosen) return std::nullopt;
        std::string path = toUtf8(file.data());
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    FileDialogRequest request_;
    bool pending_ = false;
    bool running_ = false;
};

}  // namespace

std::unique_ptr<FileDialog> createSystemFileDialog() { return std::make_unique<CommonDialog>(); }

}  // namespace platform
