#pragma once
// Names for the cases of a parameterised suite: the case's index and its readable text,
// letters and digits only, so that a name is the same in every listing and `ctest -R`
// can pick it.

#include <cctype>
#include <string>

namespace testnames {

inline std::string caseName(std::size_t index, const std::string &text)
{
    std::string name = "Case" + std::to_string(index);
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += c;
    }
    if (!word.empty())
        name += "_" + word.substr(0, 40);
    return name;
}

} // namespace testnames
