// merge/merge.cpp — the two-input index merge.
#include "merge/merge.h"

#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_mode.h"
#include "indexfile/index_output.h"
#include "indexfile/positions_file.h"
#include "indexfile/index_reader.h"
#include "indexfile/index_writer.h"
#include "indexfile/property_records.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/word_records.h"
#include "support/support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fyndo {

namespace {

// A name from an input's meta-name line; its number is the input's own.
struct InputMetaName : MetaNameEntry {
    int merged_number = 0;
};

struct MergeInput {
    const std::string* name = nullptr;
    IndexFile file;
    IndexReader reader{file};  // the input's own section offsets
    long file_count = 0;
    long first_position = 0;  // input position of the first record, minus one
    long word_start = 0;      // just after the offsets line
    long word_end = 0;        // entry 132
    long records_start = 0;   // entry 133
    long records_end = 0;     // entry 134
    long meta_line = 0;       // entry 131
    std::vector<InputMetaName> meta_names;
    std::unordered_map<int, int> meta_map;  // input number -> merged number
};

// A location renumbered for the merged file, written as it is.
using MergedLocation = StoredLocation;

struct PendingEntry {
    bool present = false;
    std::string word;
    std::vector<MergedLocation> locations;
};

struct RegisteredRecord {
    std::string line;                         // exactly as read, newline included
    std::unique_ptr<PropertyList> properties;  // none when the file has none
};

// The file registry and file map of the merge in progress.  The path keys
// point into the record lines: `records` is reserved for every input record
// up front, so its strings never move.
struct FileRegistry {
    std::unordered_map<std::string_view, long> merged_by_path;  // path -> merged position
    std::vector<long> merged_by_input;                          // input position -> merged position
    std::vector<RegisteredRecord> records;                      // by merged position - 1
};

[[noreturn]] void damaged(const MergeInput& input) {
    fatal_error("The index file \"" + *input.name + "\" is damaged.");
}

void open_input(MergeInput& input, const std::string& name) {
    input.name = &name;
    if (!input.file.open(name))
        fatal_error("Couldn't read the index file \"" + name + "\"" +
                    (input.file.refused() ? " (" + input.file.open_failure() + ")" : std::string()) + ".");
    if (!is_index_file(input.file)) fatal_error("\"" + name + "\" has an unknown format.");
}

// The position just after the offsets line's newline: header lines are the
// lines that begin with "#", as the offsets loader takes them.
long find_word_section_start(MergeInput& input) {
    HeaderEnd header = skip_header(input.file);
    if (!header.ended) damaged(input);
    if (header.next_byte != '\n' && !input.file.skip_past('\n')) damaged(input);
    return input.file.tell();
}

// Takes the section positions from the loaded offsets and checks that they
// describe the sections of an index file.
void note_sections(MergeInput& input) {
    if (!input.reader.sections_sound()) damaged(input);
    input.word_end = input.reader.offset(STOP_WORD_LINE_ENTRY);
    input.records_start = input.reader.offset(FILE_RECORDS_ENTRY);
    input.records_end = input.reader.offset(FILE_OFFSETS_ENTRY);
    input.meta_line = input.reader.offset(META_NAME_LINE_ENTRY);
    input.word_start = find_word_section_start(input);
    if (input.word_start > input.word_end) damaged(input);
}

// The meta-name line: the merge takes every kind above 1 as both.
void read_input_meta_names(MergeInput& input) {
    int next_number = 2;
    for (MetaNameToken& token : read_meta_name_line(input.file, input.meta_line, MetaKinds::unsigned_any)) {
        InputMetaName entry;
        entry.name = std::move(token.name);
        entry.number = next_number++;
        if (next_number % 128 == 0) ++next_number;
        entry.is_property = token.property;
        entry.property_only = !token.meta;
        input.meta_names.push_back(std::move(entry));
    }
}

// Unifies the inputs' names: the first input's in its order, then the
// second input's new names.  Gives every input name its merged number.
MetaNameTable build_merged_meta_names(MergeInput& a, MergeInput& b) {
    MetaNameTable merged;
    for (MergeInput* input : {&a, &b}) {
        for (InputMetaName& name : input->meta_names) {
            name.merged_number = merged.unite(name);
            // Stops at the first name too many, before the table's lookups
            // grow with a damaged file's endless name line.
            if (merged.size() > static_cast<std::size_t>(MAX_META_NAMES))
                fatal_error("Too many meta names (at most 126).");
            input->meta_map.emplace(name.number, name.merged_number);
        }
    }
    return merged;
}

void read_file_records(MergeInput& input, FileRegistry& registry, long& distinct) {
    std::vector<std::pair<int, int>> mapping;
    for (const InputMetaName& name : input.meta_names) mapping.emplace_back(name.number, name.merged_number);
    IndexFile& file = input.file;
    file.seek(input.records_start);
    std::string line;
    PropertyList properties;
    for (long k = 1; k <= input.file_count; ++k) {
        if (!file.read_line(line, 2000) || line.back() != '\n') damaged(input);
        read_file_properties(&properties, file);
        if (file.tell() > input.records_end) damaged(input);
        std::size_t path_length = record_line_path(line).size();
        auto found = registry.merged_by_path.find(std::string_view(line.data(), path_length));
        if (found != registry.merged_by_path.end()) {
            registry.merged_by_input.push_back(found->second);
            --distinct;
            continue;
        }
        long merged = static_cast<long>(registry.records.size()) + 1;
        registry.merged_by_input.push_back(merged);
        RegisteredRecord record{line, nullptr};
        if (!properties.empty()) {
            remap_property_ids(properties, mapping);
            record.properties = std::make_unique<PropertyList>(std::move(properties));
            properties = PropertyList();
        }
        registry.records.push_back(std::move(record));
        registry.merged_by_path.emplace(std::string_view(registry.records.back().line.data(), path_length), merged);
    }
}

// Reads the input's next word entry with its locations renumbered for the
// merged file.  False at the end of the input's word section.
bool read_word_entry(MergeInput& input, const FileRegistry& registry, PendingEntry& entry) {
    IndexFile& file = input.file;
    long position = file.tell();
    if (position == input.word_end) return false;
    if (position > input.word_end) damaged(input);

    entry.locations.clear();
    if (!read_entry_word(file, input.word_end, entry.word)) damaged(input);

    // The colon is the byte in front of the first number; an entry that
    // does not end with its 0 byte inside the word section is damage.
    file.seek(file.tell() - 1);
    const PackedStop end = read_entry_locations<PackedBound::stop_past_stored_limit>(
        file, input.word_end, [&](const unsigned long long* numbers) {
            const unsigned long long file_number = numbers[0];
            if (file_number % 128 == 0) damaged(input);
            long position_in_input = file_number_to_index(static_cast<long>(file_number)) + 1;
            if (position_in_input < 1 || position_in_input > input.file_count) damaged(input);
            long merged = registry.merged_by_input[input.first_position + position_in_input - 1];
            unsigned long meta = static_cast<unsigned long>(numbers[3]);
            auto mapped = input.meta_map.find(static_cast<int>(std::min(meta, 1UL << 30)));
            if (mapped != input.meta_map.end()) meta = static_cast<unsigned long>(mapped->second);
            entry.locations.push_back(MergedLocation{static_cast<unsigned long>(index_to_file_number(merged - 1)),
                                                     static_cast<unsigned long>(numbers[1]),
                                                     static_cast<unsigned long>(numbers[2]), meta});
            return false;
        });
    if (end != PackedStop::zero_byte) damaged(input);
    entry.present = true;
    return true;
}

// Writes one word entry, each (file, meta name) pair once: the first
// location of a pair is the one kept, the others are dropped from
// `locations`.
void write_merged_entry(IndexWriter& out, const std::string& word, std::vector<MergedLocation>& locations,
                        std::vector<std::size_t>& order) {
    // Mark the repeated pairs: sort the positions by pair, then by position.
    if (locations.size() > 1) {
        std::vector<bool> repeated(locations.size(), false);
        order.resize(locations.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const MergedLocation& a = locations[x];
            const MergedLocation& b = locations[y];
            if (a.file_number != b.file_number) return a.file_number < b.file_number;
            if (a.meta_number != b.meta_number) return a.meta_number < b.meta_number;
            return x < y;
        });
        for (std::size_t i = 1; i < order.size(); ++i) {
            const MergedLocation& a = locations[order[i - 1]];
            const MergedLocation& b = locations[order[i]];
            if (a.file_number == b.file_number && a.meta_number == b.meta_number) repeated[order[i]] = true;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < locations.size(); ++i)
            if (!repeated[i]) locations[kept++] = locations[i];
        locations.resize(kept);
    }
    out.write_word_entry(word, locations);
}

