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
    keep(*old, [](const QueuedFile&) {}, Keep::yes, std::string(), false, TitleCheck());
    hand_over_kept();  // a page in its turn: the crawl goes on at once
    return static_cast<int>(words);
}

UpdateSink::Keep UpdateSink::keepable(const UpdateRecord::OldFile& old, bool no_contents,
                                      const FileStatus& walked) const {
    if (old.taken || no_contents || record_start_ > now_) return Keep::no;
    // What the walk read already may tell at once that it changed.
    if (walked.known && !unchanged(walked, old.entry.size, record_start_)) return Keep::no;
    return Keep::if_unchanged;
}

bool UpdateSink::unchanged(const FileStatus& status, long size, long long record_start) {
    return status.regular && status.size == size && status.modified < record_start;
}

bool UpdateSink::still_unchanged(const FileEntry& recorded, long long record_start) {
    struct stat read;
    return ::stat(recorded.path.c_str(), &read) == 0 && unchanged(file_status(read), recorded.size, record_start) &&
           ::access(recorded.path.c_str(), R_OK) == 0;  // a file made unreadable keeps its time
}

// Many files kept one after another go to the run together.
constexpr std::size_t KEPT_AT_ONCE = 256;

void UpdateSink::keep(UpdateRecord::OldFile& old, FileDone done, Keep keep, const std::string& title,
                      bool no_contents, TitleCheck title_check) {
    // A run of files either all to be checked or none.
    if (!kept_.empty() && checked_ != (keep == Keep::if_unchanged)) hand_over_kept();
    checked_ = keep == Keep::if_unchanged;
    record_->note_taken(old);
    ++counts_.kept;
    UpdateRecord* record = record_;
    UpdateRecord::OldFile* file = &old;
    IndexingRun::KnownFile known;
    known.entry = std::move(old.entry);
    known.word_count = old.word_count;
    known.numbered = [record, file](int file_number) { record->keep(*file, file_number); };
    known.done = std::move(done);
    if (checked_) {
        known.title = title;
        known.no_contents = no_contents;
        known.title_check = std::move(title_check);
        // Read again after all.
        known.refused = [counts = &counts_] {
            --counts->kept;
            ++counts->read_again;
        };
    }
    kept_.push_back(std::move(known));
    if (kept_.size() >= KEPT_AT_ONCE) hand_over_kept();
}

void UpdateSink::hand_over_kept() {
    if (kept_.empty()) return;
    IndexingRun::KeepCheck check;
    if (checked_)
        check = [start = record_start_](const FileEntry& recorded) { return still_unchanged(recorded, start); };
    run_.queue_known(std::move(kept_), std::move(check));
    kept_.clear();
}

void UpdateSink::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                            const FileStatus& status) {
    UpdateRecord::OldFile* old = find(path);
    if (old)
        if (const Keep kept = keepable(*old, no_contents, status); kept != Keep::no)
            return keep(*old, std::move(done), kept, title, no_contents, TitleCheck());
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
// that a file the title rules refuse is never counted.  (A file kept is
// one without title rules: if it proves changed, the run reads it, its
// title where it opens it.)
void UpdateSink::queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                                 const FileStatus& status) {
    if (!title_rules_)
        if (UpdateRecord::OldFile* old = find(path))
            if (const Keep kept = keepable(*old, no_contents, status); kept != Keep::no)
                return keep(*old, std::move(done), kept, std::string(), no_contents, std::move(allowed));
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
