/*
 * Converts between UTF-8 bytes and the UTF-16 String. decodeOne reads one scalar value and is the
 * single decoder behind the strict fromUtf8 and behind decodeAll. decodeAll's two callers differ
 * only in what a bad byte becomes: U+FFFD, or a lone low surrogate holding the byte. toUtf8 goes
 * the other way, and isPathText tells whether a String is well-formed and free of NUL, which the
 * escaped form is not.
 */
#include "platform/string.h"

#include <cstdint>

#include "platform/path_text.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Returns nullopt on a
// malformed, overlong or surrogate sequence (i then moves past one byte).
std::optional<char32_t> decodeOne(std::string_view text, size_t& i) {
    // The caller must keep i below text.size(); text[i] is read unchecked.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the sequence length and the smallest value that length may
    // encode. For example, 0xE2 matches 1110xxxx: length 3, payload bits 0x02, minimum 0x800.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails here, before any continuation byte is read.
    if (i + length > text.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // Each continuation byte must be 10xxxxxx, and it adds six bits.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // This rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes
    // to 0, which is below the minimum of 0x80, so it fails.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    // Only a good sequence advances by its full length. Every failure advances by one byte, so
    // decoding resumes at the next byte.
    i += length;
    return value;
}

// Writes a scalar value as one code unit, or as a surrogate pair above the BMP. For example,
// U+1F600 minus 0x10000 is 0xF600, which gives 0xD800+0x3D = D83D and then 0xDC00+0x200 = DE00.
void appendUtf16(String& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Writes 1 to 4 bytes by the value's range. For example, U+00E9 gives 0xC0|3 = C3, then 0x80|0x29
// = A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// The first malformed byte makes the whole result nullopt. The reserve never falls short, since
// each input byte yields at most one code unit (four bytes give two units).
MaybeString fromUtf8(std::string_view utf8) {
    String out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = decodeOne(utf8, i);
        if (!c) return std::nullopt;
        appendUtf16(out, *c);
    }
    return out;
}

namespace {

// Decodes the text; each byte that is not part of a valid sequence becomes
// what `invalid` makes of it.
template <typename Invalid>
String decodeAll(std::string_view utf8, Invalid&& invalid) {
    String out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        // The start is kept because decodeOne has already moved i past the failing byte.
        const size_t at = i;
        if (const std::optional<char32_t> c = decodeOne(utf8, i)) {
            appendUtf16(out, *c);
        } else {
            out.push_back(invalid(static_cast<unsigned char>(utf8[at])));
        }
    }
    return out;
}

}  // namespace

String fromUtf8Lenient(std::string_view utf8) {
    // Each bad byte becomes one U+FFFD, so an invalid three-byte run gives three of them.
    return decodeAll(utf8, [](unsigned char) { return static_cast<char16_t>(kReplacement); });
}

String fromUtf8Escaped(std::string_view utf8) {
    // Only bytes 0x80 to 0xFF can be invalid: U+DC80 to U+DCFF, which no
    // valid text holds unpaired.
    return decodeAll(utf8, [](unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); });
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one is joined into one scalar value and both units
        // are consumed. For example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone or reversed surrogate becomes U+FFFD. An escaped byte from fromUtf8Escaped
            // also becomes U+FFFD here, not its original byte.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool isPathText(std::u16string_view text) noexcept {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A NUL or a low surrogate seen here has no high surrogate before it, so the text is
        // refused. This includes each byte that fromUtf8Escaped escaped.
        if (unit == u'\0' || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one, which is then skipped.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// Copies each char into one code unit with no decoding.
String ascii(std::string_view text) { return String(text.begin(), text.end()); }

}  // namespace platform
