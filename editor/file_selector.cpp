#include "editor/file_selector.h"

namespace {

// A name typed without an extension gets the list's own.
std::string withExtension(std::string path, const std::string& extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.find('.', nameStart) == std::string::npos) path += extension;
    return path;
}

}  // namespace

bool Vx_FileSelector::request(const Vx_FileRequest& request, Chosen chosen) {
    if (busy() || !dialog_ || !chosen) return false;
    if (!dialog_->start(request)) return false;
    pending_ = request;
    chosen_ = std::move(chosen);
    return true;
}

void Vx_FileSelector::tick() {
    if (!busy()) return;
    std::optional<std::string> path;
    if (!dialog_->poll(path)) return;
    if (path && !path->empty()) path = withExtension(*path, pending_.extension);
    else path.reset();
    // Cleared before the call, so that the answer may start the next dialog.
    Chosen chosen = std::move(chosen_);
    chosen_ = nullptr;
    chosen(path);
}

void Vx_FileSelector::abandon() {
    if (!busy()) return;
    dialog_->abandon();
    chosen_ = nullptr;
}

void Vx_FileSelector::useDialog(std::unique_ptr<Vx_FileDialog> dialog) {
    abandon();
    dialog_ = std::move(dialog);
}
