/*
 * Runs a file chooser drawn inside the editor's window. Vx_FileChooser::start adds the view to the
 * frame's root on the first request, brings it to the front and calls begin, which resets the
 * view's state and lists the requested folder. Clicks move the view from Choosing to Chosen or
 * Cancelled through clickEntry, accept and the Cancel button, and the name field is edited through
 * the editor's text editor. poll returns false while the view is Choosing; after that it hands
 * back the path, or nothing after a cancel, and hides the view. Every rectangle comes from box()
 * and the GUI scale, so drawing and hit-testing use the same geometry.
 */
#include "editor/file_chooser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "editor/vx_gui_editor.h"
#include "ui/frame.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextSize = 13;
// Folders and files are capped separately, so a listing can hold up to 5000 of each plus "..".
constexpr std::size_t kMostEntries = 5000;
// Caps a name typed for saving, and is also the length limit passed to the text editor.
constexpr std::size_t kLongestName = 255;
constexpr ui::Color kShade{0, 0, 0, 150};
constexpr ui::Color kBoxColour{30, 30, 34, 255};
constexpr ui::Color kFieldColour{12, 12, 14, 255};
constexpr ui::Color kFrameColour{255, 96, 0, 255};
constexpr ui::Color kTextColour{235, 235, 235, 255};
constexpr ui::Color kFolderColour{150, 200, 255, 255};
constexpr ui::Color kSelectedText{0, 0, 0, 255};

