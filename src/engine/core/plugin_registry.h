// Plug-in registries: one per engine object class. A plug-in registers a data
// block with a class before the engine is opened; every object of the class
// is then allocated large enough for all blocks. The registry runs the
// plug-ins' constructors, destructors and copy callbacks, and carries each
// plug-in's part of an object through one extension chunk per object.
#pragma once

#include <cstdint>

struct Stream;

using PluginConstructor = void* (*)(void* object, std::int32_t offset, std::int32_t size);  // null refuses
using PluginDestructor = void* (*)(void* object, std::int32_t offset, std::int32_t size);
using PluginCopy = void* (*)(void* destination, const void* source, std::int32_t offset, std::int32_t size);
using PluginStreamRead = Stream* (*)(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                                     std::int32_t size);
using PluginStreamWrite = Stream* (*)(Stream* stream, std::int32_t length, const void* object,
                                      std::int32_t offset, std::int32_t size);
// The payload length; 0 or less writes nothing for this object.
using PluginStreamSize = std::int32_t (*)(const void* object, std::int32_t offset, std::int32_t size);
// Runs after every extension read; null fails the read.
using PluginAlways = void* (*)(void* object, std::int32_t offset, std::int32_t size);
// Greater than 0 on success.
using PluginRights = std::int32_t (*)(void* object, std::int32_t offset, std::int32_t size, std::uint32_t extra);

struct PluginRegistry;

struct PluginEntry {
    std::int32_t offset;  // from the start of the object
    std::int32_t size;    // as registered
    std::uint32_t pluginId;  // also the type of its extension chunk
    PluginStreamRead streamRead;
    PluginStreamWrite streamWrite;
    PluginStreamSize streamSize;
    PluginAlways always;
    PluginRights rights;
    PluginConstructor constructor;
    PluginDestructor destructor;
    PluginCopy copy;
    std::uint32_t spare;
    PluginEntry* next;
    PluginEntry* prev;
    PluginRegistry* registry;
};

struct PluginRegistry {
    std::int32_t size;      // base size plus every registered block, aligned
    std::int32_t baseSize;  // the class's own fields
    std::int32_t maxSize;   // 0: no limit
    PluginEntry* first;
    PluginEntry* last;
};

// Blocks are laid out on 8-byte boundaries so that records holding pointers
// keep their natural alignment.
constexpr std::int32_t pluginDataAlignment = 8;

bool pluginRegistryOpen();
void pluginRegistryClose();

// The data offset, or a negative value.
std::int32_t pluginRegistryAddPlugin(PluginRegistry* registry, std::int32_t size, std::uint32_t pluginId,
                                     PluginConstructor constructor, PluginDestructor destructor, PluginCopy copy);
std::int32_t pluginRegistryGetPluginOffset(const PluginRegistry* registry, std::uint32_t pluginId);

// Null when a constructor refused; the ones before it are undone.
void* pluginRegistryConstructObject(PluginRegistry* registry, void* object);
PluginRegistry* pluginRegistryDestructObject(PluginRegistry* registry, void* object);
PluginRegistry* pluginRegistryCopyObject(PluginRegistry* registry, void* destination, const void* source);

// Each -1 when the id is not registered, else the data offset.
std::int32_t pluginRegistryAddStreamCallbacks(PluginRegistry* registry, std::uint32_t pluginId, PluginStreamRead read,
                                              PluginStreamWrite write, PluginStreamSize size);
std::int32_t pluginRegistrySetAlwaysCallback(PluginRegistry* registry, std::uint32_t pluginId,
                                             PluginAlways callback);
std::int32_t pluginRegistrySetRightsCallback(PluginRegistry* registry, std::uint32_t pluginId,
                                             PluginRights callback);

// The extension chunk (type 3) of an object.
PluginRegistry* pluginRegistryReadExtensions(PluginRegistry* registry, Stream* stream, void* object);
PluginRegistry* pluginRegistryWriteExtensions(PluginRegistry* registry, Stream* stream, const void* object);
std::int32_t pluginRegistryGetExtensionsSize(PluginRegistry* registry, const void* object);
PluginRegistry* pluginRegistrySkipExtensions(PluginRegistry* registry, Stream* stream);

// The registry when the plug-in's rights callback returns more than 0.
PluginRegistry* pluginRegistryInvokeRights(PluginRegistry* registry, std::uint32_t pluginId, void* object,
                                           std::uint32_t extra);
