// A frame plug-in for the frame tests: counts live frames, logs constructions,
// can refuse the n-th construction, checks the clone mapping in its copy
// callback, and carries one word through the frame's extension chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/stream.h"

constexpr std::uint32_t testFramePluginId = 0x7F01;
constexpr std::uint32_t testFramePluginTag = 0xF5A3E001u;

struct TestFramePluginData {
    std::uint32_t tag;
    std::uint32_t value;
};

struct TestFramePluginState {
    std::int32_t offset = -1;
    int live = 0;
    int constructions = 0;
    int refuseConstruction = -1;  // the construction (counted from 0) that refuses
    bool refuseRead = false;
    bool copySawMapping = true;
    std::vector<const TransformFrame*> constructed;  // in order
};

inline TestFramePluginState testFramePlugin;

inline TestFramePluginData* testFrameData(TransformFrame* frame)
{
    return reinterpret_cast<TestFramePluginData*>(reinterpret_cast<char*>(frame) + testFramePlugin.offset);
}

inline void* testFrameConstruct(void* object, std::int32_t offset, std::int32_t)
{
    if (testFramePlugin.constructions++ == testFramePlugin.refuseConstruction)
        return nullptr;
    auto* data = reinterpret_cast<TestFramePluginData*>(static_cast<char*>(object) + offset);
    data->tag = testFramePluginTag;
    data->value = 0;
    ++testFramePlugin.live;
    testFramePlugin.constructed.push_back(static_cast<TransformFrame*>(object));
    return object;
}

inline void* testFrameDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* data = reinterpret_cast<TestFramePluginData*>(static_cast<char*>(object) + offset);
    if (data->tag == testFramePluginTag)
        --testFramePlugin.live;
    data->tag = 0;
    return object;
}

inline void* testFrameCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    // While a hierarchy is cloned each source frame's root leads to its copy.
    if (static_cast<const TransformFrame*>(source)->root != destination)
        testFramePlugin.copySawMapping = false;
    reinterpret_cast<TestFramePluginData*>(static_cast<char*>(destination) + offset)->value =
        reinterpret_cast<const TestFramePluginData*>(static_cast<const char*>(source) + offset)->value;
    return destination;
}

inline Stream* testFrameRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    if (testFramePlugin.refuseRead || length < 4)
        return nullptr;
    return streamReadWords(stream, &reinterpret_cast<TestFramePluginData*>(static_cast<char*>(object) + offset)->value,
                           4);
}

inline bool attachTestFramePlugin()
{
    testFramePlugin = TestFramePluginState{};
    testFramePlugin.offset = framePluginRegister(sizeof(TestFramePluginData), testFramePluginId, testFrameConstruct,
                                                 testFrameDestruct, testFrameCopy);
    return testFramePlugin.offset >= 0 &&
           framePluginRegisterStream(testFramePluginId, testFrameRead, nullptr, nullptr) >= 0;
}
