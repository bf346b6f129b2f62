#pragma once

#include <string>

namespace vlm::test {

// A path of the Linux side as a program under Wine sees it: the Linux root is drive Z:.
inline std::string SeenFromWine(std::string linuxPath) {
    for (char& c : linuxPath) {
        if (c == '/') c = '\\';
    }
    return "Z:" + linuxPath;
}

}  // namespace vlm::test
