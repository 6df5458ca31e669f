// indexfile/index_output.cpp — temporary file, checked writes, rename.
#include "indexfile/index_output.h"

#include "indexfile/index_format.h"
#include "support/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fyndo {

namespace {

constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;

// The temporary file of the run, removed if the process ends before it is
// renamed into place (fatal errors run the atexit handler; the usual
// termination signals and an exceeded file-size limit run the signal
// handler).  A plain C string, so the
// signal handler can use it.
char* volatile pending_temp = nullptr;

void remove_pending_temp() {
    if (char* path = pending_temp) {
        pending_temp = nullptr;
        ::unlink(path);
        std::free(path);
    }
}

extern "C" void remove_pending_temp_on_signal(int sig) {
    if (char* path = pending_temp) ::unlink(path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void set_pending_temp(const std::string& path) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(remove_pending_temp);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
            if (std::signal(sig, remove_pending_temp_on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
        }
    }
    pending_temp = strdup_or_exit(path.c_str());
}

void clear_pending_temp() {
    char* path = pending_temp;
    pending_temp = nullptr;
    std::free(path);
}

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

std::vector<char>& output_buffer() {
    static std::vector<char> buffer(OUTPUT_BUFFER_SIZE);
    return buffer;
}

[[noreturn]] void write_failed(const IndexOutput& output, int error) {
    std::string message = "Couldn't write the " + output.label + " \"" + output.name + "\"";
    if (error) message += std::string(" (") + std::strerror(error) + ")";
    fatal_error(message + ".");
}

}  // namespace

bool open_index_output(IndexOutput& output, const std::string& name, const char* label) {
    output = IndexOutput();
    output.label = label;
    output.name = name;
    output.target = name;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) output.target = resolve_link(name);

    bool exists = ::stat(output.target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        output.stream = std::fopen(output.target.c_str(), "wb");
    } else {
        std::string target_dir = directory_of(output.target);
        std::string base = output.target.substr(output.target.rfind('/') + 1);
        std::string temp = target_dir + (target_dir == "/" ? "" : "/") + "." + base + ".XXXXXX";
        std::vector<char> path(temp.begin(), temp.end());
        path.push_back('\0');
        int fd = ::mkstemp(path.data());
        if (fd < 0) {
            // A directory that takes no new file may still hold a writable
            // index: that one is written in place, as nothing else can be done.
            if (!exists) return false;
            output.stream = std::fopen(output.target.c_str(), "wb");
            if (!output.stream) return false;
            std::setvbuf(output.stream, output_buffer().data(), _IOFBF, output_buffer().size());
            return true;
        }
        output.temp_path = path.data();
        set_pending_temp(output.temp_path);
        mode_t mode;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        output.stream = ::fdopen(fd, "wb");
        if (!output.stream) {
            ::close(fd);
            remove_pending_temp();
            return false;
        }
    }
    if (!output.stream) return false;
    std::setvbuf(output.stream, output_buffer().data(), _IOFBF, output_buffer().size());
    return true;
}

void check_index_output(const IndexOutput& output) {
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) write_failed(output, errno);
}

void commit_index_output(IndexOutput& output, long offsets_position) {
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) write_failed(output, errno);
    if (std::fseek(output.stream, offsets_position, SEEK_SET) != 0)
        fatal_error("Couldn't update the index file \"" + output.name + "\".");
    write_offsets_line(output.stream, false);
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
    clear_pending_temp();
}

}  // namespace fyndo
