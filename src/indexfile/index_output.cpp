// indexfile/index_output.cpp — temporary file, checked writes, rename.
#include "indexfile/index_output.h"

#include "indexfile/index_format.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fyndo {

namespace {

constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a symbolic link finally names (one level when it names nothing yet).
std::string resolve_link(const std::string& name) {
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string target(resolved);
        std::free(resolved);
        return target;
    }
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return name;
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (link[0] == '/') return link;
    return directory_of(name) + "/" + link;
}

[[noreturn]] void fail(const IndexOutput& output, const std::string& reason) {
    fatal_error("Couldn't write the " + output.label + " \"" + output.name + "\" (" + reason + ").");
}

[[noreturn]] void write_failed(const IndexOutput& output, int error) {
    if (!error) fatal_error("Couldn't write the " + output.label + " \"" + output.name + "\".");
    fail(output, std::strerror(error));
}

// Where the target stands: absent or a regular file (replaced by a rename),
// or a device (written directly).  Anything else ends the run, unopened: a
// named pipe would block until some reader came, and none of them can hold
// an index.
enum class TargetKind { file, device };

// The file a name finally stands for: itself, or a symbolic link's target.
std::string target_of(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return resolve_link(name);
    return name;
}

// The folder and the start of the temporaries' names of a target: ".NAME.",
// then six characters of mkstemp and TEMPORARY_MARK.
struct TemporaryPlace {
    std::string folder;  // "." for a name without a folder
    std::string prefix;  // ".NAME."
    std::string path_of(std::string_view entry) const {
        return folder + (folder == "/" ? "" : "/") + std::string(entry);
    }
};

TemporaryPlace temporary_place(const std::string& target) {
    return {directory_of(target), "." + target.substr(target.rfind('/') + 1) + "."};
}

