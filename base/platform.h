// The window's Direct3D objects. Declared here, below both window/ and gl/, and without
// <d3d11.h>, so that window_t and the portable render code can hold them; only gl/d3d11/
// dereferences these pointers.
// Each non-null field owns one reference; releasing it sets the field to null.
#pragma once

struct ID3D11Device1;
struct ID3D11DeviceContext1;
struct IDXGISwapChain1;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11SamplerState;

struct gl_platform_t {
    ID3D11Device1* device;
    ID3D11DeviceContext1* context;
    IDXGISwapChain1* swap_chain;
    ID3D11RenderTargetView* render_target_view;
    ID3D11DepthStencilView* depth_stencil_view;
    ID3D11SamplerState* sampler_point;
    ID3D11SamplerState* sampler_linear;
    ID3D11SamplerState* sampler_anisotropic_4;
    ID3D11SamplerState* sampler_anisotropic_8;
    ID3D11SamplerState* sampler_anisotropic_16;
};