// Our strings are UTF-8 on every system; the paths of the file system are not on Windows.
fs::path pathOf(const std::string& utf8) {
    // Reading the bytes as char8_t makes fs::path decode them as UTF-8 rather than in the system's
    // narrow encoding.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const fs::path& path) {
    // The generic form uses '/' separators, matching the '/'-joined strings held in folder_.
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWithIgnoringCase(const std::string& text, const std::string& ending) {
    // The name must be strictly longer than the ending, so a name equal to the extension does not
    // match; with an empty extension every non-empty name matches.
    return text.size() > ending.size() && lowered(text.substr(text.size() - ending.size())) == lowered(ending);
}

std::string withSlash(std::string folder) {
    // An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The folder itself, or the nearest one above it that exists (a user folder
// whose "Presets/" is not made yet starts at the user folder).
std::string existingFolder(const std::string& folder) {
    std::error_code error;
    fs::path path = pathOf(folder.empty() ? std::string("/") : folder);
    // Walks upward: "/home/u/Presets/" first loses its trailing slash, then becomes "/home/u". The
    // loop stops at the root, whose parent is itself.
    while (!path.empty() && !fs::is_directory(path, error)) {
        const fs::path parent = path.parent_path();
        if (parent == path) break;
        path = parent;
    }
    // Falls back to the working directory; if that fails too, the path is empty and the result is
    // "/".
    if (path.empty() || !fs::is_directory(path, error)) path = fs::current_path(error);
    return withSlash(utf8Of(path));
}

// A name typed for saving names a file in the shown folder, never a path elsewhere.
bool isPlainFileName(const std::string& name) {
    // Rejecting both kinds of separator, "." and "..", keeps the name inside the shown folder.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.size() <= kLongestName;
}

std::string trimmed(const std::string& text) {
    // Only spaces are trimmed, not tabs.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The view

Vx_FileChooserView::Vx_FileChooserView(ui::Rect window, Vx_GUI_Editor& editor) : ui::View(window), editor_(editor) {}

int Vx_FileChooserView::scaled(float length) const { return static_cast<int>(length * editor_.guiScale()); }

// For example, at scale 1.5: scaled(13) = 19 and scaled(8) = 12, giving a row height of 31.
int Vx_FileChooserView::rowHeight() const { return scaled(kTextSize) + scaled(8); }

void Vx_FileChooserView::begin(const Vx_FileRequest& request) {
    request_ = request;
    state_ = State::Choosing;
    chosen_.clear();
    // In Open mode the name is cleared. setName also clears the message and any pending overwrite
    // confirmation.
    setName(request.mode == Vx_FileRequest::Mode::Save ? request.name : std::string());
    enterFolder(request.folder);
}

void Vx_FileChooserView::end() {
    // Closes the text editor first, so a pending edit of the name is dropped rather than taken.
    if (editingName_ && frame() != nullptr) frame()->closeTextEditor();
    editingName_ = false;
}

void Vx_FileChooserView::enterFolder(const std::string& folder) {
    folder_ = existingFolder(folder);
    // The selection and scroll position are reset because they index the old listing.
    selected_ = -1;
    firstRow_ = 0;
    confirmingOverwrite_ = false;
    message_.clear();
    list();
    invalid();
}

void Vx_FileChooserView::list() {
    entries_.clear();
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::error_code error;
    // An error while opening or advancing ends the listing quietly and keeps whatever was read so
    // far.
    fs::directory_iterator it(pathOf(folder_), fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = utf8Of(it->path().filename());
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        // An error from the kind query counts as "not a folder".
        if (it->is_directory(kindError)) {
            if (folders.size() < kMostEntries) folders.push_back({name, true});
        } else if (endsWithIgnoringCase(name, request_.extension) && it->is_regular_file(kindError)) {
            if (files.size() < kMostEntries) files.push_back({name, false});
        }
    }
    const auto byName = [](const Entry& a, const Entry& b) { return lowered(a.name) < lowered(b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // Because folder_ ends with '/', parent_path drops only that slash. "/a/b/" gives "/a/b",
    // whose parent "/a" differs from it, so ".." is added. "/" gives "/", which is its own parent,
    // so no ".." appears.
    const fs::path here = pathOf(folder_).parent_path();  // without the trailing '/'
    if (here.has_parent_path() && here.parent_path() != here) entries_.push_back({"..", true});
    // The order is ".." first, then folders, then files; clickEntry and accept index this combined
    // list.
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
}

void Vx_FileChooserView::setName(const std::string& name) {
    name_ = name;
    confirmingOverwrite_ = false;
    message_.clear();
    invalid();
}

ui::Rect Vx_FileChooserView::box() const {
    const ui::Rect window = rect();
    const int margin = scaled(8);
    // The box is at most 480 x 360 scaled pixels, shrunk to fit the window less the margins, and
    // centred.
    const int width = std::min(scaled(480), window.width() - 2 * margin);
    const int height = std::min(scaled(360), window.height() - 2 * margin);
    return ui::Rect::ofSize(window.left + (window.width() - width) / 2, window.top + (window.height() - height) / 2,
                            width, height);
}

// Title and folder rows on top; the name row (when saving) and the buttons at the bottom.
ui::Rect Vx_FileChooserView::listArea() const {
    const ui::Rect b = box();
    const int margin = scaled(8);
    // Saving needs two bottom rows, the name field and the buttons; opening needs only the
    // buttons.
    const int bottomRows = request_.mode == Vx_FileRequest::Mode::Save ? 2 : 1;
    return {b.left + margin, b.top + 2 * rowHeight() + margin, b.right - margin,
            b.bottom - bottomRows * (rowHeight() + margin) - margin};
}

// At least one row, even when the area is too small, so scrollTo and entryRect never work with
// zero rows.
int Vx_FileChooserView::visibleRows() const { return std::max(1, listArea().height() / rowHeight()); }

ui::Rect Vx_FileChooserView::entryRect(int index) const {
    const int row = index - firstRow_;
    // Returns an empty rectangle for an index that is out of range or scrolled out of view; draw
    // stops at the first one.
    if (index < 0 || index >= static_cast<int>(entries_.size()) || row < 0 || row >= visibleRows()) return {};
    const ui::Rect area = listArea();
    return {area.left, area.top + row * rowHeight(), area.right, area.top + (row + 1) * rowHeight()};
}

ui::Rect Vx_FileChooserView::nameField() const {
    if (request_.mode != Vx_FileRequest::Mode::Save) return {};
    const ui::Rect b = box();
    const int margin = scaled(8);
    const int top = b.bottom - 2 * (rowHeight() + margin);
    // The left 60 scaled pixels are kept free for the "Name:" label drawn in draw.
    return {b.left + margin + scaled(60), top, b.right - margin, top + rowHeight()};
}

ui::Rect Vx_FileChooserView::okButton() const {
    const ui::Rect b = box();
    const int margin = scaled(8);
    return ui::Rect::ofSize(b.right - margin - scaled(90), b.bottom - margin - rowHeight(), scaled(90), rowHeight());
}

ui::Rect Vx_FileChooserView::cancelButton() const {
    const ui::Rect ok = okButton();
    return ui::Rect::ofSize(ok.left - scaled(8) - ok.width(), ok.top, ok.width(), ok.height());
}

void Vx_FileChooserView::scrollTo(int firstRow) {
    // The first row is clamped so the last page stays full: 50 entries with 20 visible rows give
    // at most 30.
    const int last = std::max(0, static_cast<int>(entries_.size()) - visibleRows());
    firstRow_ = std::clamp(firstRow, 0, last);
    invalid();
}

void Vx_FileChooserView::draw(ui::DrawContext& context) {
    context.fillRect(rect(), kShade);
    const ui::Rect b = box();
    context.fillRect(b, kBoxColour);
    context.frameRect(b, kFrameColour, std::max(1, scaled(1)));
    const auto font = editor_.fontOfSize(scaled(kTextSize));
    // Without a font, only the shade and the empty box are drawn.
    if (!font) return;
    const int margin = scaled(8);
    const ui::Rect titleRow{b.left + margin, b.top + margin / 2, b.right - margin, b.top + margin / 2 + rowHeight()};
    context.drawText(*font, request_.title, titleRow, ui::Align::Center, kTextColour);
    // The end of a long folder path says the most; its start is cut.
    const ui::Rect folderRow = titleRow.offset(0, rowHeight());
    // A path too wide for its row is right-aligned and clipped.
    const bool fits = font->textWidth(folder_) <= folderRow.width();
    {
        ui::DrawContext::ClipScope clip(context, folderRow);
        context.drawText(*font, folder_, folderRow, fits ? ui::Align::Left : ui::Align::Right, kFolderColour);
    }

    const ui::Rect area = listArea();
    context.fillRect(area, kFieldColour);
    {
        ui::DrawContext::ClipScope clip(context, area);
        for (int i = firstRow_; i < static_cast<int>(entries_.size()); ++i) {
            const ui::Rect row = entryRect(i);
            if (row.empty()) break;
            const Entry& entry = entries_[static_cast<std::size_t>(i)];
            const bool chosen = i == selected_;
            if (chosen) context.fillRect(row, kFrameColour);
            // Folders are shown in brackets to tell them apart from files.
            const std::string text = entry.folder ? "[ " + entry.name + " ]" : entry.name;
            const ui::Color colour = chosen ? kSelectedText : entry.folder ? kFolderColour : kTextColour;
            context.drawText(*font, text, {row.left + margin / 2, row.top, row.right, row.bottom}, ui::Align::Left, colour);
        }
    }

    const ui::Rect field = nameField();
    if (!field.empty()) {
        context.drawText(*font, "Name:", {b.left + margin, field.top, field.left, field.bottom}, ui::Align::Left,
                         kTextColour);
        context.fillRect(field, kFieldColour);
        context.frameRect(field, kFolderColour);
        ui::DrawContext::ClipScope clip(context, field);
        context.drawText(*font, name_, {field.left + margin / 2, field.top, field.right, field.bottom},
                         ui::Align::Left, kTextColour);
    }
    if (!message_.empty()) {
        // The message sits in the button row, to the left of Cancel.
        const ui::Rect ok = cancelButton();
        context.drawText(*font, message_, {b.left + margin, ok.top, ok.left - margin, ok.bottom}, ui::Align::Left,
                         kFrameColour);
    }
    for (const auto& [button, label] : {std::pair{cancelButton(), "Cancel"},
                                        std::pair{okButton(), confirmingOverwrite_ ? "Overwrite" : "OK"}}) {
        context.fillRect(button, kFieldColour);
        context.frameRect(button, kFrameColour);
        context.drawText(*font, label, button, ui::Align::Center, kTextColour);
    }
}

ui::MouseResult Vx_FileChooserView::onMouseDown(const ui::MouseEvent& event) {
    // Clicks are swallowed once the view is no longer Choosing, and clicks with other buttons are
    // ignored, so nothing beneath the covering view reacts.
    if (state_ != State::Choosing || event.button != ui::MouseButton::Left) return ui::MouseResult::Handled;
    const ui::Point at = event.position;
    // The buttons are tested before the name field and the list.
    if (cancelButton().contains(at)) {
        state_ = State::Cancelled;
    } else if (okButton().contains(at)) {
        accept();
    } else if (nameField().contains(at)) {
        editName();
    } else if (listArea().contains(at)) {
        for (int i = firstRow_; i < static_cast<int>(entries_.size()); ++i) {
            if (entryRect(i).contains(at)) {
                clickEntry(i, event.clickCount);
                break;
            }
        }
    }
    return ui::MouseResult::Handled;
}

bool Vx_FileChooserView::onMouseWheel(const ui::MouseEvent& /*event*/, float steps) {
    // Each wheel step moves three rows, and a positive step scrolls up: steps = 1 sets firstRow_ -
    // 3.
    scrollTo(firstRow_ - static_cast<int>(steps * 3.0f));
    return true;
}

// A folder opens at once; a file is chosen, and a second click of a double-click takes it.
void Vx_FileChooserView::clickEntry(int index, int clickCount) {
    // A copy, because enterFolder replaces entries_ while the entry is still in use.
    const Entry entry = entries_[static_cast<std::size_t>(index)];
    if (entry.folder) {
        if (entry.name == "..") {
            // The first parent_path drops the trailing '/', the second goes up: "/a/b/" becomes
            // "/a/b", then "/a", then "/a/".
            enterFolder(withSlash(utf8Of(pathOf(folder_).parent_path().parent_path())));
        } else {
            enterFolder(folder_ + entry.name + "/");
        }
        return;
    }
    selected_ = index;
    // When saving, a click copies the file's name into the field, which also resets any pending
    // overwrite confirmation.
    if (request_.mode == Vx_FileRequest::Mode::Save) setName(entry.name);
    invalid();
    // On a double-click the second click accepts, which when saving still passes through the name
    // and overwrite checks.
    if (clickCount >= 2) accept();
}

void Vx_FileChooserView::accept() {
    if (request_.mode == Vx_FileRequest::Mode::Open) {
        // Opening needs a selected file; otherwise OK does nothing.
        if (selected_ < 0) return;
        chosen_ = folder_ + entries_[static_cast<std::size_t>(selected_)].name;
        state_ = State::Chosen;
        return;
    }
    const std::string name = trimmed(name_);
    if (!isPlainFileName(name)) {
        message_ = "Type a file name";
        invalid();
        return;
    }
    // The name as it will be saved, with the extension the selector adds.
    const std::string path = folder_ + name;
    // Any '.' counts as an extension, the same test Vx_FileSelector's withExtension uses before
    // appending one, so the existence check looks at the path that will be saved.
    const bool hasExtension = name.find('.') != std::string::npos;
    std::error_code error;
    const bool exists = fs::exists(pathOf(hasExtension ? path : path + request_.extension), error);
    // The first OK on an existing file only asks, and a second OK goes through. Editing the name
    // or entering a folder resets the question through setName or enterFolder.
    if (exists && !confirmingOverwrite_) {
        confirmingOverwrite_ = true;
        message_ = "Replace the file?";
        invalid();
        return;
    }
    // chosen_ keeps the name as typed; the selector appends the extension.
    chosen_ = path;
    state_ = State::Chosen;
}

void Vx_FileChooserView::editName() {
    editingName_ = true;
    // The callback captures this; end closes the editor so the callback does not fire after the
    // dialog ends.
    editor_.editText(nameField(), name_, kLongestName, [this](const std::string& text) {
        editingName_ = false;
        setName(text);
    });
}

// ---------------------------------------------------------------------------
// The dialog

bool Vx_FileChooser::start(const Vx_FileRequest& request) {
    ui::Frame* frame = editor_.frame();
    // A second request while one runs is refused, as is any request when there is no frame.
    if (running_ || frame == nullptr) return false;
    // The view is created once, sized to the whole frame, and reused by later requests.
    if (view_ == nullptr) {
        view_ = frame->root().add(
            std::make_unique<Vx_FileChooserView>(ui::Rect{0, 0, frame->width(), frame->height()}, editor_));
    }
    frame->root().bringToFront(*view_);
    view_->setVisible(true);
    view_->begin(request);
    running_ = true;
    return true;
}

bool Vx_FileChooser::poll(std::optional<std::string>& path) {
    // Returns false while the user is still choosing.
    if (!running_ || view_->state() == Vx_FileChooserView::State::Choosing) return false;
    path.reset();
    // After a cancel, path stays empty.
    if (view_->state() == Vx_FileChooserView::State::Chosen) path = view_->chosenPath();
    abandon();
    return true;
}

void Vx_FileChooser::abandon() {
    // Does nothing when no request is running, so poll and the selector may both call it.
    if (!running_) return;
    running_ = false;
    view_->end();
    view_->setVisible(false);
}
