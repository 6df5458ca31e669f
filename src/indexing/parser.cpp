// indexing/parser.cpp — the document parser: bytes to word occurrences.
#include "indexing/parser.h"

#include "config/settings.h"
#include "indexing/html.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/text_words.h"
#include "indexing/word_table.h"
#include "support/support.h"
#include "support/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fyndo {

namespace {

// Tag text capacity: 1998 bytes of text; the count of stored bytes never
// passes TAG_COUNT_LIMIT, so a longer tag keeps its first 1998 bytes.
constexpr std::size_t TAG_BUFFER_SIZE = 2000;
constexpr std::size_t TAG_COUNT_LIMIT = TAG_BUFFER_SIZE - 1;
constexpr int NO_CONTENTS_WORD_COUNT = 100;

// is_word_char for every byte, taken once per document (the settings do not
// change while documents are parsed).
using WordCharTable = std::array<bool, 256>;

// In a run reading UTF-8 only the ASCII bytes of WordCharacters count: the
// other bytes are decoded, and their characters take part by their role.
WordCharTable word_char_table(const Settings& settings) {
    const bool utf8 = settings.document_encoding == DocumentEncoding::Utf8;
    WordCharTable table{};
    for (int c = 0; c < (utf8 ? 0x80 : 256); ++c)
        table[static_cast<std::size_t>(c)] = is_word_char(static_cast<unsigned char>(c), settings.word_characters);
    return table;
}

// Keeps at most MAX_WORD_LENGTH bytes: a longer word keeps its first ones.
inline void append_word_byte(std::string& word, int c) {
    if (word.size() < MAX_WORD_LENGTH) word.push_back(static_cast<char>(c));
}

}  // namespace

// The words of the document being parsed in a stemming run, by their
// bytes as read.  A document repeats its words, and what finish_word_text makes of a word
// depends only on its bytes and on settings that stay put while a document
// is parsed, so each distinct word takes those steps once per document.
// A repeated word then costs one look-up in this small table, which stays
// in cache, and its further occurrences are counted here and handed to the
// word table's gathered record in one go (add_staged_occurrences) when its
// META section changes or the document ends: sums and an OR, which come
// out the same in any order; the record itself is made at the word's first
// occurrence in the section, so records and their first weights keep the
// order of the text.  The table forgets everything when the next document
// starts (a new generation), and stops taking new words at MEMO_LIMIT,
// which bounds its memory.
class DocumentWords {
public:
    DocumentWords(DocumentParser& parser, DocumentBuffer& buffer) : parser_(parser), buffer_(buffer) {}

    void start_document(int file_number) {
        file_number_ = file_number;
        used_ = 0;
        index_.clear();
    }

    // Steps 1 to 6 for one occurrence; true when the word was added.
    bool add(std::string_view raw, int weight, int structure, int meta_number) {
        const std::uint32_t raw_hash = hash_bytes(raw);
        Entry* entry = find(raw, raw_hash);
        if (!entry) {
            if (used_ >= MEMO_LIMIT) return add_unremembered(raw, weight, structure, meta_number);
            entry = &create(raw, raw_hash);
        }
        if (!entry->accepted) return false;
        if (entry->meta_number == meta_number && entry->staged.generation != 0) {
            entry->pending++;
            if (weight != 0) entry->pending_nonzero++;
            entry->pending_structure = static_cast<std::uint8_t>(entry->pending_structure | structure);
            buffer_.add_staged_position(entry->staged, structure);
            return true;
        }
        hand_over(*entry);
        const Finished& finished = finished_[static_cast<std::size_t>(entry - entries_.data())];
        entry->staged = buffer_.stage_word(finished.word, finished.hash, file_number_, meta_number);
        entry->meta_number = meta_number;
        buffer_.add_staged_occurrences(entry->staged, 1, weight != 0 ? 1 : 0, weight, structure);
        buffer_.add_staged_position(entry->staged, structure);
        return true;
    }

