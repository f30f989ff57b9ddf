#pragma once
// The C library's text for an error number, to follow a colon inside a
// message: its first letter lowered ("No such file or directory" becomes
// "cannot open x: no such file or directory").

#include <cctype>
#include <cstring>
#include <string>

namespace skelvane::util {

inline std::string errorText(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace skelvane::util
