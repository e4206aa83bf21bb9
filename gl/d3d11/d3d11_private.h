// Shared by the files of gl/d3d11/ only: the system headers and small helpers.
#pragma once
#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <d3dcompiler.h>

#include "base/errors.h"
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

// A shader compile failure's message: the fixed text of `failure`, then the compiler's text
// when all of it still fits in gl_shader_message_capacity bytes, then "\n" when that fits.
// Trailing zero bytes of the compiler's text are dropped. Returns the length.
const u64 gl_shader_message_capacity = 4096;
u64 gl_shader_compile_message(char* message, error_id failure, const char* text, u64 length);

// Notes a failed Map or Present in the render state (gl/d3d11/d3d11.h, gl_present): the device
// is lost when the result says so or the device reports a removed reason.
void gl_note_failure(gl_t* gl, HRESULT result);
// The part of gl_note_failure that notes a lost device; true when it was one. For failures
// that concern only their caller (a picture's read-back), not the frame.
bool gl_note_device_lost(gl_t* gl, HRESULT result);

// Read-back (read_back.cpp). Right after the frame buffer is made, while the storage of the
// sRGB view's values is still unknown: clears the back buffer to grey once and copies one pixel
// for the first capture to read (the frame that follows clears the buffer anyway).
void gl_read_back_probe(gl_t* gl, ID3D11Texture2D* back);
// Releases the capture and the probe (gl_shutdown).
void gl_read_back_release(gl_t* gl);
