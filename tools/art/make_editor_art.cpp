// Draws every image the element table names at the editor's three sizes (the
// plain name at SD, "x2" + name at 1.5 times, "x3" + name at 3 times), adds the
// editor's font, and writes them as one asset pack for the plug-in to embed.
//
//   make_editor_art --font Regular.ttf --bold Bold.ttf --out EditorAssets.pack [--preview DIR]
//
// With --preview it also writes, for looking at, each panel as the editor
// will show it: the controls' first frames placed on the art.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/asset_pack.h"
#include "tools/art/controls.h"
#include "tools/art/design.h"
#include "tools/art/layout.h"
#include "tools/art/painter.h"
#include "tools/art/surfaces.h"

namespace {

using namespace art;

// One output size: the prefix is put before each image name and the factor multiplies every SD
// dimension. For example, a 40 x 40 SD image at "x2" becomes 60 x 60 pixels.
struct Scale {
    const char* prefix;
    double factor;
};
// The order here is the order of the pack: every SD image first, then every "x2" image, then every
// "x3" image.
constexpr Scale kScales[] = {{"", 1.0}, {"x2", 1.5}, {"x3", 3.0}};
// The name the regular font is stored under in the pack, whatever file --font gave. The bold file
// is used only for drawing and is not packed.
constexpr const char* kFontAsset = "LiberationSans-Regular.ttf";

struct Options {
    std::string font;
    std::string bold;
    std::string out;
    std::string preview;
};

// Prints the message after the tool's name and ends the process with status 1, so callers can
// treat any failure as the end of the run.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_editor_art: %s\n", message.c_str());
    std::exit(1);
}

// Arguments are read as key and value pairs from argv[1]. A repeated key keeps its last value, and
// any key not listed here stops the tool. --preview is optional; an empty value means no previews
// are written.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--font") o.font = argv[i + 1];
        else if (key == "--bold") o.bold = argv[i + 1];
        else if (key == "--out") o.out = argv[i + 1];
        else if (key == "--preview") o.preview = argv[i + 1];
        else fail("unknown option " + key);
    }
    if (o.font.empty() || o.bold.empty() || o.out.empty()) {
        fail("usage: make_editor_art --font Regular.ttf --bold Bold.ttf --out FILE [--preview DIR]");
    }
    return o;
}

// Reads the whole file into bytes and stops the tool if it cannot be opened.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frame counts of the strips whose count the table decides (the knobs).
std::map<std::string, int> framesInUse() {
    // The probe walk sizes every control as one frame tall, because the strip heights are not
    // known yet. It is used only to read each placed element's frame count.
    const Layout probe = walkLayout([](std::string_view name) {
        const ControlArt* art = findControlArt(name);
        return art != nullptr ? Size{static_cast<int>(art->width), static_cast<int>(art->frameHeight)} : Size{};
    });
    std::map<std::string, int> frames;
    for (const PlacedElement& e : probe.elements) {
        const char* image = e.descriptor->image;
        const ControlArt* art = image != nullptr ? findControlArt(image) : nullptr;
        // Strips with a fixed frame count (nonzero) and images that are not controls are skipped.
        // Only strips whose count is zero take their count from the table.
        if (art == nullptr || art->frames != 0) continue;
        auto [it, added] = frames.emplace(image, e.frames);
        // The first use of an image sets its count. A later use with another count stops the tool,
        // because one strip image can hold only one count. For example, uses with 31 and with 64
        // frames fail.
        if (!added && it->second != e.frames) fail(std::string(image) + " is used with different frame counts");
    }
    return frames;
}

class ArtSet {
public:
    // frames_ must be filled before this second walk, because sizeOf reads it through framesOf.
    // This walk therefore sees each strip at its full height.
    ArtSet() : frames_(framesInUse()) {
        layout_ = walkLayout([this](std::string_view name) { return sizeOf(name); });
        checkEveryImageIsDrawn();
    }

    // A fixed count wins. Otherwise the count comes from the table, and an image the table never
    // gave a count gets 1.
    int framesOf(const ControlArt& art) const {
        if (art.frames != 0) return art.frames;
        auto it = frames_.find(art.name);
        return it != frames_.end() ? it->second : 1;
    }

    // A strip is one frame wide and all its frames tall: a frameHeight of 40 with 3 frames gives
    // 120. Surfaces use their fixed size, and unknown names give {0, 0}, as ImageSizes expects.
    Size sizeOf(std::string_view name) const {
        if (const ControlArt* art = findControlArt(name)) {
            return {static_cast<int>(art->width), static_cast<int>(art->frameHeight) * framesOf(*art)};
        }
        if (const SurfaceArt* surface = findSurfaceArt(name)) return surface->size;
        return {};
    }

