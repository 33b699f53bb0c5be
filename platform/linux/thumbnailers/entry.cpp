/*
 * Reads the "Thumbnailer Entry" group of a key-file text into an Entry, using GLib's key-file
 * parser. The Exec value is split into words by GLib's shell-quoting rules. commandLine later
 * substitutes the field codes inside each word separately, so a substituted value stays within its
 * word.
 */
#include "thumbnailers/entry.h"

#include <glib.h>

#include <memory>

namespace platform::thumbnailers {
namespace {

constexpr char kGroup[] = "Thumbnailer Entry";

// Lets unique_ptr free the GKeyFile on every return path.
struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// Takes ownership of a GLib string and frees it. A missing value (null) becomes the empty string.
std::string takeString(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

}  // namespace

std::optional<Entry> parseEntry(std::string_view text) {
    const std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
    // Text that is not a key file, or that lacks the group, yields no entry.
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE,
                                   nullptr) ||
        !g_key_file_has_group(file.get(), kGroup)) {
        return std::nullopt;
    }
    Entry entry;
    // A missing TryExec key gives an empty string, which the Entry treats as none.
    entry.tryExec = takeString(g_key_file_get_string(file.get(), kGroup, "TryExec", nullptr));
    const std::string exec =
        takeString(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
    gchar** words = nullptr;
    // A missing or empty Exec, or one whose quoting does not parse, yields no entry.
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), nullptr, &words, nullptr)) {
        return std::nullopt;
    }
    // The words are copied into the Entry before the GLib array is freed.
    for (gchar** word = words; *word; ++word) entry.exec.emplace_back(*word);
    g_strfreev(words);
    gsize count = 0;
    // A missing MimeType key leaves count at 0, so the loop below does nothing.
    gchar** types = g_key_file_get_string_list(file.get(), kGroup, "MimeType", &count, nullptr);
    for (gsize i = 0; i < count; ++i) {
        // Empty items in the list are skipped.
        if (*types[i]) entry.mimeTypes.emplace_back(types[i]);
    }
    g_strfreev(types);
    return entry;
}

// Builds the arguments one for one with exec. Each '%' starts a field code, and the code's value
// is appended to the same word. For example, "--size=%s" with size "256" becomes "--size=256", and
// "%%i" becomes "%i".
std::vector<std::string> commandLine(const std::vector<std::string>& exec, const Fields& fields) {
    std::vector<std::string> words;
    words.reserve(exec.size());
    for (const std::string& word : exec) {
        std::string filled;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%') {
                filled += word[i];
                continue;
            }
            // A '%' at the end of a word is dropped.
            if (++i == word.size()) break;
            switch (word[i]) {
                case 'u': filled += fields.uri; break;
                case 'i': filled += fields.path; break;
                case 'o': filled += fields.output; break;
                case 's': filled += fields.size; break;
                case '%': filled += '%'; break;
                // An unknown code drops both the '%' and its letter.
                default: break;
            }
        }
        words.push_back(std::move(filled));
    }
    return words;
}

}  // namespace platform::thumbnailers
