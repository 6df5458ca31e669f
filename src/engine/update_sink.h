// engine/update_sink.h — the sink of an update run (-u): the files the
// walk finds unchanged are kept from the update record, the others read.
#pragma once

#include "indexfile/update_record.h"
#include "indexing/indexing_run.h"
#include "indexing/document_stream.h"
#include "support/run_listener.h"

#include <functional>
#include <string>
#include <vector>

namespace fyndo {

// The sink of an update run: each file the walk queues is kept (committed
// from the record) when the record holds its path with the same size and
// its modification time is older than the recorded run's start, and that
// start is not later than now; every other file goes to the run as usual.
// A file indexed for its title only is always read again (it is cheap).
// A crawled page is kept when the crawl says the server has it unchanged
// (keep_recorded), else read again.
// Without title rules a kept HTML file is not opened for its title: the
// record holds it.
class UpdateSink final : public DocumentSink {
public:
    // `record` may be null: every file is added.  `title_rules`: the file
    // rules refuse some titles, so every HTML file's title is read.
    UpdateSink(IndexingRun& run, UpdateRecord* record, long long record_start, long long now, bool title_rules);
    int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                     bool no_contents) override;
    void queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                    const FileStatus& status = FileStatus()) override;
    void queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                         const FileStatus& status = FileStatus()) override;
    void queue_step(std::function<void()> step) override;
    void finish_queue() override;
    // A crawl's pages: each page's note goes to the new record; a page the
    // server answers unchanged is kept from the old one.
    bool keeps_notes() const override { return true; }
    void note_document(std::string note) override;
    const std::string* recorded_note(const std::string& path) override;
    int keep_recorded(const std::string& path, std::string note) override;
    // The counts, once the walk has ended.
    UpdateCounts counts() const;

private:
    // Whether the recorded file of the path may be kept as recorded:
    // `status` is the walk's, when it read it.  Whether the file is still
    // the one recorded (its status, and that it is still readable) is
    // asked on a parser thread (if_unchanged: still_unchanged).
    enum class Keep { no, yes, if_unchanged };
    Keep keepable(const UpdateRecord::OldFile& old, bool no_contents, const FileStatus& status) const;
    // A file of that status is the one recorded with that size by a run
    // that began at record_start; still_unchanged reads its status again,
    // and tells whether it is readable.
    static bool unchanged(const FileStatus& status, long size, long long record_start);
    static bool still_unchanged(const FileEntry& recorded, long long record_start);
    UpdateRecord::OldFile* find(const std::string& path) const { return record_ ? record_->find(path) : nullptr; }
    // Keeps the file; one kept if_unchanged that proves changed is read as
    // queued with this title and title check.
    void keep(UpdateRecord::OldFile& old, FileDone done, Keep keep, const std::string& title, bool no_contents,
              TitleCheck title_check);
    // The kept files not yet handed to the run: a run of them goes as one
    // batch, before anything else is queued.
    void hand_over_kept();

    IndexingRun& run_;
    UpdateRecord* record_;
    long long record_start_;
    long long now_;
    bool title_rules_;
    UpdateCounts counts_;
    std::vector<IndexingRun::KnownFile> kept_;
    bool checked_ = false;  // the files in kept_ are to be checked (if_unchanged)
};

}  // namespace fyndo
