#include "platform/four_char_code.h"

namespace platform {

std::string fourCharCodeText(FourCharCode code) {
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
            static_cast<char>(code >> 8), static_cast<char>(code)};
}

}  // namespace platform
