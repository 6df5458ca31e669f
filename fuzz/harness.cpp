// fuzz/harness.cpp — the shared part of the fuzz targets; see harness.h.
#include "harness.h"

#include "config/settings.h"
#include "indexfile/run_index.h"
#include "indexing/indexing_run.h"
#include "support/error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The blocks allocated and not yet freed while a body runs: an open
// addressing table (linear probing, deletion by backward shift) filled by
// the allocator hooks, which must not allocate themselves.
constexpr std::size_t LIVE_SLOTS = std::size_t(1) << 18;
const void* live_blocks[LIVE_SLOTS];
std::size_t live_count = 0;
bool live_overflow = false;
bool tracking = false;
// Every slot filled since tracking started (a block moved by a deletion only
// ever lands in a slot filled before), so emptying the table visits these.
constexpr std::size_t TOUCHED_CAPACITY = std::size_t(1) << 20;
std::uint32_t touched_slots[TOUCHED_CAPACITY];
std::size_t touched_count = 0;
bool touched_overflow = false;

std::size_t slot_of(const void* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return (v >> 20) & (LIVE_SLOTS - 1);
}

void track_malloc(const volatile void* p, std::size_t) {
    if (!tracking || !p) return;
    if (live_count >= LIVE_SLOTS / 4 * 3) {
        live_overflow = true;
        return;
    }
    std::size_t i = slot_of(const_cast<const void*>(p));
    while (live_blocks[i]) i = (i + 1) & (LIVE_SLOTS - 1);
    live_blocks[i] = const_cast<const void*>(p);
    ++live_count;
    if (touched_count < TOUCHED_CAPACITY)
        touched_slots[touched_count++] = static_cast<std::uint32_t>(i);
    else
        touched_overflow = true;
}

void track_free(const volatile void* p) {
    if (!tracking || !p || live_count == 0) return;
    const void* block = const_cast<const void*>(p);
    std::size_t i = slot_of(block);
    while (live_blocks[i] && live_blocks[i] != block) i = (i + 1) & (LIVE_SLOTS - 1);
    if (!live_blocks[i]) return;
    --live_count;
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & (LIVE_SLOTS - 1);
        if (!live_blocks[j]) break;
        std::size_t k = slot_of(live_blocks[j]);
        bool movable = (i <= j) ? (k <= i || k > j) : (k <= i && k > j);
        if (movable) {
            live_blocks[i] = live_blocks[j];
            i = j;
        }
    }
    live_blocks[i] = nullptr;
}

// Ends tracking; with `ignore`, the blocks still live are taken out of leak
// checking (a run ended by an error leaves behind what a process end would).
void stop_tracking(bool ignore) {
    tracking = false;
    auto empty_slot = [ignore](const void*& slot) {
        if (!slot) return;
        if (ignore) __lsan_ignore_object(slot);
        slot = nullptr;
    };
    if (touched_overflow) {
        for (const void*& slot : live_blocks) empty_slot(slot);
    } else {
        for (std::size_t t = 0; t < touched_count; ++t) empty_slot(live_blocks[touched_slots[t]]);
    }
    touched_count = 0;
    touched_overflow = false;
    live_count = 0;
    if (ignore && live_overflow) {
        // Too many blocks to name: leak checking cannot tell them from real
        // leaks, so it stops for the rest of the run.
        std::fprintf(stderr, "harness: too many live blocks at exit; leak checking off\n");
        __lsan_disable();
    }
    live_overflow = false;
}

using DescriptorSet = std::bitset<4096>;

DescriptorSet open_descriptors() {
    DescriptorSet set;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return set;
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && fd != own && fd < 4096) set.set(fd);
    }
    ::closedir(dir);
    return set;
}

// Leak checking runs here rather than after each input: inputs that end in
// an error leave their blocks behind by design (they are ignored above), which
// would make a per-input check run on almost every input.  Every blocks
// that no one can reach any more, from an input that returned, is a leak.
void check_leaks_now_and_then() {
    static auto last = std::chrono::steady_clock::now();
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::seconds(20)) return;
    last = now;
    if (__lsan_do_recoverable_leak_check()) {
        std::fprintf(stderr, "harness: leak found (the input at hand may not be the one that leaked)\n");
        std::abort();
    }
}

}  // namespace

namespace fuzz {

int run_guarded(void (*body)(void*), void* context) {
    static bool hooks_installed = (__sanitizer_install_malloc_and_free_hooks(track_malloc, track_free), true);
    (void)hooks_installed;
    static DescriptorSet before;
    before = open_descriptors();
    tracking = true;
    int status = -1;
    try {
        body(context);
    } catch (const fyndo::Error& error) {
        // The error the driver would report: the run ends with its status.
        status = error.exit_status();
    }
    if (status == -1) {
        stop_tracking(false);
        check_leaks_now_and_then();
        DescriptorSet leaked = open_descriptors() & ~before;
        if (leaked.any()) {
            for (int fd = 0; fd < 4096; ++fd)
                if (leaked.test(fd)) std::fprintf(stderr, "harness: descriptor %d left open\n", fd);
            std::abort();
        }
        return -1;
    }
    // An error was thrown inside the body: what the frames owned was
    // released on the way out; files kept open in plain
    // descriptors or FILE objects (a process end would close them) are
    // closed here, and the blocks left behind are not leaks.
    stop_tracking(true);
    std::fflush(stdout);
    DescriptorSet leaked = open_descriptors() & ~before;
    for (int fd = 0; fd < 4096; ++fd)
        if (leaked.test(fd)) ::close(fd);
    return status;
}

void discard_standard_output() {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    }
}

const std::string& scratch_directory() {
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fyndo-fuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    return directory;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void clean_scratch(const char* const* keep) {
    DIR* dir = ::opendir(scratch_directory().c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool kept = false;
        for (const char* const* k = keep; k && *k; ++k) kept = kept || std::strcmp(*k, name) == 0;
        if (!kept) ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

fyndo::Settings settings;

void write_index_file(fyndo::IndexingRun& run, const std::string& path) {
    fyndo::RunListener quiet;
    fyndo::write_run_index(settings, run, path, static_cast<long long>(std::time(nullptr)), nullptr, quiet);
}

void parse_memory_document(fyndo::IndexingRun& run, const std::string& bytes, const std::string& path,
                           const std::string& title, bool no_contents) {
    fyndo::DocumentStream stream;
    stream.open_memory(bytes);
    run.add_document(stream, path, title, no_contents);
}

void split_first_line(const std::uint8_t* data, std::size_t size, std::string& first, std::string& rest) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* newline = size ? std::memchr(text, '\n', size) : nullptr;
    std::size_t cut = newline ? static_cast<const char*>(newline) - text : size;
    first.assign(text, cut);
    rest.assign(text + (newline ? cut + 1 : cut), size - (newline ? cut + 1 : cut));
}

void reset_fyndo_state() { settings = fyndo::Settings{}; }

}  // namespace fuzz