    // Hands every counted occurrence to the word table; called when the
    // document ends, before anything reads the table.
    void finish_document() {
        for (std::size_t n = 0; n < used_; ++n) hand_over(entries_[n]);
    }

private:
    static constexpr std::size_t MEMO_LIMIT = 1 << 16;
    // What a look-up touches, in one cache line.
    struct alignas(64) Entry {
        std::string raw;
        bool accepted = false;
        std::uint8_t pending_structure = 0;
        int meta_number = 0;     // of the section the gathered record is for
        StagedWord staged;       // that record
        int pending = 0;         // occurrences counted here, not yet handed over
        int pending_nonzero = 0; // how many of them have a nonzero weight
    };
    // What the steps made of the word: needed only when a record is made.
    struct Finished {
        std::string word;
        std::uint32_t hash = 0;  // hash_bytes(word)
    };

    Entry* find(std::string_view raw, std::uint32_t raw_hash) {
        const std::uint32_t ref =
            index_.find(raw_hash, [this, raw](std::uint32_t candidate) { return entries_[candidate - 1].raw == raw; });
        return ref ? &entries_[ref - 1] : nullptr;
    }

    Entry& create(std::string_view raw, std::uint32_t raw_hash) {
        index_.reserve_one();
        if (used_ == entries_.size()) {
            entries_.emplace_back();
            finished_.emplace_back();
        }
        Entry& entry = entries_[used_];
        Finished& finished = finished_[used_];
        entry.raw.assign(raw);
        finished.word.assign(raw);
        entry.accepted = parser_.finish_word_text(finished.word, true);
        if (entry.accepted) finished.hash = hash_bytes(finished.word);
        entry.meta_number = 0;
        entry.staged = StagedWord();
        entry.pending = entry.pending_nonzero = 0;
        entry.pending_structure = 0;
        ++used_;
        index_.insert(raw_hash, static_cast<std::uint32_t>(used_));
        return entry;
    }

    void hand_over(Entry& entry) {
        if (entry.pending == 0) return;
        if (!buffer_.add_staged_occurrences(entry.staged, entry.pending, entry.pending_nonzero, 0,
                                            entry.pending_structure)) {
            // The gathered records went to the table early: make a new one.
            const Finished& finished = finished_[static_cast<std::size_t>(&entry - entries_.data())];
            entry.staged = buffer_.stage_word(finished.word, finished.hash, file_number_, entry.meta_number);
            buffer_.add_staged_occurrences(entry.staged, entry.pending, entry.pending_nonzero, 0,
                                           entry.pending_structure);
        }
        entry.pending = entry.pending_nonzero = 0;
        entry.pending_structure = 0;
    }

    // A word met once the table is full takes every step each time.
    bool add_unremembered(std::string_view raw, int weight, int structure, int meta_number) {
        std::string word(raw);
        return parser_.finish_document_word(word, file_number_, weight, structure, meta_number, true);
    }

    DocumentParser& parser_;
    DocumentBuffer& buffer_;
    std::vector<Entry> entries_;  // reused from document to document
    std::vector<Finished> finished_;
    std::size_t used_ = 0;
    OpenIndex<true> index_{4096};  // over entries_[0, used_)
    int file_number_ = 0;
};

namespace {

struct TagBuffer {
    std::string bytes = std::string(TAG_BUFFER_SIZE, '\0');
    std::size_t count = 0;

