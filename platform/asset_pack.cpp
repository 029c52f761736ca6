/*
 * Finds one file in an in-memory asset pack by walking its index entry by entry, and returns a
 * view into the pack's own bytes.
 */
#include "platform/asset_pack.h"

#include <cstring>

namespace platform::asset_pack {
namespace {

// Reads the index one field at a time; any read past the end marks the reader failed.
class IndexReader {
public:
    explicit IndexReader(std::span<const uint8_t> pack) : pack_(pack) {}

    // Assembled byte by byte as little-endian, so host byte order and alignment do not matter. The
    // size check is written as a subtraction, which cannot wrap because position_ never exceeds
    // the size.
    uint32_t u32() {
        if (!ok_ || pack_.size() - position_ < 4) return fail();
        const uint8_t* p = pack_.data() + position_;
        position_ += 4;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }

    std::string_view text(uint32_t length) {
        if (!ok_ || pack_.size() - position_ < length) {
            fail();
            return {};
        }
        std::string_view text(reinterpret_cast<const char*>(pack_.data() + position_), length);
        position_ += length;
        return text;
    }

    bool ok() const { return ok_; }

private:
    uint32_t fail() {
        ok_ = false;
        return 0;
    }

    std::span<const uint8_t> pack_;
    size_t position_ = 0;
    bool ok_ = true;
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

std::span<const uint8_t> find(std::span<const uint8_t> pack, std::string_view name) {
    if (pack.size() < 12 || std::memcmp(pack.data(), kMagic, 4) != 0) return {};
    // Index reads count from just after the magic, but file offsets count from the pack's start,
    // hence pack rather than the reader below.
    IndexReader index(pack.subspan(4));
    if (index.u32() != kVersion) return {};
    const uint32_t count = index.u32();
    // A failed read ends the loop, so a count larger than the index really holds stops at the end
    // of the data.
    for (uint32_t i = 0; i < count && index.ok(); ++i) {
        const std::string_view entry = index.text(index.u32());
        const uint32_t offset = index.u32();
        const uint32_t size = index.u32();
        if (!index.ok() || !equalIgnoringCase(entry, name)) continue;
        // The first matching name decides: if its range reaches past the pack, the lookup fails
        // instead of trying a later entry of the same name.
        if (offset > pack.size() || size > pack.size() - offset) return {};
        return pack.subspan(offset, size);
    }
    return {};
}

}  // namespace platform::asset_pack