long merge_word_sections(IndexWriter& out, MergeInput& a, MergeInput& b, const FileRegistry& registry,
                         const CharacterSet& word_characters) {
    PendingEntry from_a, from_b;
    std::vector<MergedLocation> joined;
    std::vector<std::size_t> order;
    bool a_done = false, b_done = false;
    long redundant = 0;
    for (;;) {
        if (!from_a.present && !a_done) a_done = !read_word_entry(a, registry, from_a);
        if (!from_b.present && !b_done) b_done = !read_word_entry(b, registry, from_b);
        if (!from_a.present && !from_b.present) break;
        if (!from_b.present) {
            write_merged_entry(out, from_a.word, from_a.locations, order);
            from_a.present = false;
            continue;
        }
        if (!from_a.present) {
            write_merged_entry(out, from_b.word, from_b.locations, order);
            from_b.present = false;
            continue;
        }
        int order_of = word_order(from_a.word, from_b.word, word_characters);
        if (order_of < 0) {
            write_merged_entry(out, from_a.word, from_a.locations, order);
            from_a.present = false;
        } else if (order_of > 0) {
            write_merged_entry(out, from_b.word, from_b.locations, order);
            from_b.present = false;
        } else {
            joined = from_a.locations;
            joined.insert(joined.end(), from_b.locations.begin(), from_b.locations.end());
            write_merged_entry(out, from_a.word, joined, order);
            from_a.present = from_b.present = false;
            ++redundant;
        }
    }
    return redundant;
}

