#pragma once
// The form body of a request to the server: the action, then one "path="
// field per selected path, each path percent-escaped as its UTF-8 bytes.
#include <string>
#include <string_view>
#include <vector>

namespace mistrane {

// Every byte escaped but the ASCII letters and digits and - _ . ! ~ * ' ( ) / ? : @ $ ,
std::string escapePath(std::string_view utf8Path);

// "path=" fields joined by "&", in selection order; empty for no paths.
std::string pathFields(const std::vector<std::string>& utf8Paths);

// "action=<action>&<fields>": with no paths the body ends in "&".
std::string requestBody(std::string_view action, std::string_view fields);

}  // namespace mistrane
