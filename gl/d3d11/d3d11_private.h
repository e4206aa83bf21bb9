// Shared by the files of gl/d3d11/ only: the system headers and small helpers.
#pragma once
#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <d3dcompiler.h>

#include "gl/gl.h"
#include "window/window.h"

inline gl_platform_t* gl_platform(gl_t* gl) { return &gl->window->gl; }

// Releases one owned reference and nulls the field.
template <typename T>
inline void gl_release(T** object)
{
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}
