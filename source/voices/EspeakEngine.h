#pragma once
// The eSpeak NG side that exists before the engine itself: where the
// library's data folder is. The library is started once per process; the
// last path handed over before that start is the one it gets.

#include <string>

namespace qo {

class EspeakEngine {
public:
    /// Stores the data folder for the library's one-time start, unless the
    /// library has started already. The folder's existence is not checked.
    static void setDataPath(const std::string& path);

    /// The stored data folder (empty when none was given).
    static std::string dataPath();
};

} // namespace qo
