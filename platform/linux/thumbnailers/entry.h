#pragma once
// A freedesktop.org thumbnailer entry (a ".thumbnailer" file): which program
// makes thumbnails of which MIME types, and its command line with the fields
// %u (the file's URI), %i (its path), %o (the output PNG), %s (the size) and
// %% (a percent sign).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::thumbnailers {

struct Entry {
    std::string tryExec;             // empty when the entry names none
    std::vector<std::string> exec;   // the Exec line's words, fields not filled in
    std::vector<std::string> mimeTypes;
};

// None when the text is not a thumbnailer entry with an Exec line that parses.
std::optional<Entry> parseEntry(std::string_view text);

struct Fields {
    std::string uri;
    std::string path;
    std::string output;
    std::string size;
};

// The entry's words with their fields filled in, word for word: a value never
// splits into several arguments nor reaches a shell. Other field codes are
// dropped, as the desktop entry rules ask.
std::vector<std::string> commandLine(const std::vector<std::string>& exec, const Fields& fields);

}  // namespace platform::thumbnailers
