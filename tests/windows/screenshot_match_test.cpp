// The Windows build draws the editor exactly as the Linux build does:
// orvalis-render --screenshot, run natively and under Wine, gives the same
// pixels at every size and for every panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/stb.h"

namespace {

// size is passed as --size to the renderer; a null panel leaves out --panel.
struct Case {
    const char* size;
    const char* panel;  // null: the panel the editor opens with
    // PrintTo gives gtest a readable name for each case, with "-" when there is no panel.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.size << " " << (c.panel ? c.panel : "-"); }
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// Decoding forces 4 channels, so both images are RGBA whatever the file holds. A missing or
// undecodable file gives a zero-width Image, which the test's ASSERT_GT reports.
Image readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Image image;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &image.width,
                                                  &image.height, &channels, 4);
    if (pixels == nullptr) return {};
    // The decoded buffer belongs to stb, so it is copied into the vector before it is freed.
    image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

// Paths go to the shell in single quotes so spaces in them stay inside one argument.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class WindowsScreenshot : public testing::TestWithParam<Case> {
protected:
    // Runs once before every case. Wine gets its own prefix under the work directory, its debug
    // output is turned off, and mscoree and mshtml are overridden to empty so they are not loaded.
    static void SetUpTestSuite() {
        const std::string work = ORVALIS_WORK_DIR;
        std::system(("mkdir -p " + quoted(work)).c_str());
        setenv("WINEPREFIX", (work + "/wineprefix").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    }

    static std::string screenshotOptions(const Case& c, const std::string& file) {
        std::string options = " --quiet --screenshot " + quoted(file) + " --size " + c.size;
        if (c.panel != nullptr) options += std::string(" --panel ") + c.panel;
        return options;
    }
};

TEST_P(WindowsScreenshot, IsTheLinuxOnePixelForPixel) {
    const Case& c = GetParam();
    const std::string name = std::string(ORVALIS_WORK_DIR) + "/" + c.size + "-" + (c.panel ? c.panel : "default");
    const std::string linuxFile = name + "-linux.png", windowsFile = name + "-windows.png";
    // Old images are deleted first, so a renderer that exits 0 without writing cannot pass on an
    // earlier run's file.
    std::remove(linuxFile.c_str());
    std::remove(windowsFile.c_str());

    const std::string linuxRender =
        quoted(ORVALIS_RENDER_PATH) + " --plugin " + quoted(ORVALIS_PLUGIN_PATH) + screenshotOptions(c, linuxFile);
    const std::string windowsDir = ORVALIS_WINDOWS_BUILD_DIR;
    const std::string windowsRender = "/usr/lib/wine/wine64 " + quoted(windowsDir + "/orvalis-render.exe") +
                                      " --plugin " + quoted(windowsDir + "/Orvalis2.dll") +
                                      screenshotOptions(c, windowsFile);
    ASSERT_EQ(std::system(linuxRender.c_str()), 0) << linuxRender;
    ASSERT_EQ(std::system(windowsRender.c_str()), 0) << windowsRender;

    const Image linuxImage = readPng(linuxFile), windowsImage = readPng(windowsFile);
    ASSERT_GT(linuxImage.width, 0) << linuxFile;
    // The sizes must match before the loop, which indexes the Windows image with offsets taken
    // from the Linux one.
    ASSERT_EQ(windowsImage.width, linuxImage.width);
    ASSERT_EQ(windowsImage.height, linuxImage.height);
    size_t differing = 0;
    size_t first = 0;
    // All 4 bytes of a pixel are compared, alpha included. first keeps the index of the first
    // differing pixel, shown as x = first % width and y = first / width; with width 1000, index
    // 2503 is reported as (503, 2).
    for (size_t i = 0; i < linuxImage.rgba.size(); i += 4) {
        if (std::equal(&linuxImage.rgba[i], &linuxImage.rgba[i] + 4, &windowsImage.rgba[i])) continue;
        if (differing++ == 0) first = i / 4;
    }
    EXPECT_EQ(differing, 0u) << "first at (" << first % linuxImage.width << ", " << first / linuxImage.width << ")";
}

INSTANTIATE_TEST_SUITE_P(Editor, WindowsScreenshot,
                         testing::Values(Case{"SD", nullptr}, Case{"SD", "osc"}, Case{"SD", "lfo"},
                                         Case{"SD", "arp"}, Case{"SD", "env"}, Case{"SD", "keyboard"},
                                         Case{"SD", "credits"}, Case{"HD", nullptr}, Case{"4K", nullptr}));

}  // namespace
