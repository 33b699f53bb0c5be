#pragma once
// Texts in the form that exec and spawn take them: a pointer to each text's
// bytes, then a null entry. The texts must outlive the vector.
#include <string>
#include <vector>

namespace platform {

inline std::vector<char*> argumentVector(std::vector<std::string>& texts) {
    std::vector<char*> vector;
    vector.reserve(texts.size() + 1);
    for (auto& text : texts) vector.push_back(text.data());
    vector.push_back(nullptr);
    return vector;
}

}  // namespace platform
