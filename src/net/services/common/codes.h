// Result codes of the back-end services (facility 3 and the connection codes
// of facility 5) and the common ones the clients and the server use.
#pragma once

#include <cstdint>

namespace net::BackEndCode {

constexpr std::uint32_t kSuccess = 0x00010001;
constexpr std::uint32_t kUnknownOutcome = 0x80010001;
constexpr std::uint32_t kUnknownMethod = 0x80010002;
constexpr std::uint32_t kAccessDenied = 0x80010006;
constexpr std::uint32_t kInvalidParameters = 0x8001000A;
constexpr std::uint32_t kWaitTimeout = 0x8001000B;
constexpr std::uint32_t kCallNotStarted = 0x8001000D;

constexpr std::uint32_t kAlreadyAuthenticated = 0x80030001;
constexpr std::uint32_t kNotAuthenticated = 0x80030002;
constexpr std::uint32_t kInvalidUsername = 0x80030064;
constexpr std::uint32_t kInvalidPassword = 0x80030065;
constexpr std::uint32_t kUsernameAlreadyExists = 0x80030066;
constexpr std::uint32_t kAccountDisabled = 0x80030067;
constexpr std::uint32_t kAccountExpired = 0x80030068;
constexpr std::uint32_t kConcurrentLoginDenied = 0x80030069;
constexpr std::uint32_t kEncryptionFailure = 0x8003006A;
constexpr std::uint32_t kInvalidPID = 0x8003006B;
constexpr std::uint32_t kTooManyUsers = 0x8003006C;

constexpr std::uint32_t kConnectFailed = 0x80050001;
constexpr std::uint32_t kConnectionFailed = 0x80050002;
constexpr std::uint32_t kNoUsableURL = 0x80050003;
constexpr std::uint32_t kTimedOut = 0x80050008;
constexpr std::uint32_t kKeyNotProven = 0x8005000A;
// The back end refused the connect for want of room: the places of the
// player's address are all taken by players logged in, or every place is.
constexpr std::uint32_t kRefusedAddressFull = 0x8005000B;
constexpr std::uint32_t kRefusedFull = 0x8005000C;

}  // namespace net::BackEndCode

namespace net {

// The service principals: the secure-connection service is 2; user
// principals start at kFirstUserPID (lower ids are never a player).
constexpr std::uint32_t kSecureServicePID = 2;
constexpr std::uint32_t kAlternateServicePID = 3;
constexpr std::uint32_t kFirstUserPID = 1000;

}  // namespace net
