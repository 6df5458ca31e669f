// merge/pending_output.cpp — temporary file beside the target, renamed when whole.
#include "merge/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace fyndo {

namespace {

// Temporary files not yet committed or discarded; removed at process exit.
std::vector<std::string>& unfinished_files() {
    static std::vector<std::string> files;
    return files;
}

void remove_unfinished_files() {
    for (const std::string& name : unfinished_files()) ::unlink(name.c_str());
    unfinished_files().clear();
}

// Removes one matching entry and stops; a name that is not listed changes nothing.
void forget_unfinished(const std::string& name) {
    std::vector<std::string>& files = unfinished_files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == name) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

mode_t creation_mode() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives 0644, where mkstemp alone would leave the file private to its owner.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool open_pending_output(const std::string& target, PendingOutput& output) {
    static const bool cleanup_registered = (std::atexit(remove_unfinished_files), true);
    (void)cleanup_registered;

    output = PendingOutput();
    if (target.empty()) return false;
    // Staying in the target's directory keeps both names on one file system, which rename needs.
    std::string pattern = target + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    std::string temporary(name.data());
    unfinished_files().push_back(temporary);
    ::fchmod(fd, creation_mode());
    std::FILE* stream = ::fdopen(fd, "wb");
    // Only a successful fdopen hands the descriptor to the stream; here it still has to be closed
    // by hand.
    if (!stream) {
        ::close(fd);
        ::unlink(temporary.c_str());
        forget_unfinished(temporary);
        return false;
    }
    output.target = target;
    output.temporary = temporary;
    output.stream = stream;
    return true;
}

bool commit_pending_output(PendingOutput& output) {
    if (!output.stream) return false;
    bool ok = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (ok && ::fsync(::fileno(output.stream)) != 0) ok = false;
    // Runs even after an earlier failure, because the stream has to be released either way.
    if (std::fclose(output.stream) != 0) ok = false;
    output.stream = nullptr;
    if (ok && std::rename(output.temporary.c_str(), output.target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(output.temporary.c_str());
    forget_unfinished(output.temporary);
    return ok;
}

void discard_pending_output(PendingOutput& output) {
    if (output.stream) std::fclose(output.stream);
    output.stream = nullptr;
    if (!output.temporary.empty()) {
        ::unlink(output.temporary.c_str());
        forget_unfinished(output.temporary);
    }
}

}  // namespace fyndo