// One two-input merge.  What it reads and builds lives as long as the
// merge: the inputs, the file registry, the unified meta names and the
// stemming flag of the output (set only when both inputs are stemmed).  The
// stop-word table is the caller's: the steps of a longer merge share it.
class MergeStep {
public:
    MergeStep(const Settings& settings, StopWords& stop_words, RunListener& listener)
        : settings_(settings), stop_words_(stop_words), listener_(listener) {}
    MergeStep(const MergeStep&) = delete;
    MergeStep& operator=(const MergeStep&) = delete;

    // Once per step.
    void run(const std::string& first, const std::string& second, const std::string& output);

private:
    const Settings& settings_;
    StopWords& stop_words_;
    RunListener& listener_;
    MergeInput a_, b_;
    FileRegistry registry_;
    MetaNameTable meta_names_;
    bool stemmed_ = false;
};

}  // namespace

namespace {

// Reads `read(file)` of each input that opens as an index file and calls
// differ(first name, its value, name, value) at the first that differs
// from the first one.
template <class Read, class Differ>
void check_inputs_agree(const StringList& inputs, Read read, Differ differ) {
    const std::string* first = nullptr;
    decltype(read(std::declval<IndexFile&>())) first_value{};
    for (const std::string& name : inputs) {
        IndexFile file;
        if (!file.open(name) || !is_index_file(file)) continue;
        auto value = read(file);
        if (!first) {
            first = &name;
            first_value = value;
        } else if (value != first_value) {
            differ(*first, first_value, name, value);
            return;
        }
    }
}

}  // namespace

void check_stemming_agrees(const StringList& inputs) {
    check_inputs_agree(
        inputs, [](IndexFile& file) { return read_stemming_flag(file) != 0; },
        [](const std::string& first, bool first_stemmed, const std::string& name, bool) {
            const std::string& with = first_stemmed ? first : name;
            const std::string& without = first_stemmed ? name : first;
            fatal_error("\"" + with + "\" was indexed with stemming and \"" + without +
                        "\" without; they cannot be merged.");
        });
}

