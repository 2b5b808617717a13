/*
 * Manages the single platform object: creation and deletion run under a mutex, while the atomic
 * pointer lets GetInstance read without one. The other statics forward to the clock, the machine
 * id and the random generator, and ProductInfo formats the version texts.
 */
#include "net/runtime/platform.h"

#include <atomic>

#include "net/runtime/clock.h"
#include "net/runtime/random.h"
#include "net/runtime/inet_address.h"

namespace net {

namespace {
std::atomic<Platform*> platformInstance{nullptr};
std::mutex platformLock;
std::mutex randomLock;
}  // namespace

Platform::Platform()
    : m_pFacility(new ErrorFacility(0, kFacility0Texts, kFacility0TextCount)), m_tTimeBase(Time::GetTime())
{
}

Platform::~Platform()
{
    delete m_pFacility;
}

Platform* Platform::CreateInstance()
{
    std::lock_guard<std::mutex> guard(platformLock);
    Platform* platform = platformInstance.load();
    if (!platform) {
        platform = new Platform;
        platformInstance.store(platform);
    }
    return platform;
}

Platform* Platform::GetInstance()
{
    return platformInstance.load();
}

void Platform::DeleteInstance()
{
    std::lock_guard<std::mutex> guard(platformLock);
    // The pointer is cleared before the reference is dropped, so GetInstance returns null until
    // CreateInstance makes a new object.
    if (Platform* platform = platformInstance.exchange(nullptr))
        platform->ReleaseRef();
}

void Platform::RegisterClockFunction(Time::ClockFunction function)
{
    Time::SetClockFunction(function);
}

std::uint32_t Platform::GetMachineUID()
{
    return GetMachineID();
}

std::uint32_t Platform::GetRandomNumber(std::uint32_t bound)
{
    // The generator itself has no lock; the jobs and the main thread share it.
    std::lock_guard<std::mutex> guard(randomLock);
    // The whole range is requested from the generator as 0, so a caller's bound of 0 has the same
    // effect as 0xFFFFFFFF.
    return RandomGenerator::GetInstance().Next(bound == 0xFFFFFFFFu ? 0 : bound);
}

String ProductInfo::GetVersionString()
{
    String text;
    text.Format("Version %d.%d", kMajor, kMinor);
    return text;
}

String ProductInfo::GetBuildString()
{
    String text;
    text.Format("%s (Build %d.%d)", GetVersionString().CStr(), kBuild, kRevision);
    return text;
}

String ProductInfo::GetFullString()
{
    String text;
    // Gives "Version 4.3 (Build 1371.1, Ansi, Release)". The temporary version string lives until
    // the call ends, which keeps CStr valid.
    text.Format("%s (Build %d.%d, %s, %s)", GetVersionString().CStr(), kBuild, kRevision, "Ansi", "Release");
    return text;
}

}  // namespace net