// ".NAME.XXXXXX.fyndo", or ".NAME.runs.XXXXXX.fyndo": the sorted runs a
// run holding its words or positions within a bound writes beside the index
// (support/sorted_runs.h), locked as these are.  Only names with the mark.
bool is_temporary_name(std::string_view entry, const std::string& prefix) {
    constexpr std::size_t RANDOM_PART = 6;  // mkstemp's XXXXXX
    constexpr std::string_view RUNS = "runs.";
    constexpr std::string_view MARK = TEMPORARY_MARK;
    if (entry.size() < prefix.size() + MARK.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.substr(entry.size() - MARK.size()) != MARK)
        return false;
    std::string_view rest = entry.substr(prefix.size(), entry.size() - prefix.size() - MARK.size());
    if (rest.size() == RUNS.size() + RANDOM_PART && rest.compare(0, RUNS.size(), RUNS) == 0)
        rest.remove_prefix(RUNS.size());
    if (rest.size() != RANDOM_PART) return false;
    for (char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether path still names the file open as fd.
bool still_named(const std::string& path, int fd) {
    struct stat named, held;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && same_file(named, held);
}

TargetKind classify_target(IndexOutput& output, const std::string& name, const char* label) {
    output.discard();
    output.label = label;
    output.name = name;
    output.target = target_of(name);
    struct stat st;
    if (::stat(output.target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        remove_dead_temporaries(output.target);
        return TargetKind::file;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return TargetKind::device;
    if (S_ISDIR(st.st_mode)) write_failed(output, EISDIR);
    fail(output, not_regular_reason(output.target));
}

// Opens a device without waiting on it, and only if it still is one.
int open_device(const IndexOutput& output) {
    int fd = ::open(output.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) write_failed(output, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        fail(output, "Not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Makes the temporary beside the target, locked, and records it; its name
// goes to output.temp_path.  Once locked, and still there, it is this run's
// until it ends.
int make_temporary(IndexOutput& output) {
    const TemporaryPlace place = temporary_place(output.target);
    bool locked = false;
    const int fd = make_marked_temporary(place.path_of(place.prefix), output.temp_path, output.temp_id, locked);
    if (fd < 0) {
        const int error = errno;
        if (error) fail(output, "can't create a file in \"" + place.folder + "\": " + std::strerror(error));
        fail(output, "can't create a file in \"" + place.folder + "\"");
    }
    // The lock lives as long as one descriptor of the file stays open: this
    // one is closed after the rename.
    if (locked) output.lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd;
}

// Makes the rename that put the index in place survive a power cut.  A
// file system that cannot sync a folder says so with EINVAL: nothing more can
// be done there.
void sync_directory(const IndexOutput& output) {
    int fd = ::open(directory_of(output.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int failed = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    if (failed && failed != EINVAL) write_failed(output, failed);
}

}  // namespace

void IndexOutput::discard() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    buffer = std::vector<char>();
    remove_temporary(temp_id);
    temp_id = 0;
    temp_path.clear();
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
}

void remove_dead_temporaries(const std::string& name) {
    const TemporaryPlace place = temporary_place(target_of(name));
    DIR* folder = ::opendir(place.folder.c_str());
    if (!folder) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(folder))
        if (is_temporary_name(entry->d_name, place.prefix)) candidates.push_back(place.path_of(entry->d_name));
    ::closedir(folder);
    for (const std::string& path : candidates) {
        // Never waits: a named pipe or a device under such a name is left.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(path, fd))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

void check_index_target(const std::string& name, const char* label) {
    IndexOutput output;
    if (classify_target(output, name, label) == TargetKind::device) {
        ::close(open_device(output));
    } else {
        ::close(make_temporary(output));
        output.discard();
    }
}

void open_index_output(IndexOutput& output, const std::string& name, const char* label) {
    int fd;
    if (classify_target(output, name, label) == TargetKind::device) {
        fd = open_device(output);
    } else {
        struct stat st;
        bool exists = ::stat(output.target.c_str(), &st) == 0;
        fd = make_temporary(output);
        mode_t mode;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
    }
    output.stream = ::fdopen(fd, "wb");
    if (!output.stream) {
        int error = errno;
        ::close(fd);
        write_failed(output, error);
    }
    output.buffer.resize(OUTPUT_BUFFER_SIZE);
    std::setvbuf(output.stream, output.buffer.data(), _IOFBF, output.buffer.size());
}

void start_writeback(std::FILE* stream, long& mark) {
    constexpr long WRITEBACK_STEP = 8L << 20;
    const long at = std::ftell(stream);
    if (at < 0 || at - mark < WRITEBACK_STEP) return;
#ifdef SYNC_FILE_RANGE_WRITE
    if (std::fflush(stream) == 0)
        ::sync_file_range(fileno(stream), static_cast<off_t>(mark), static_cast<off_t>(at - mark),
                          SYNC_FILE_RANGE_WRITE);
#endif
    mark = at;
}

void start_writeback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

void check_index_output(const IndexOutput& output) {
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) write_failed(output, errno);
}

void commit_index_output(IndexOutput& output, long offsets_position, const SectionOffsets& offsets) {
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) write_failed(output, errno);
    if (std::fseek(output.stream, offsets_position, SEEK_SET) != 0)
        fatal_error("Couldn't update the index file \"" + output.name + "\".");
    write_offsets_fields(output.stream, offsets);
    commit_output(output);
}

void commit_output(IndexOutput& output) {
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) write_failed(output, errno);
    if (!output.temp_path.empty() && ::fsync(fileno(output.stream)) != 0) write_failed(output, errno);
    std::FILE* stream = output.stream;
    output.stream = nullptr;
    if (std::fclose(stream) != 0) write_failed(output, errno);
    if (output.temp_path.empty()) return;
    if (std::rename(output.temp_path.c_str(), output.target.c_str()) != 0) {
        int error = errno;
        fatal_error("Couldn't move the new index into place as \"" + output.target + "\" (" + std::strerror(error) +
                    ").");
    }
    release_temporary(output.temp_id);
    output.temp_id = 0;
    if (output.lock_fd >= 0) ::close(output.lock_fd);
    output.lock_fd = -1;
    sync_directory(output);
}

}  // namespace fyndo
