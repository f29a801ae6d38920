#pragma once
// Migration hooks: bring stored data from a recorded version to the running one. This version
// has no migration steps, so both hooks succeed at once.

#include <string>

class TPatcher {
public:
    // The installation's shared data; fromVersion may be empty (nothing recorded yet).
    static bool PatchGlobal(const std::string& fromVersion);
    // The signed-in account's data.
    static bool PatchUser(const std::string& fromVersion);
};