    const Layout& layout() const { return layout_; }

    // Each frame is drawn in its own band, shifted down by frameHeight times the frame number in
    // SD units. The Painter applies the scale, so frame 2 of a 40-tall strip starts at y 80, which
    // is 120 pixels at "x2". Save and restore keep each frame's transform and state out of the
    // next frame.
    std::vector<uint8_t> drawControl(const ControlArt& art, double scale) const {
        const int frames = framesOf(art);
        Painter p(art.width, art.frameHeight * frames, scale);
        for (int frame = 0; frame < frames; ++frame) {
            cairo_save(p.cr());
            cairo_translate(p.cr(), 0, art.frameHeight * frame);
            art.draw(p, art, frame, frames);
            cairo_restore(p.cr());
        }
        return p.png();
    }

    // Takes layout_ so that wells, tracks and names land where the walk placed the elements.
    std::vector<uint8_t> drawSurfaceImage(const SurfaceArt& surface, double scale) const {
        Painter p(surface.size.width, surface.size.height, scale);
        drawSurface(p, surface, layout_);
        return p.png();
    }

private:
    // Missing names are gathered in a set, so each one is reported once and in sorted order, and
    // then all of them fail together in one message.
    void checkEveryImageIsDrawn() const {
        std::set<std::string> missing;
        for (const ElementDescriptor& d : kElementTable) {
            if (d.kind == 156 || d.image == nullptr || d.image[0] == '\0') continue;
            if (findControlArt(d.image) == nullptr && findSurfaceArt(d.image) == nullptr) missing.insert(d.image);
        }
        if (missing.empty()) return;
        std::string names;
        for (const std::string& name : missing) names += " " + name;
        fail("the element table names images that are not drawn:" + names);
    }

    // Image name to frame count, filled once by framesInUse before the layout is walked.
    std::map<std::string, int> frames_;
    Layout layout_;
};

// Every printed name must be readable: inside its surface, clear of every
// control and of every other name.
void checkLabels(const Layout& layout) {
    // A 1 x 1 painter at scale 1, used only to measure text in SD units; labelRect needs a Painter
    // for textWidth.
    Painter measure(1, 1, 1.0);
    struct Placed {
        Rect rect;
        std::string text;
        int container;
        int owner;  // descriptor index of the named element
    };
    std::vector<Placed> names;
    for (const PlacedElement& e : layout.elements) {
        const Label label = labelFor(e);
        const Rect r = labelRect(measure, e, label);
        // Elements whose label gets an empty rectangle have no printed name, so they are not
        // checked.
        if (!r.empty()) names.push_back({r, label.text, e.container, e.index});
    }
    // Problems are counted rather than failing at the first one, so a single run lists all of
    // them.
    int problems = 0;
    auto report = [&problems](const std::string& what) {
        std::fprintf(stderr, "make_editor_art: %s\n", what.c_str());
        ++problems;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const Placed& n = names[i];
        const Rect area = layout.absolute(n.container);
        // Label rectangles are in container coordinates, so they are checked against a rectangle
        // of the container's size placed at the origin.
        if (!Rect{0, 0, area.width, area.height}.contains(n.rect)) report("\"" + n.text + "\" leaves its panel");
        for (const PlacedElement& e : layout.elements) {
            // A name may lie over its own control, but not over any other visible control in the
            // same container. Names are compared only within their own container.
            if (e.index != n.owner && e.container == n.container && isVisible(e) && e.rect.intersects(n.rect)) {
                report("\"" + n.text + "\" lies under the control of descriptor " + std::to_string(e.index));
            }
        }
        // Starting at i + 1 checks each pair of names once, so each overlap is reported once.
        for (size_t j = i + 1; j < names.size(); ++j) {
            if (names[j].container == n.container && names[j].rect.intersects(n.rect)) {
                report("\"" + n.text + "\" touches \"" + names[j].text + "\"");
            }
        }
    }
    if (problems > 0) fail(std::to_string(problems) + " names cannot be printed legibly");
}

