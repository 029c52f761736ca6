#include "editor/system_file_dialog.h"

#include "editor/file_chooser.h"
#include "platform/file_dialog.h"

namespace {

class SystemDialog : public Vx_FileDialog {
public:
    explicit SystemDialog(std::unique_ptr<platform::FileDialog> dialog) : dialog_(std::move(dialog)) {}

    bool start(const Vx_FileRequest& request) override {
        platform::FileDialogRequest asked;
        asked.save = request.mode == Vx_FileRequest::Mode::Save;
        asked.title = request.title;
        asked.fileType = request.fileType;
        asked.extension = request.extension;
        asked.folder = request.folder;
        asked.name = request.name;
        return dialog_->start(asked);
    }
    bool poll(std::optional<std::string>& path) override { return dialog_->poll(path); }
    void abandon() override { dialog_->abandon(); }

private:
    std::unique_ptr<platform::FileDialog> dialog_;
};

}  // namespace

std::unique_ptr<Vx_FileDialog> Vx_systemFileDialog(std::unique_ptr<platform::FileDialog> dialog) {
    if (!dialog) return nullptr;
    return std::make_unique<SystemDialog>(std::move(dialog));
}

std::unique_ptr<Vx_FileDialog> Vx_defaultFileDialog(Vx_GUI_Editor& editor) {
    if (auto system = Vx_systemFileDialog(platform::createSystemFileDialog())) return system;
    return std::make_unique<Vx_FileChooser>(editor);
}
