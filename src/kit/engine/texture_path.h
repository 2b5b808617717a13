// The image search path that texture loads read, set from a file's folder.
#pragma once

#include <cstdint>

// The directory of `file` with the sub-folder, as the image search path; 1,
// or 0 for a null file or a failed allocation.
std::int32_t setTexturePath(const char* file, const char* subFolder);