// Builds the pack as: magic (4 bytes), version, file count, then for each file its name length,
// name bytes, data offset and data size. The file data follows, each file starting on a 4-byte
// boundary. Every number is 32 bits, low byte first.
void writePack(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::vector<uint8_t> pack(platform::asset_pack::kMagic, platform::asset_pack::kMagic + 4);
    auto u32 = [&pack](size_t value, size_t at) {
        for (int i = 0; i < 4; ++i) pack[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto append32 = [&](size_t value) {
        pack.resize(pack.size() + 4);
        u32(value, pack.size() - 4);
    };
    append32(platform::asset_pack::kVersion);
    append32(files.size());
    // Offsets are unknown until the whole header is written, so a zero is written in their place
    // and its position is kept, to be filled in below.
    std::vector<size_t> offsetFields;
    for (const auto& [name, bytes] : files) {
        append32(name.size());
        pack.insert(pack.end(), name.begin(), name.end());
        offsetFields.push_back(pack.size());
        append32(0);
        append32(bytes.size());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // Pads with zeros to the next multiple of 4: a 37-byte pack grows to 40. With one file
        // named "ab", the header is 26 bytes, so the data starts at 28.
        pack.resize((pack.size() + 3) & ~size_t{3}, 0);
        // The offset counts from the start of the pack, magic included.
        u32(pack.size(), offsetFields[i]);
        pack.insert(pack.end(), files[i].second.begin(), files[i].second.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    if (!out) fail("cannot write " + path);
}

// Composites a panel (and the window around it) as the editor will show it,
// for a person to look at while designing.
void writePreview(const ArtSet& art, const std::string& dir, const std::string& name, const std::vector<int>& shown) {
    // One image the size of the window, at SD scale.
    Painter p(kWindowSize.width, kWindowSize.height, 1.0);
    const Layout& layout = art.layout();
    // Draws the surfaces that belong to the container, moved to where the container sits in the
    // window, and then its visible controls on top of them.
    auto drawContainer = [&](int container) {
        const Rect at = layout.absolute(container);
        for (const SurfaceArt& surface : surfaceArt()) {
            if (surface.container != container) continue;
            cairo_save(p.cr());
            cairo_translate(p.cr(), at.x, at.y);
            drawSurface(p, surface, layout);
            cairo_restore(p.cr());
        }
        for (const PlacedElement& e : layout.elements) {
            if (e.container != container || !isVisible(e)) continue;
            const ControlArt* control = findControlArt(e.descriptor->image);
            if (control == nullptr) continue;
            cairo_save(p.cr());
            cairo_translate(p.cr(), at.x + e.rect.x, at.y + e.rect.y);
            // The clip keeps each control's art inside its element rectangle.
            cairo_rectangle(p.cr(), 0, 0, e.rect.width, e.rect.height);
            cairo_clip(p.cr());
            const int frames = art.framesOf(*control);
            // Strips with more than two frames show the frame a third of the way in (64 frames
            // shows frame 21). One- and two-frame strips show frame 0.
            control->draw(p, *control, frames > 2 ? frames / 3 : 0, frames);
            cairo_restore(p.cr());
        }
    };
    // The window is drawn first, so the listed panels paint over it in the order given.
    drawContainer(kMainArea);
    for (int panel : shown) drawContainer(panel);
    const std::vector<uint8_t> png = p.png();
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The fonts must be loaded before any Painter measures or draws text.
    loadFonts(options.font, options.bold);
    {
        const ArtSet art;
        // Names are checked before any image is drawn, so a layout with unreadable names stops
        // before the pack is written.
        checkLabels(art.layout());
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (const Scale& scale : kScales) {
            for (const ControlArt& control : controlArt()) {
                files.emplace_back(std::string(scale.prefix) + control.name, art.drawControl(control, scale.factor));
            }
            for (const SurfaceArt& surface : surfaceArt()) {
                files.emplace_back(std::string(scale.prefix) + surface.name, art.drawSurfaceImage(surface, scale.factor));
            }
        }
        files.emplace_back(kFontAsset, readFile(options.font));
        writePack(options.out, files);
        if (!options.preview.empty()) {
            // Each preview draws the window and then the listed panel ids over it; an empty list
            // shows the window alone.
            writePreview(art, options.preview, "preview-osc.png", {1});
            writePreview(art, options.preview, "preview-lfo.png", {2});
            writePreview(art, options.preview, "preview-arp.png", {3});
            writePreview(art, options.preview, "preview-keyboard.png", {});
            writePreview(art, options.preview, "preview-env.png", {1, 4});
            writePreview(art, options.preview, "preview-credits.png", {1, 19});
        }
    }
    releaseFonts();
    return 0;
}
