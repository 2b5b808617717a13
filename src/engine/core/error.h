// The engine's error record: one slot, the first error posted stays until it
// is taken. Every engine function that fails posts here and returns null or
// false.
#pragma once

#include <cstdint>

struct ErrorRecord {
    std::uint32_t pluginId;  // module or plug-in id; 0 for codes with bit 31 set
    std::uint32_t code;
};

// Module id of the engine core's own errors.
constexpr std::uint32_t engineCoreModuleId = 1;

// The slot reads {0, errorNone} when empty.
constexpr std::uint32_t errorNone = 0x80000000u;

constexpr std::uint32_t errorEndOfData = 5;          // read or skip past the end
constexpr std::uint32_t errorArenaFull = 12;         // the resource arena cannot make room
constexpr std::uint32_t errorBadAccess = 13;         // bad stream access mode
constexpr std::uint32_t errorBadStreamType = 14;
constexpr std::uint32_t errorNoAnswer = 24;          // a device request nobody answers
constexpr std::uint32_t errorWrongState = 0x80000001u;
constexpr std::uint32_t errorFileOpen = 0x80000002u;
constexpr std::uint32_t errorBadValue = 0x80000003u;  // a combine mode or projection type out of range
constexpr std::uint32_t errorBadVersion = 0x80000004u;
constexpr std::uint32_t errorBadImageFormat = 0x80000008u;  // a depth or format the operation cannot take
constexpr std::uint32_t errorBadImageDepth = 0x80000009u;   // an unsupported depth, pairing or file variant
constexpr std::uint32_t errorSizeMismatch = 0x8000000Au;
constexpr std::uint32_t errorOutOfMemory = 0x80000013u;
constexpr std::uint32_t errorNullArgument = 0x80000016u;
constexpr std::uint32_t errorPluginRegistered = 0x80000017u;
constexpr std::uint32_t errorReadFailed = 0x8000001Au;
constexpr std::uint32_t errorWriteFailed = 0x8000001Cu;
constexpr std::uint32_t errorNameTooLong = 0x8000001Eu;   // a name longer than its field

// Stores the record unless an error is already pending; returns the record.
const ErrorRecord* errorPost(const ErrorRecord* record);
void errorPostCode(std::uint32_t pluginId, std::uint32_t code);

// Copies the slot out and empties it.
void errorTake(ErrorRecord* out);

// The code unchanged; the message is not kept.
std::uint32_t errorMakeCode(std::uint32_t code, const char* format = nullptr, ...);

// Module 0x40F: the slot lives in the instance while the engine is started.
struct ErrorModuleData {
    ErrorRecord slot;
};
void* errorModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* errorModuleClose(void* instance, std::int32_t offset, std::int32_t size);