void check_modes_agree(const StringList& inputs) {
    check_inputs_agree(inputs, read_index_mode,
                       [](const std::string& first, const IndexMode& first_mode, const std::string& name,
                          const IndexMode& mode) {
                           fatal_error("\"" + first + "\" was indexed with " + describe_index_mode(first_mode) +
                                       " and \"" + name + "\" with " + describe_index_mode(mode) +
                                       "; they cannot be merged.");
                       });
}

namespace {

// The word positions file of an input, when it has one of its own run.
bool open_positions(MergeInput& input, PositionsFile& positions) {
    const std::string stamp = read_positions_stamp(input.file);
    if (stamp.empty()) return false;
    const PositionsFile::Open opened = positions.open(*input.name + POSITIONS_SUFFIX, stamp);
    if (opened == PositionsFile::Open::damaged)
        fatal_error("The word positions file \"" + positions.path() + "\" is damaged " + positions.damage() + ".");
    return opened == PositionsFile::Open::ok;
}

// The records of an input's entry renumbered for the merged file.
void renumber_records(const MergeInput& input, const FileRegistry& registry, std::vector<PositionRecord>& records) {
    for (PositionRecord& record : records) {
        const long position_in_input = file_number_to_index(record.file_number) + 1;
        if (record.file_number % 128 == 0 || position_in_input < 1 || position_in_input > input.file_count)
            fatal_error("The word positions file \"" + *input.name + POSITIONS_SUFFIX + "\" does not match its index.");
        const long merged = registry.merged_by_input[static_cast<std::size_t>(input.first_position + position_in_input - 1)];
        record.file_number = index_to_file_number(merged - 1);
        auto mapped = input.meta_map.find(record.meta_number);
        if (mapped != input.meta_map.end()) record.meta_number = mapped->second;
    }
}

// Writes the merged word positions file beside the merged index: the words
// of both in byte order, the records renumbered as the index's locations
// are (a file both hold keeps the first input's), and each merged file's
// lengths from the input whose record it keeps.
void merge_positions(MergeInput& a, PositionsFile& pa, MergeInput& b, PositionsFile& pb, const FileRegistry& registry,
                     std::FILE* out, const std::string& stamp) {
    PositionsWriter writer(out, stamp);
    std::uint64_t at_a = pa.first_entry(), at_b = pb.first_entry();
    std::string word_a, word_b;
    std::vector<PositionRecord> records_a, records_b, merged;
    bool has_a = pa.next_word(at_a, word_a, records_a), has_b = pb.next_word(at_b, word_b, records_b);
    auto check = [](PositionsFile& p) {
        if (!p.damage().empty())
            fatal_error("The word positions file \"" + p.path() + "\" is damaged " + p.damage() + ".");
    };
    check(pa);
    check(pb);
    while (has_a || has_b) {
        const int order = !has_b ? -1 : !has_a ? 1 : word_a.compare(word_b);
        merged.clear();
        if (order <= 0) {
            renumber_records(a, registry, records_a);
            for (PositionRecord& r : records_a) merged.push_back(std::move(r));
        }
        if (order >= 0) {
            renumber_records(b, registry, records_b);
            for (PositionRecord& r : records_b) merged.push_back(std::move(r));
        }
        // In file order; of two records of one (file, meta name), the first
        // input's.
        std::stable_sort(merged.begin(), merged.end(), [](const PositionRecord& x, const PositionRecord& y) {
            return x.file_number != y.file_number ? x.file_number < y.file_number : x.meta_number < y.meta_number;
        });
        merged.erase(std::unique(merged.begin(), merged.end(),
                                 [](const PositionRecord& x, const PositionRecord& y) {
                                     return x.file_number == y.file_number && x.meta_number == y.meta_number;
                                 }),
                     merged.end());
        writer.add_word(order <= 0 ? word_a : word_b, merged);
        if (order <= 0) {
            has_a = pa.next_word(at_a, word_a, records_a);
            check(pa);
        }
        if (order >= 0) {
            has_b = pb.next_word(at_b, word_b, records_b);
            check(pb);
        }
    }
    std::vector<DocumentLengths> lengths(registry.records.size());
    std::vector<bool> given(registry.records.size(), false);
    for (std::size_t k = 0; k < registry.merged_by_input.size(); ++k) {
        const std::size_t m = static_cast<std::size_t>(registry.merged_by_input[k] - 1);
        if (given[m]) continue;
        given[m] = true;
        const bool from_a = static_cast<long>(k) < a.file_count;
        const long input_position = from_a ? static_cast<long>(k) : static_cast<long>(k) - a.file_count;
        PositionsFile& p = from_a ? pa : pb;
        if (!p.file_lengths(index_to_file_number(input_position), lengths[m])) check(p);
    }
    writer.finish(lengths);
}

}  // namespace

