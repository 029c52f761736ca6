// Where an instance's resident memory goes, block by block. Preloaded into
// instance_memory (LD_PRELOAD=libresident_blocks.so), it follows every block
// of at least 32 KB taken with the malloc family or an anonymous mmap, and
// when the block is given back (the instances are destroyed in the order
// they were made) prints its size, how much of it was resident then, and
// the return addresses that asked for it, as FILE+OFFSET for addr2line:
//   BLOCK <KB> KB resident <KB> KB Orvalis2.so+0x... Orvalis2.so+0x...
// Smaller blocks are left to a heap profiler (heaptrack): they are resident
// as a whole once constructed. Linux only; a measuring aid, never shipped.
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

constexpr std::size_t kSmallest = 32 * 1024;
constexpr int kDepth = 8;
constexpr std::size_t kMostBlocks = 4096;

struct Block {
    void* start = nullptr;
    std::size_t bytes = 0;
    std::array<void*, kDepth> callers{};
    int depth = 0;
};

std::array<Block, kMostBlocks> blocks;
thread_local bool inside = false;  // backtrace and printing allocate themselves

void follow(void* start, std::size_t bytes) {
    if (start == nullptr || bytes < kSmallest || inside) return;
    inside = true;
    for (Block& b : blocks) {
        if (b.start != nullptr) continue;
        b.start = start;
        b.bytes = bytes;
        b.depth = backtrace(b.callers.data(), kDepth);
        break;
    }
    inside = false;
}

long residentKilobytes(void* start, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const std::size_t length = reinterpret_cast<std::uintptr_t>(start) + bytes - first;
    const std::size_t pages = (length + page - 1) / page;
    auto* in = static_cast<unsigned char*>(__libc_malloc(pages));
    long count = 0;
    if (in != nullptr && mincore(reinterpret_cast<void*>(first), length, in) == 0) {
        for (std::size_t p = 0; p < pages; ++p) count += in[p] & 1;
    }
    __libc_free(in);
    return count * static_cast<long>(page / 1024);
}

void report(void* start) {
    if (start == nullptr || inside) return;
    for (Block& b : blocks) {
        if (b.start != start) continue;
        inside = true;
        std::fprintf(stderr, "BLOCK %zu KB resident %ld KB", b.bytes / 1024, residentKilobytes(b.start, b.bytes));
        for (int d = 1; d < b.depth; ++d) {
            Dl_info info;
            if (dladdr(b.callers[static_cast<std::size_t>(d)], &info) == 0 || info.dli_fname == nullptr) continue;
            const char* slash = std::strrchr(info.dli_fname, '/');
            std::fprintf(stderr, " %s+0x%lx", slash != nullptr ? slash + 1 : info.dli_fname,
                         static_cast<unsigned long>(static_cast<char*>(b.callers[static_cast<std::size_t>(d)]) -
                                                    static_cast<char*>(info.dli_fbase)));
        }
        std::fprintf(stderr, "\n");
        b.start = nullptr;
        inside = false;
        return;
    }
}

}  // namespace

// The project builds with hidden symbols: these must be seen to stand in for the C library's.
#define RESIDENT_BLOCKS_EXPORT __attribute__((visibility("default")))

extern "C" {

RESIDENT_BLOCKS_EXPORT void* malloc(std::size_t bytes) {
    void* p = __libc_malloc(bytes);
    follow(p, bytes);
    return p;
}
RESIDENT_BLOCKS_EXPORT void* calloc(std::size_t count, std::size_t size) {
    void* p = __libc_calloc(count, size);
    follow(p, count * size);
    return p;
}
RESIDENT_BLOCKS_EXPORT void* realloc(void* old, std::size_t bytes) {
    report(old);
    void* p = __libc_realloc(old, bytes);
    follow(p, bytes);
    return p;
}
RESIDENT_BLOCKS_EXPORT void free(void* p) {
    report(p);
    __libc_free(p);
}
RESIDENT_BLOCKS_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
    *out = __libc_memalign(alignment, bytes);
    follow(*out, bytes);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
RESIDENT_BLOCKS_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    void* p = __libc_memalign(alignment, bytes);
    follow(p, bytes);
    return p;
}
RESIDENT_BLOCKS_EXPORT void* mmap(void* at, std::size_t bytes, int protection, int flags, int fd, off_t offset) {
    using Mmap = void* (*)(void*, std::size_t, int, int, int, off_t);
    static const auto next = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    void* p = next(at, bytes, protection, flags, fd, offset);
    if (p != MAP_FAILED && fd == -1) follow(p, bytes);
    return p;
}
RESIDENT_BLOCKS_EXPORT int munmap(void* at, std::size_t bytes) {
    using Munmap = int (*)(void*, std::size_t);
    static const auto next = reinterpret_cast<Munmap>(dlsym(RTLD_NEXT, "munmap"));
    report(at);
    return next(at, bytes);
}

}  // extern "C"
