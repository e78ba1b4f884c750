#pragma once
// The GL scalar types that the GPU layer's headers name, without the GL API itself:
// only the units that call GL include <epoxy/gl.h>. These are the very declarations
// epoxy makes, so a unit may include both.

typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLsizei;
typedef struct __GLsync* GLsync;
