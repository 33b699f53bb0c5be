/*
 * Maps a menu item's one-character key equivalent to the key names of a dbusmenu shortcut, always
 * putting "Control" first. Letters and digits name themselves, and a fixed table names the other
 * printable ASCII characters.
 */
#include "shortcut_keys.h"

#include <map>

namespace platform::detail {
namespace {

// The names that key symbols give the printable ASCII characters other than
// letters and digits, which are their own names.
const std::map<char16_t, const char*>& punctuationNames() {
    // Built once, on first use, and shared by every later call. A character missing from the table
    // has no name, so the caller gets no shortcut.
    static const std::map<char16_t, const char*> names = {
        {u' ', "space"},      {u'!', "exclam"},       {u'"', "quotedbl"},    {u'#', "numbersign"},
        {u'$', "dollar"},     {u'%', "percent"},      {u'&', "ampersand"},   {u'\'', "apostrophe"},
        {u'(', "parenleft"},  {u')', "parenright"},   {u'*', "asterisk"},    {u'+', "plus"},
        {u',', "comma"},      {u'-', "minus"},        {u'.', "period"},      {u'/', "slash"},
        {u':', "colon"},      {u';', "semicolon"},    {u'<', "less"},        {u'=', "equal"},
        {u'>', "greater"},    {u'?', "question"},     {u'@', "at"},          {u'[', "bracketleft"},
        {u'\\', "backslash"}, {u']', "bracketright"}, {u'^', "asciicircum"}, {u'_', "underscore"},
        {u'`', "grave"},      {u'{', "braceleft"},    {u'|', "bar"},         {u'}', "braceright"},
        {u'~', "asciitilde"},
    };
    return names;
}

}  // namespace

std::vector<std::string> shortcutKeys(const String& keyEquivalent) {
    // An empty key equivalent or one of two or more code units gives no shortcut at all.
    if (keyEquivalent.size() != 1) return {};
    const char16_t key = keyEquivalent.front();
    // An upper-case letter is sent as its lower-case name plus Shift. For example, 'K' gives
    // {"Control", "Shift", "k"}.
    if (key >= u'A' && key <= u'Z') {
        return {"Control", "Shift", std::string(1, static_cast<char>(key - u'A' + 'a'))};
    }
    // For example, '7' gives {"Control", "7"}.
    if ((key >= u'a' && key <= u'z') || (key >= u'0' && key <= u'9')) {
        return {"Control", std::string(1, static_cast<char>(key))};
    }
    // A character outside the table, such as a control character or one above ASCII, falls through
    // to the empty result. For example, '+' gives {"Control", "plus"}.
    const auto named = punctuationNames().find(key);
    if (named == punctuationNames().end()) return {};
    return {"Control", named->second};
}

}  // namespace platform::detail
