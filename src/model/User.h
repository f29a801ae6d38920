#pragma once
// The signed-in account and the local record of every account that has signed in here.

#include "model/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>

class TSetting;

class TUser {
public:
    TUser();
    ~TUser();

    std::unique_ptr<TSetting> Settings;
    TDateTime LastSyncTime = 0;
    int32_t UniqueId = 0;
    std::string Email;
    std::string MasterPassword;
    std::string EncryptionKey;
    int32_t Level = 0;
    TDateTime CreationDate = 0;
    TDateTime ExpiryDate = 0;
    int32_t Status = 0;
};
