#pragma once
// The accounts of the benchmarks' vaults: account n has the data key "data-key-of-account-n" and
// the address "usern@example.com".

#include "model/User.h"

#include <cstdint>
#include <memory>
#include <string>

inline std::string KeyOf(int32_t user) {
    return "data-key-of-account-" + std::to_string(user);
}

inline std::unique_ptr<TUser> MakeUser(int32_t id) {
    auto user = std::make_unique<TUser>();
    user->UniqueId = id;
    user->Email = "user" + std::to_string(id) + "@example.com";
    user->EncryptionKey = KeyOf(id);
    return user;
}
