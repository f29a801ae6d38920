/*
 * Both hooks report success and leave stored data untouched.
 */
#include "model/Patcher.h"

bool TPatcher::PatchGlobal(const std::string& /*fromVersion*/) {
    return true;
}

bool TPatcher::PatchUser(const std::string& /*fromVersion*/) {
    return true;
}
