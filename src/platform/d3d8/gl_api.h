// The OpenGL entry points the OpenGL device calls, loaded through
// SDL_GL_GetProcAddress once a context exists. Only the device's own sources
// include this.
#pragma once

#include <GL/glcorearb.h>

// The one list from which both the members of GlApi and the loading code in glApiLoad are
// generated, so a new entry point needs only a new row. A row gives the pointer type and the name
// without its gl prefix: X(PFNGLCLEARPROC, Clear) becomes the member gl.Clear, loaded from
// "glClear". The loader casts the address to the type given without any check, so the two must
// belong together. Every row is required: one absent function makes glApiLoad fail, and the order
// decides which missing name is reported. Each row but the last ends in a backslash.
#define ZEPT_GL_FUNCTIONS(X)                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                           \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                         \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                       \
    X(PFNGLGETERRORPROC, GetError)                                             \
    X(PFNGLENABLEPROC, Enable)                                                 \
    X(PFNGLDISABLEPROC, Disable)                                               \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                       \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                               \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                       \
    X(PFNGLVIEWPORTPROC, Viewport)                                             \
    X(PFNGLSCISSORPROC, Scissor)                                               \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                         \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                         \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                         \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                     \
    X(PFNGLCLEARPROC, Clear)                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                           \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                           \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                           \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                       \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                       \
    X(PFNGLSTENCILOPPROC, StencilOp)                                           \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                           \
    X(PFNGLCULLFACEPROC, CullFace)                                             \
    X(PFNGLFRONTFACEPROC, FrontFace)                                           \
    X(PFNGLFINISHPROC, Finish)                                                 \
    X(PFNGLGENQUERIESPROC, GenQueries)                                         \
    X(PFNGLBEGINQUERYPROC, BeginQuery)                                         \
    X(PFNGLENDQUERYPROC, EndQuery)                                             \
    X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)                       \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                         \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                 \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                 \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                             \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                           \
    X(PFNGLTEXTURESUBIMAGE3DPROC, TextureSubImage3D)                           \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D)       \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, CompressedTextureSubImage3D)       \
    X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage)                         \
    X(PFNGLCLEARTEXIMAGEPROC, ClearTexImage)                                   \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                           \
    X(PFNGLTEXTUREPARAMETERIVPROC, TextureParameteriv)                         \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                               \
    X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData)                             \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                 \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                 \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                           \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                         \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                       \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers)                       \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                       \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, NamedRenderbufferStorage)             \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                         \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)               \
    X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, NamedFramebufferTextureLayer)     \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer)     \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus)       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                               \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                     \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                   \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                   \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                               \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                         \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                         \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                         \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)               \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                       \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                 \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                         \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                 \
    X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex)       \
    X(PFNGLCREATESHADERPROC, CreateShader)                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                     \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                     \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                   \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                       \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                   \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                     \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                       \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                     \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                           \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                         \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                           \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                           \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                           \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                           \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                         \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                         \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// Holds one pointer per row of the list, each null until glApiLoad has filled it, so a call
// through gl before that is a call through a null pointer. It is a plain value that can be copied,
// which lets the loader build a complete table aside and assign it in one step. The Create and
// Named functions are direct state access from OpenGL 4.5: they work on an object by its name,
// without binding it first and so without disturbing the bindings in force.
struct GlApi {
// Turns a row into a member with a null default: (PFNGLCLEARPROC, Clear) gives "PFNGLCLEARPROC
// Clear = nullptr;". The member name is also what the loader puts after "gl" to form the string it
// looks up, so it must match the spelling of the OpenGL function exactly, capitals included. The
// macro is undefined right after its use, so that it does not leak into the sources that include
// this header.
#define ZEPT_GL_MEMBER(type, name) type name = nullptr;
    // Expands the whole list here, one member per row and in the order of the rows. Nothing is
    // written by hand beside it, so the struct and the loader cannot drift apart.
    ZEPT_GL_FUNCTIONS(ZEPT_GL_MEMBER)
#undef ZEPT_GL_MEMBER
};

// The loaded entry points; valid once glApiLoad has succeeded.
extern GlApi gl;

// Loads every entry point through the current context. False (with the
// missing name in *missing) when one is absent.
bool glApiLoad(const char** missing);
// Whether the current context offers an extension. It goes through gl, so glApiLoad must have
// succeeded and a context must be current. The name is compared whole and case-sensitively, with
// its GL_ prefix, as in "GL_EXT_texture_compression_s3tc"; a part of a name does not match, and
// null is not allowed. Each call asks the driver for the names one by one until it finds a match,
// so keep the answer rather than asking again for every draw, as glInfo does with its s3tc field.
bool glApiHasExtension(const char* name);
