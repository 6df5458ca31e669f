// indexfile/update_pieces.h — the words of an update run, in pieces: the
// run's table (the files read again) merged with the kept locations its
// update record holds.
#pragma once

#include "indexfile/index_writer.h"
#include "indexfile/update_record.h"
#include "indexing/word_pieces.h"
#include "indexing/word_table.h"

#include <cstddef>
#include <vector>

namespace fyndo {

// The words of an update run in word order, in pieces: those of the run's
// table (the files read again) and the kept locations of the record, each
// word's locations and spread as a run that read every file would hold
// them.  A piece is a chunk of the record with the table's words of its
// range; where the table holds many words there, the range is cut further
// and each part reads the chunk for its own words.
class UpdatePieces final : public WordPieces {
public:
    UpdatePieces(const UpdateRecord& record, const std::vector<const WordEntry*>& table_words,
                 const CharacterSet& word_characters);
    std::size_t count() const override { return pieces_.size(); }
    void each_word(std::size_t piece, const WordVisit& visit) const override;
    void each_count(std::size_t piece, const CountVisit& visit) const override;

    // How the words are written: the index's writer (the entries of words
    // that are not stop words), the run's files (their words counted), and
    // whether entries may be copied from the index the record came with.
    struct Writing {
        const IndexWriter& writer;
        const StopWords& stop_words;
        const FileList& files;
        bool copies = false;
    };
    // Encodes the piece's words for the index and the record (when given),
    // as IndexWriter::encode_word and UpdateRecordWriter::encode_word
    // would, copying what it can: a word no file read again holds, whose
    // files keep their numbers, has its entry and its record bytes as they
    // were; a word whose kept files keep their numbers, in order, has
    // their locations' bytes as they were between the locations made again
    // (its entry's only when its spread stays).
    void encode(std::size_t piece, const Writing& with, EncodedWords& index, EncodedRecordWords* record) const;

private:
    struct Piece {
        std::size_t chunk = 0;
        bool record = false;  // false: the table's words alone
        std::size_t table_begin = 0, table_end = 0;
        // The record's words of the piece: from table_begin's word (when
        // `from` is set), before table_end's (when `before` is set).
        bool from = false, before = false;
    };
    // Walks the piece: kept(take) walks the record's words of its chunk,
    // calling take(word, item); alone(entry) is called for a table word
    // the record has not, both(word, item, entry) for a record word, with
    // the table's entry of that word or null.
    template <typename Kept, typename Alone, typename Both>
    void merge(const Piece& piece, Kept kept, Alone alone, Both both) const;
    // merge() over the record's kept words of the piece's chunk (items:
    // UpdateRecord::KeptWord).
    template <typename Alone, typename Both>
    void merge_kept_words(const Piece& piece, Alone alone, Both both) const;

    const UpdateRecord& record_;
    const std::vector<const WordEntry*>& table_words_;
    const CharacterSet& word_characters_;
    std::vector<Piece> pieces_;
};

}  // namespace fyndo
