// web/web_text.cpp — escaping and decoding of untrusted text.
#include "web/web_text.h"

#include "support/entities.h"

#include <algorithm>

namespace fyndo {

// Converts text between the forms that documents, requests, pages and links need, as functions
// without shared state. This one checks a single UTF-8 sequence and underlies the repair of mixed
// bytes, which in turn runs before character references are decoded. Encoding a path works segment
// by segment through the query-value encoder, and percent decoding reverses both. The input here
// must not be empty, since the first byte is read without a check.
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned long value = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they are
    // left out along with the continuation bytes 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts from 2, becomes 0x82 and then 0x20AC,
    // the euro sign.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 is overlong, ED A0 80 is the surrogate
    // U+D800 and F4 90 80 80 is 0x110000. Two-byte forms need no check, as a lead from C2 up gives
    // at least 0x80.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

namespace {

bool valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        if (static_cast<unsigned char>(bytes[0]) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

}  // namespace

std::string as_utf8(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    // Valid sequences stay as they are; each byte that begins none is
    // taken as a Latin-1 character.
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    while (!bytes.empty()) {
        const std::size_t length = utf8_sequence_length(bytes);
        if (length > 0) {
            text.append(bytes.data(), length);
            bytes.remove_prefix(length);
            continue;
        }
        // The byte is at least 0x80 here, since ASCII counts as a sequence of one, so it always
        // takes two bytes: E9 becomes C3 A9.
        const unsigned char byte = static_cast<unsigned char>(bytes[0]);
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
        bytes.remove_prefix(1);
    }
    return text;
}

std::string readable_text(std::string_view raw) {
    // Bytes that are not UTF-8 (a default-mode index keeps Latin-1) are
    // made UTF-8 first; then each reference is decoded once, in one pass
    // ("&amp;lt;" shows as "&lt;"), to any character it names.
    return decode_references_utf8(as_utf8(raw));
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie within the text, so "%4" at the end stays as it is. Decoded
        // characters aren't looked at again: "%2541" gives "%41", and "%2B" stays a plus even
        // where '+' means a space.
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            decoded += plus_as_space && c == '+' ? ' ' : c;
        }
    }
    return decoded;
}

StringList split_text(std::string_view text, char separator) {
    StringList pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        // With no separator left, the end of the text closes the last piece. Two separators in a
        // row give an empty range, which is skipped: "a,,b" yields "a" and "b".
        const std::size_t end = std::min(text.find(separator, at), text.size());
        if (end > at) pieces.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

bool is_web_address(std::string_view path) {
    return path.compare(0, 7, "http://") == 0 || path.compare(0, 8, "https://") == 0;
}

// Text that already holds references is escaped again, "&amp;" becoming "&amp;amp;", so it should
// be applied once, to decoded text.
std::string html_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string url_encode_path(std::string_view text) {
    std::string encoded;
    std::size_t at = 0;
    // The bound includes the text's size, where an empty last segment is a valid substring: "a/"
    // keeps its slash and ends cleanly.
    while (at <= text.size()) {
        const std::size_t slash = std::min(text.find('/', at), text.size());
        encoded += url_encode(text.substr(at, slash - at));
        if (slash < text.size()) encoded += '/';
        at = slash + 1;
    }
    return encoded;
}

std::string url_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // A plain char may be negative, and the shift below would then index outside the digit
        // table.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            // A space becomes %20 rather than '+', so the result decodes the same way in a path
            // and in a query string.
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace fyndo