    void store(int c) {
        bytes[count] = static_cast<char>(c);
        if (++count > TAG_COUNT_LIMIT) count = TAG_COUNT_LIMIT;
    }
    // store() for each of a run of bytes: once the count is at its limit,
    // the last slot holds the newest byte.
    void store_run(const char* run, std::size_t length) {
        if (length == 0) return;
        const std::size_t room = TAG_COUNT_LIMIT - count;
        if (length <= room) {
            std::memcpy(&bytes[count], run, length);
            count += length;
            return;
        }
        std::memcpy(&bytes[count], run, room);
        count = TAG_COUNT_LIMIT;
        bytes[TAG_COUNT_LIMIT] = run[length - 1];
    }
    // The text between "<" and the closing ">", ended at its first 0 byte.
    std::string_view text() const { return until_zero(std::string_view(bytes.data(), count - 1)); }
};

bool tag_is_closed(const TagBuffer& tag) {
    return tag.count < 2 || tag.bytes[tag.count - 2] != '\\';
}

// Reads a tag's bytes up to the ">" that closes it (one not preceded by a
// stored backslash); false when the document ends first.
bool read_tag(DocumentStream& stream, TagBuffer& tag) {
    tag.count = 0;
    for (;;) {
        std::string_view block = stream.block();
        if (block.empty()) return false;
        const void* found = std::memchr(block.data(), '>', block.size());
        if (!found) {
            tag.store_run(block.data(), block.size());
            stream.skip(block.size());
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
        tag.store_run(block.data(), length);
        stream.skip(length + 1);
        tag.store('>');
        if (tag_is_closed(tag)) return true;
    }
}

// Byte kinds of the parser's loop: 1 for a word character, 2 added for
// "<", which starts a tag whether or not it is a word character, 4 for a
// byte outside ASCII or "&" of a document read as UTF-8, which is decoded.
using ByteKinds = std::array<unsigned char, 256>;
constexpr unsigned char DECODED = 4;

ByteKinds byte_kinds(const WordCharTable& is_word, bool utf8) {
    ByteKinds kinds{};
    for (int c = 0; c < 256; ++c) kinds[static_cast<std::size_t>(c)] = is_word[static_cast<std::size_t>(c)] ? 1 : 0;
    kinds['<'] |= 2;
    if (utf8) {
        for (int c = 0x80; c < 256; ++c) kinds[static_cast<std::size_t>(c)] = DECODED;
        kinds['&'] = DECODED;
    }
    return kinds;
}

}  // namespace

bool DocumentParser::finish_word_text(std::string& word, bool stem) const {
    return stem ? finisher_.finish(word, DOCUMENT_WORD) : finisher_.finish(word, TITLE_ONLY_WORD);
}

bool DocumentParser::finish_document_word(std::string& word, int file_number, int weight, int structure,
                                          int meta_number, bool stem) {
    if (!finish_word_text(word, stem)) return false;
    add_occurrence(word, file_number, weight, structure, meta_number);
    return true;
}

int DocumentParser::index_title_words(const std::string& text, int file_number, int weight) {
    std::string line(until_zero(text));
    line.push_back(' ');
    std::string word;
    int count = 0;
    walk_text_words(line, 0, settings_, word, [&](std::string& w, std::size_t) {
        count++;
        finish_document_word(w, file_number, weight, STRUCT_FILE, 1, false);
        word_passed(STRUCT_FILE, 1);
        return true;
    });
    return count;
}

// The character loop over a document's contents: each finished word goes
// to add_word(word, weight, structure, meta_number), which is true when
// the word was added.  Returns the number of words counted.
template <class AddWord>
int DocumentParser::parse_contents(DocumentStream& stream, int file_number, FileEntry& document,
                                   AddWord add_word) {
    const WordCharTable is_word = word_char_table(settings_);
    const bool utf8 = settings_.document_encoding == DocumentEncoding::Utf8;
    std::string word;
    word.reserve(MAX_WORD_LENGTH + 1);
    bool in_word = false;
    int structure = STRUCT_FILE;
    int meta_number = 1;
    int weight = 0;
    int word_count = 0;

    auto finish_word = [&]() {
        in_word = false;
        for_each_word_piece(word, utf8, [&](std::string& piece) {
            if (add_word(piece, weight, structure, meta_number)) word_count++;
            buffer_.word_passed(structure, meta_number);
            return true;
        });
    };

    // The document is read a block at a time: runs of word bytes and runs
    // of other bytes are taken whole, and the byte that ends a run goes
    // through the byte-by-byte steps.
    const ByteKinds kinds = byte_kinds(is_word, utf8);
    TagBuffer tag;
    for (;;) {
        std::string_view block = stream.block();
        if (block.empty()) break;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t size = block.size();
        std::size_t i = 0;
        bool tag_starts = false;
        while (i < size) {
            std::size_t j = i;
            if (in_word) {
                while (j < size && kinds[bytes[j]] == 1) ++j;
                if (j > i && word.size() < MAX_WORD_LENGTH)
                    word.append(block.data() + i, std::min(j - i, MAX_WORD_LENGTH - word.size()));
            } else {
                while (j < size && kinds[bytes[j]] == 0) ++j;
            }
            i = j;
            if (i == size) break;
            if (kinds[bytes[i]] == DECODED) {
                const std::size_t longest = bytes[i] == '&' ? LONGEST_REFERENCE : sequence_length(bytes[i]);
                if (size - i < longest) {
                    // The character may go on in the next block.
                    stream.skip(i);
                    block = stream.block_of_at_least(longest);
                    bytes = reinterpret_cast<const unsigned char*>(block.data());
                    size = block.size();
                    i = 0;
                }
                bool ended;
                i += take_text_character(block.substr(i), settings_.word_characters, word, in_word, ended);
                if (ended) finish_word();
                continue;
            }
            const int c = bytes[i++];
            if (!in_word) {
                if (is_word[static_cast<unsigned char>(c)]) {
                    word.clear();
                    word.push_back(static_cast<char>(c));
                    in_word = true;
                }
            } else if (is_word[static_cast<unsigned char>(c)]) {
                append_word_byte(word, c);
            } else {
                finish_word();
            }
            if (c == '<') {
                tag_starts = true;
                break;
            }
        }
        stream.skip(i);
        if (!tag_starts) continue;
        if (!read_tag(stream, tag)) break;  // the document ended inside the tag: the tag is dropped
        word_count += handle_tag(*this, tag.text(), file_number, structure, meta_number, document);
        weight = (structure & (STRUCT_TITLE | STRUCT_HEADING)) ? 5 : 0;
    }
    if (in_word) finish_word();
    return word_count;
}

DocumentParser::DocumentParser(const Settings& settings, const StopWords& stop_words, WordTable& words)
    : settings_(settings), finisher_(settings, stop_words), buffer_(words),
      memo_(std::make_unique<DocumentWords>(*this, buffer_)) {
    buffer_.keep_positions(settings.word_positions);
}

DocumentParser::DocumentParser(const Settings& settings, const StopWords& stop_words)
    : settings_(settings), finisher_(settings, stop_words),
      memo_(std::make_unique<DocumentWords>(*this, buffer_)) {
    buffer_.keep_positions(settings.word_positions);
}

DocumentParser::~DocumentParser() = default;

int DocumentParser::parse(DocumentStream& stream, int file_number, const std::string& title, bool no_contents,
                          FileEntry& document) {
    int word_count;
    buffer_.start_positions();
    if (no_contents) {
        word_count = index_title_words(title, file_number, 0);
    } else if (finisher_.stems()) {
        // Stemming is the one costly step, so only a stemming run remembers
        // the document's words; otherwise each occurrence takes the steps.
        memo_->start_document(file_number);
        word_count = parse_contents(stream, file_number, document,
                                    [this](std::string& word, int weight, int structure, int meta_number) {
                                        return memo_->add(word, weight, structure, meta_number);
                                    });
        memo_->finish_document();
    } else {
        word_count = parse_contents(stream, file_number, document,
                                    [this, file_number](std::string& word, int weight, int structure,
                                                        int meta_number) {
                                        return finish_document_word(word, file_number, weight, structure,
                                                                    meta_number, false);
                                    });
    }
    commit();
    return word_count;
}

int add_numbered_document(DocumentParser& parser, FileList& files, int& last_file_number, DocumentStream& stream,
                          const std::string& path, const std::string& given_title, bool no_contents) {
    const std::string title = stored_title(parser.settings(), given_title);
    FileEntry& document = files.add(path, title, stream.size());
    const int file_number = take_file_number(last_file_number);
    const int word_count = parser.parse(stream, file_number, given_title, no_contents, document);
    files.set_word_count(file_number, recorded_word_count(word_count, no_contents));
    if (parser.keeps_positions()) files.set_lengths(file_number, parser.take_lengths());
    return word_count;
}

std::string stored_title(const Settings& settings, const std::string& given_title) {
    if (settings.document_encoding == DocumentEncoding::Utf8) return document_title_utf8(given_title);
    return given_title;
}

int take_file_number(int& last_file_number) {
    if (++last_file_number % 128 == 0) ++last_file_number;
    return last_file_number;
}

long recorded_word_count(int words, bool no_contents) { return no_contents ? NO_CONTENTS_WORD_COUNT : words; }

}  // namespace fyndo
