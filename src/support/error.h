// support/error.h — the one form of error below the driver.  Code below the
// driver throws it where a run (or a search's answer) cannot go on.  Its
// kind says what the catcher does with it: the driver reports a run's end
// and turns it into the exit status; the search turns an answer's end into
// the answer's last "err:" line.  Its cause says, where a caller may act on
// it, what happened, so that no caller reads the message to find out.
// Whatever is unwound on the way must release what it holds without a
// word: the report comes from the catcher.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace fyndo {

class Error : public std::exception {
public:
    enum class Kind {
        fatal,              // "fyndo: <message>" on standard error; status 255
        bad_configuration,  // the bad lines were told already; status 1
        illegal_pattern,    // "Illegal regular expression <pattern>" on standard output; status 0
        answer_ended,       // a search's answer ends early with its "err:" line (the message);
                            // thrown inside the search, which reports it and returns
    };

    // What happened, for the callers that answer each case in their own way.
    enum class Cause {
        other,                 // only the message says
        unknown_property,      // fatal: a -p name no configuration declares (subject: the name)
        // The ends of a search's answer:
        no_search_words,       // the query is empty
        index_unopened,        // an index file could not be opened
        unknown_format,        // a file is no index file this program reads
        damaged_index,         // an index file is damaged
        damaged_positions,     // a word positions file is damaged
        all_words_too_common,  // every query word is a stop word
        unknown_meta_name,     // the query names a meta name not declared (subject: the name)
        no_documents,          // the index files hold no documents
    };

    static Error fatal(std::string message, Cause cause = Cause::other, std::string subject = {}) {
        return Error(Kind::fatal, std::move(message), cause, std::move(subject));
    }
    static Error bad_configuration() { return Error(Kind::bad_configuration, {}); }
    // The pattern as read; the report cuts it at its first 0 byte.
    static Error illegal_pattern(std::string pattern) { return Error(Kind::illegal_pattern, std::move(pattern)); }
    // `line`: the "err:" line, without its newline.
    static Error answer_ended(Cause cause, std::string line, std::string subject = {}) {
        return Error(Kind::answer_ended, std::move(line), cause, std::move(subject));
    }

    Kind kind() const { return kind_; }
    Cause cause() const { return cause_; }
    // The fatal message, the pattern of an illegal_pattern error, or the
    // "err:" line of an answer's end.
    const std::string& message() const { return message_; }
    // The name the cause is about (a property or meta name), when it has one.
    const std::string& subject() const { return subject_; }
    // An answer's end: whether its "." line follows, the "err:" line on a
    // line of its own (all ends but an unknown meta name's).
    bool closes_answer() const { return cause_ != Cause::unknown_meta_name; }
    int exit_status() const {
        switch (kind_) {
        case Kind::bad_configuration: return 1;
        case Kind::illegal_pattern:
        case Kind::answer_ended: return 0;
        case Kind::fatal: break;
        }
        return 255;
    }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Error(Kind kind, std::string message, Cause cause = Cause::other, std::string subject = {})
        : kind_(kind), cause_(cause), message_(std::move(message)), subject_(std::move(subject)) {}

    Kind kind_;
    Cause cause_;
    std::string message_;
    std::string subject_;
};

// Throws Error::fatal(message): the run ends with "fyndo: <message>" on
// standard error, after everything already written to standard output, and
// status 255.
[[noreturn]] void fatal_error(const std::string& message);

}  // namespace fyndo
