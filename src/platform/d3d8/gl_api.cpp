/*
 * Fetches the table of OpenGL entry points once through SDL and searches the extension list of the
 * current context, so both functions need a current context and the search also needs a loaded
 * table.
 */
#include "platform/d3d8/gl_api.h"

#include <SDL.h>

#include <cstring>

GlApi gl;

bool glApiLoad(const char** missing)
{
    static bool loaded = false;
    if (loaded)
        return true;
    // The table is filled locally and copied to gl only when complete, so a missing entry point
    // leaves gl as it was and a later call tries again.
    GlApi api;
#define ZEPT_GL_LOAD(type, name)                                                     \
    api.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));           \
    if (!api.name) {                                                                 \
        if (missing)                                                                 \
            *missing = "gl" #name;                                                   \
        return false;                                                                \
    }
    ZEPT_GL_FUNCTIONS(ZEPT_GL_LOAD)
#undef ZEPT_GL_LOAD
    gl = api;
    loaded = true;
    return true;
}

bool glApiHasExtension(const char* name)
{
    // Stays 0 if the query fails, so the loop is skipped and the answer is false.
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0)
            return true;
    }
    return false;
}
