// indexfile/codec.cpp — the header and the token lines of an index file
// read back.
#include "indexfile/codec.h"

namespace fyndo {

namespace {

// The kind after a token's last double quote, as far as it matters: the
// digits are read while the kind is below 1000.
long meta_token_kind(const std::string& token, std::size_t quote, MetaKinds kinds) {
    // A sign is consumed only for signed_0_to_2; otherwise it stops the digit loop at once and the
    // kind is 0. The limit of 1000 admits at most four digits, so 12345 reads as 1234 and no
    // length of digits can overflow.
    std::size_t i = quote + 1;
    bool negative = false;
    if (kinds == MetaKinds::signed_0_to_2 && i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    long kind = 0;
    while (i < token.size() && is_digit(static_cast<unsigned char>(token[i])) && kind < 1000)
        kind = kind * 10 + (token[i++] - '0');
    return negative ? -kind : kind;
}

}  // namespace

HeaderEnd skip_header(IndexFile& file) {
    file.seek(0);
    int c = file.get();
    while (c == '#') {
        // No newline before the end of the file means the header never closed, so there is no byte
        // after it to report.
        if (!file.skip_past('\n')) return {false, -1};
        c = file.get();
    }
    return {true, c};
}

bool HeaderPieces::next(std::string& piece) {
    if (!file_.read_line(piece, capacity_)) return false;
    // read_line returned true, so piece holds at least one byte and both piece[0] and back() are
    // defined.
    if ((line_start_ || long_lines_ == LongHeaderLines::piece_by_piece) && piece[0] != '#') return false;
    line_start_ = piece.back() == '\n';
    return true;
}

std::vector<MetaNameToken> read_meta_name_line(IndexFile& file, long position, MetaKinds kinds) {
    std::vector<MetaNameToken> tokens;
    read_line_tokens(file, position, [&](const std::string& token) {
        MetaNameToken entry;
        // The last quote separates the kind, so a name may hold quotes itself: a"b"2 gives the
        // name a"b and kind 2.
        std::size_t quote = token.rfind('"');
        long kind = 0;
        if (quote == std::string::npos) {
            entry.name = token;
        } else {
            entry.name = token.substr(0, quote);
            kind = meta_token_kind(token, quote, kinds);
        }
        fold_lower_in_place(entry.name);
        if (kinds == MetaKinds::signed_0_to_2) {
            if (!entry.name.empty()) {
                entry.meta = kind == 0 || kind == 2;
                entry.property = kind == 1 || kind == 2;
            }
        } else {
            entry.meta = kind != 1;
            entry.property = kind > 0;
        }
        // Pushed even when it declares nothing, because a token's index in the vector is its
        // number in the file.
        tokens.push_back(std::move(entry));
    });
    return tokens;
}

}  // namespace fyndo
