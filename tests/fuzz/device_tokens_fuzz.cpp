// The device tokens file on any bytes: every entry read has a token of 32
// bytes and fields that hold no tab or line break, and what it reads writes
// back as a file that reads the same, with nothing left out.
#include <cstdint>
#include <cstdlib>

#include "online/lobby/device_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t damaged = 0;
    const std::vector<DeviceTokenEntry> entries =
        DeviceTokens_Parse(reinterpret_cast<const char*>(data), size, &damaged);
    for (const DeviceTokenEntry& entry : entries)
        if (entry.token.size() != deviceTokenSize || entry.backEnd.empty() || entry.userName.empty() ||
            entry.backEnd.find_first_of("\t\r\n") != std::string::npos ||
            entry.userName.find_first_of("\t\r\n") != std::string::npos)
            std::abort();
    const std::string text = DeviceTokens_Format(entries);
    std::size_t again = 0;
    const std::vector<DeviceTokenEntry> back = DeviceTokens_Parse(text.data(), text.size(), &again);
    if (again != 0 || back.size() != entries.size())
        std::abort();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].backEnd != entries[i].backEnd || back[i].userName != entries[i].userName ||
            back[i].token != entries[i].token)
            std::abort();
    return 0;
}
