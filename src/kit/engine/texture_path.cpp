/*
 * Joins the folder part of a file path and an optional sub-folder in a scratch buffer, runs the
 * result through pathToBackslashes and hands it to imageSetPath.
 */
#include "kit/engine/texture_path.h"

#include <cstring>

#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "kit/loop/clocks.h"

std::int32_t setTexturePath(const char* file, const char* subFolder)
{
    if (!file)
        return 0;
    const char* slash = nullptr;
    for (const char* c = file; *c; ++c) {
        if (*c == '\\' || *c == '/')
            slash = c;
    }
    // Both lengths include a trailing separator: "a/b.png" with "t" gives 2 and 2, so five bytes
    // hold the joined folder and its terminator.
    const std::size_t directory = slash ? static_cast<std::size_t>(slash - file) + 1 : 0;
    const std::size_t folder = subFolder ? std::strlen(subFolder) + 1 : 0;
    char* path = static_cast<char*>(engineAlloc(directory + folder + 1, memoryHintScratch));
    if (!path)
        return 0;
    std::memcpy(path, file, directory);
    if (subFolder) {
        std::memcpy(path + directory, subFolder, folder - 1);
        path[directory + folder - 1] = '\\';
    }
    path[directory + folder] = '\0';
    char* converted = pathToBackslashes(path);
    engineFree(path);
    if (!converted)
        return 0;
    imageSetPath(converted);
    pathFree(converted);
    return 1;
}
