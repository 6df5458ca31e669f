// engine/update_sink.cpp — which files an update run keeps from its record.
#include "engine/update_sink.h"

#include "indexing/indexing_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace fyndo {

UpdateSink::UpdateSink(IndexingRun& run, UpdateRecord* record, long long record_start, long long now,
                       bool title_rules)
    : run_(run), record_(record), record_start_(record_start), now_(now), title_rules_(title_rules) {}

int UpdateSink::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                             bool no_contents) {
    hand_over_kept();
    UpdateRecord::OldFile* old = find(path);
    if (old && !old->taken) {
        ++counts_.read_again;
        record_->note_taken(*old);
    } else {
        ++counts_.added;
    }
    return run_.add_document(stream, path, title, no_contents);
}

void UpdateSink::note_document(std::string note) {
    hand_over_kept();
    if (run_.files().count() > 0) run_.files().back().source_note = std::move(note);
}

const std::string* UpdateSink::recorded_note(const std::string& path) {
    const UpdateRecord::OldFile* old = find(path);
    return old && !old->taken ? &old->entry.source_note : nullptr;
}

int UpdateSink::keep_recorded(const std::string& path, std::string note) {
    UpdateRecord::OldFile* old = find(path);
    if (!old || old->taken) return -1;
    old->entry.source_note = std::move(note);
    const long words = old->word_count;
    keep(*old, [](const QueuedFile&) {});
    hand_over_kept();  // a page in its turn: the crawl goes on at once
    return static_cast<int>(words);
}

bool UpdateSink::keepable(const UpdateRecord::OldFile& old, const std::string& path, bool no_contents,
                          const FileStatus& walked) const {
    if (old.taken || no_contents || record_start_ > now_) return false;
    FileStatus status = walked;
    if (!status.known) {
        struct stat read;
        if (::stat(path.c_str(), &read) != 0) return false;
        status = file_status(read);
    }
    return status.regular && status.size == old.entry.size && status.modified < record_start_ &&
           ::access(path.c_str(), R_OK) == 0;  // a file made unreadable keeps its time
}

// Many files kept one after another go to the run together.
constexpr std::size_t KEPT_AT_ONCE = 256;

void UpdateSink::keep(UpdateRecord::OldFile& old, FileDone done) {
    record_->note_taken(old);
    ++counts_.kept;
    UpdateRecord* record = record_;
    UpdateRecord::OldFile* file = &old;
    kept_.push_back({std::move(old.entry), old.word_count,
                     [record, file](int file_number) { record->keep(*file, file_number); }, std::move(done)});
    if (kept_.size() >= KEPT_AT_ONCE) hand_over_kept();
}

void UpdateSink::hand_over_kept() {
    if (kept_.empty()) return;
    run_.queue_known(std::move(kept_));
    kept_.clear();
}

void UpdateSink::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                            const FileStatus& status) {
    UpdateRecord::OldFile* old = find(path);
    if (old && keepable(*old, path, no_contents, status)) return keep(*old, std::move(done));
    hand_over_kept();
    if (!old) {
        ++counts_.added;
        return run_.queue_file(path, title, no_contents, std::move(done));
    }
    if (!old->taken) ++counts_.read_again;
    else ++counts_.added;
    record_->note_taken(*old);
    run_.queue_file(path, title, no_contents, std::move(done));
}

// The title of a file read again is read here, on the walk's thread, so
// that a file the title rules refuse is never counted.
void UpdateSink::queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                                 const FileStatus& status) {
    if (!title_rules_)
        if (UpdateRecord::OldFile* old = find(path); old && keepable(*old, path, no_contents, status))
            return keep(*old, std::move(done));
    hand_over_kept();
    DocumentSink::queue_html_file(path, no_contents, std::move(allowed), std::move(done), status);
}

void UpdateSink::queue_step(std::function<void()> step) {
    hand_over_kept();
    run_.queue_step(std::move(step));
}

void UpdateSink::finish_queue() {
    hand_over_kept();
    run_.finish_queue();
}

UpdateCounts UpdateSink::counts() const {
    UpdateCounts counts = counts_;
    counts.removed = record_ ? record_->file_count() - record_->taken_count() : 0;
    return counts;
}

}  // namespace fyndo