void MergeStep::run(const std::string& first, const std::string& second, const std::string& output) {
    open_input(a_, first);
    open_input(b_, second);
    stemmed_ = read_stemming_flag(a_.file) != 0 && read_stemming_flag(b_.file) != 0;

    listener_.merge_stage(MergeStage::counting_files);
    a_.file_count = a_.reader.count_files();
    b_.file_count = b_.reader.count_files();
    b_.first_position = a_.file_count;
    long distinct = a_.file_count + b_.file_count;
    listener_.merge_files_counted(distinct);
    listener_.merge_stage(MergeStage::reading_stop_words);
    for (MergeInput* input : {&a_, &b_}) {
        input->reader.load_offsets();
        note_sections(*input);
        input->reader.load_stop_words(stop_words_);
        read_input_meta_names(*input);
    }
    meta_names_ = build_merged_meta_names(a_, b_);

    listener_.merge_stage(MergeStage::reading_file_info);
    registry_.merged_by_input.reserve(static_cast<std::size_t>(distinct));
    registry_.records.reserve(static_cast<std::size_t>(distinct));
    read_file_records(a_, registry_, distinct);
    read_file_records(b_, registry_, distinct);

    // Word positions are carried over when both inputs have them.
    PositionsFile positions_a, positions_b;
    const bool both_positions = open_positions(a_, positions_a) && open_positions(b_, positions_b);

    IndexWriter merged(settings_, output, "merged index file");
    merged.report_to(listener_);
    std::FILE* out = merged.stream();
    listener_.merge_stage(MergeStage::merging_words);

    // The run took only inputs of one mode.
    IndexMode mode = read_index_mode(a_.file);
    IndexOutput positions_output;
    if (both_positions) {
        mode.positions_stamp = new_positions_stamp();
        positions_output.label = "word positions file";
        open_index_output(positions_output, output + POSITIONS_SUFFIX, "word positions file");
        merge_positions(a_, positions_a, b_, positions_b, registry_, positions_output.stream, mode.positions_stamp);
        check_index_output(positions_output);
    }
    merged.write_header(output, 0, distinct, true, stemmed_, mode);
    merged.write_offsets_line();
    a_.file.seek(a_.word_start);
    b_.file.seek(b_.word_start);
    long redundant_words = merge_word_sections(merged, a_, b_, registry_, settings_.word_characters);
    listener_.merge_redundant_words(redundant_words);

    merged.write_stop_word_section(stop_words_);
    listener_.merge_stage(MergeStage::merging_file_info);
    merged.begin_file_records();
    const PropertyList no_properties;
    for (std::size_t m = 0; m < registry_.records.size(); ++m) {
        RegisteredRecord& record = registry_.records[m];
        merged.note_file_record();
        std::fwrite(record.line.data(), 1, record.line.size(), out);
        write_file_properties(record.properties ? *record.properties : no_properties, out);
        record.properties.reset();
    }
    long redundant_files = a_.file_count + b_.file_count - distinct;
    listener_.merge_redundant_files(redundant_files);

    merged.write_file_offsets_section();
    merged.write_meta_name_section(meta_names_);
    if (both_positions) commit_output(positions_output);
    merged.commit();
    a_.file.close();
    b_.file.close();
    listener_.merge_stage(MergeStage::done);
}

void merge_indexes(const Settings& settings, StopWords& stop_words, const std::string& first,
                   const std::string& second, const std::string& output, RunListener& listener) {
    MergeStep(settings, stop_words, listener).run(first, second, output);
}

}  // namespace fyndo
