// The chooser the editor draws in its own window when the system offers no
// dialog: the folder's sub-folders (enter them, or go up) and its files with
// the request's extension, a name field when saving, OK and Cancel. It covers
// the whole window while it is open, so nothing beneath takes a click.
#pragma once

#include <string>
#include <vector>

#include "editor/file_selector.h"
#include "ui/view.h"

class Vx_GUI_Editor;

class Vx_FileChooserView : public ui::View {
public:
    struct Entry {
        std::string name;
        bool folder = false;  // ".." is the way up
    };
    enum class State { Choosing, Chosen, Cancelled };

    Vx_FileChooserView(ui::Rect window, Vx_GUI_Editor& editor);

    void begin(const Vx_FileRequest& request);
    // Ends a text edit of the name without taking it.
    void end();
    State state() const { return state_; }
    const std::string& chosenPath() const { return chosen_; }

    const std::string& folder() const { return folder_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::string& name() const { return name_; }
    int selected() const { return selected_; }
    bool confirmingOverwrite() const { return confirmingOverwrite_; }
    void enterFolder(const std::string& folder);

    // In window pixels.
    ui::Rect box() const;
    ui::Rect listArea() const;
    // Row `index` of the entries as shown now (scrolled); empty when it is out of sight.
    ui::Rect entryRect(int index) const;
    ui::Rect nameField() const;
    ui::Rect okButton() const;
    ui::Rect cancelButton() const;

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    bool onMouseWheel(const ui::MouseEvent& event, float steps) override;

private:
    int rowHeight() const;
    int visibleRows() const;
    int scaled(float length) const;
    void list();
    void clickEntry(int index, int clickCount);
    void accept();
    void editName();
    void setName(const std::string& name);
    void scrollTo(int firstRow);

    Vx_GUI_Editor& editor_;
    Vx_FileRequest request_;
    std::string folder_;
    std::vector<Entry> entries_;
    std::string name_;
    int selected_ = -1;
    int firstRow_ = 0;
    bool confirmingOverwrite_ = false;
    bool editingName_ = false;
    std::string message_;
    State state_ = State::Cancelled;
    std::string chosen_;
};

class Vx_FileChooser : public Vx_FileDialog {
public:
    explicit Vx_FileChooser(Vx_GUI_Editor& editor) : editor_(editor) {}
    bool start(const Vx_FileRequest& request) override;
    bool poll(std::optional<std::string>& path) override;
    void abandon() override;
    // While a request runs; else null.
    Vx_FileChooserView* view() const { return running_ ? view_ : nullptr; }

private:
    Vx_GUI_Editor& editor_;
    Vx_FileChooserView* view_ = nullptr;  // owned by the window's views, made at the first request
    bool running_ = false;
};
