// Fuzz target: the bytes a FileFilter writes, read the way a run reads a
// filtered file.  The bytes are put in a file that the filter, `cat`
// started by the run's own filter code (no shell), prints; the run queues
// the file, gathers the output from the pipe, takes the title from the
// output's <title> when the name before the suffix is an HTML name, parses
// the output and writes the index.  The first byte chooses:
//   bit 0  the name before the suffix is an HTML name (else a text name)
//   bit 1  documents read as UTF-8
//   bit 2  IgnoreAccents
//   bit 3  stemming
//   bit 4  the output also gathered with a cap of half its length, which
//          must give the first bytes and no failure
//   bit 5  the filter fails after its output (`cat FILE MISSING` exits 1)
//   bit 6  a title given by the walk (the output's title replaces it)
//   bit 7  a second, unfiltered document before it
// After each input no child of the process may be left, running or not.
#include "harness.h"

#include "config/settings.h"
#include "indexing/document_filter.h"
#include "indexing/indexing_run.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

// Whether this process has no child, running or unreaped, but the
// sanitizers' symbolizer (which libFuzzer starts to name new functions).
bool no_children_left() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return true;
    bool none = true;
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (long pid; children >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            comm >> name;
            if (name.rfind("llvm-symbolizer", 0) == 0) continue;
            std::fprintf(stderr, "harness: child %ld (%s) left\n", pid, name.c_str());
            none = false;
        }
    }
    ::closedir(tasks);
    return none;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string& scratch = fuzz::scratch_directory();
    const std::string path = scratch + ((flags & 1) ? "/doc.html.out" : "/doc.txt.out");
    fuzz::write_file(path, data + 1, size - 1);

    fuzz::reset_fyndo_state();
    if (flags & 2) fuzz::settings.document_encoding = fyndo::DocumentEncoding::Utf8;
    fuzz::settings.ignore_accents = flags & 4;
    fuzz::settings.use_stemming = flags & 8;
    fyndo::FileFilter filter{".out", "cat", {}};
    if (flags & 32) filter.arguments = {"%s", scratch + "/missing"};
    fuzz::settings.file_filters.push_back(filter);
    fuzz::settings.filter_time_limit = 20;

    auto body = [&] {
        fyndo::IndexingRun run(fuzz::settings);
        if (flags & 128) fuzz::parse_memory_document(run, bytes, "plain.html", "plain", false);
        fyndo::QueuedFile result;
        run.queue_file(path, (flags & 64) ? "given title" : "", false,
                       [&result](const fyndo::QueuedFile& done) { result = done; });
        run.finish_queue();
        require(result.opened, "the filtered file did not open");
        require(result.filter_failure.empty() == !(flags & 32), "a filter's failure was not as it ran");
        fuzz::write_index_file(run, scratch + "/filter.idx");

        if ((flags & 16) && !bytes.empty()) {
            const std::size_t cap = bytes.size() / 2 + 1;
            const fyndo::FilterOutput cut = fyndo::run_filter(filter, path, 20, cap);
            require(cut.failure.empty(), "a capped output failed");
            require(cut.bytes == bytes.substr(0, cap), "a capped output is not the first bytes");
        }
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();

    require(no_children_left(), "a filter was left behind");
    return 0;
}
