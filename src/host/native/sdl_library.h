// SDL2 loaded on first use instead of at launch: the library and the forty-odd
// libraries it pulls in (X11, Wayland, PulseAudio, ...) cost several milliseconds
// of every start, and an offline render or a run without sound never calls it.
// Include this instead of <SDL.h>: each SDL function used here then goes through a
// pointer that the first call fills from the library.
#pragma once
#include <SDL.h>

// One list drives two expansions: the pointer members of the struct below and the symbol lookups
// in sdl_library.cpp. The redirecting defines at the end are written by hand, so a new function
// needs a row here and a define there. With the row alone, calls still refer to SDL's own symbol
// and bypass the pointer. The first use looks up the whole list, so one name the library lacks
// ends the program even if nothing calls that function.
#define TARNI_SDL_FUNCTIONS(X)    \
    X(SDL_CloseAudioDevice)       \
    X(SDL_ConvertPixels)          \
    X(SDL_CreateRenderer)         \
    X(SDL_CreateTexture)          \
    X(SDL_CreateWindow)           \
    X(SDL_Delay)                  \
    X(SDL_DestroyRenderer)        \
    X(SDL_DestroyTexture)         \
    X(SDL_DestroyWindow)          \
    X(SDL_FillRect)               \
    X(SDL_FillRects)              \
    X(SDL_GL_GetProcAddress)      \
    X(SDL_GetAudioDeviceName)     \
    X(SDL_GetCurrentVideoDriver)  \
    X(SDL_GetDesktopDisplayMode)  \
    X(SDL_GetDisplayMode)         \
    X(SDL_GetError)               \
    X(SDL_GetNumAudioDevices)     \
    X(SDL_GetNumDisplayModes)     \
    X(SDL_GetRendererInfo)        \
    X(SDL_GetRendererOutputSize)  \
    X(SDL_GetVersion)             \
    X(SDL_GetWindowDisplayIndex)  \
    X(SDL_GetWindowSurface)       \
    X(SDL_InitSubSystem)          \
    X(SDL_IntersectRect)          \
    X(SDL_LockSurface)            \
    X(SDL_MapRGB)                 \
    X(SDL_OpenAudioDevice)        \
    X(SDL_PauseAudioDevice)       \
    X(SDL_PollEvent)              \
    X(SDL_QuitSubSystem)          \
    X(SDL_RenderClear)            \
    X(SDL_RenderCopy)             \
    X(SDL_RenderFillRect)         \
    X(SDL_RenderFillRects)        \
    X(SDL_RenderPresent)          \
    X(SDL_SetHint)                \
    X(SDL_SetRenderDrawBlendMode) \
    X(SDL_SetRenderDrawColor)     \
    X(SDL_SetRenderTarget)        \
    X(SDL_SetWindowDisplayMode)   \
    X(SDL_SetWindowFullscreen)    \
    X(SDL_SetWindowMinimumSize)   \
    X(SDL_ShowCursor)             \
    X(SDL_ShowSimpleMessageBox)   \
    X(SDL_UnlockSurface)          \
    X(SDL_UpdateTexture)          \
    X(SDL_UpdateWindowSurface)    \
    X(SDL_free)                   \
    X(SDL_getenv)
#if SDL_VERSION_ATLEAST(2, 24, 0)
// Kept apart because older headers do not declare this function, and the pointer's type is taken
// from its declaration. The test looks at the headers, not at the library found at run time: a
// program built with 2.24 headers and started with an older SDL2 ends at the first SDL call, when
// this lookup fails.
#define TARNI_SDL_LATE_FUNCTIONS(X) X(SDL_GetDefaultAudioInfo)
#else
// Left empty so that both expansions simply produce nothing here. Code that calls the late
// function needs the same version test around the call.
#define TARNI_SDL_LATE_FUNCTIONS(X)
#endif

namespace vpc::sdl_library {

// The null defaults are never seen through get(): loading either fills every pointer or ends the
// program, so callers need no null check.
struct functions {
// The type comes from SDL's own declaration, so SDL_Delay gives a member p_SDL_Delay that takes
// and returns what SDL_Delay does. decltype does not evaluate its operand, so no link-time
// reference to SDL arises.
#define TARNI_SDL_POINTER(name) decltype(&::name) p_##name = nullptr;
    TARNI_SDL_FUNCTIONS(TARNI_SDL_POINTER)
    TARNI_SDL_LATE_FUNCTIONS(TARNI_SDL_POINTER)
#undef TARNI_SDL_POINTER
};

// The library's functions, loaded by the first call (thread-safe). A library that
// cannot be loaded ends the program with a message naming it.
const functions& get();

}  // namespace vpc::sdl_library

#ifndef TARNI_SDL_LIBRARY_ITSELF
// These stand after the struct because the list's names must still mean SDL's functions when
// decltype reads them. For the same reason sdl_library.cpp defines TARNI_SDL_LIBRARY_ITSELF before
// including this header. The macros take no arguments, so SDL_Delay(10) becomes a call through
// p_SDL_Delay with 10, and the bare name also works as a function pointer.
#define SDL_CloseAudioDevice (::vpc::sdl_library::get().p_SDL_CloseAudioDevice)
#define SDL_ConvertPixels (::vpc::sdl_library::get().p_SDL_ConvertPixels)
#define SDL_CreateRenderer (::vpc::sdl_library::get().p_SDL_CreateRenderer)
#define SDL_CreateTexture (::vpc::sdl_library::get().p_SDL_CreateTexture)
#define SDL_CreateWindow (::vpc::sdl_library::get().p_SDL_CreateWindow)
#define SDL_Delay (::vpc::sdl_library::get().p_SDL_Delay)
#define SDL_DestroyRenderer (::vpc::sdl_library::get().p_SDL_DestroyRenderer)
#define SDL_DestroyTexture (::vpc::sdl_library::get().p_SDL_DestroyTexture)
#define SDL_DestroyWindow (::vpc::sdl_library::get().p_SDL_DestroyWindow)
#define SDL_FillRect (::vpc::sdl_library::get().p_SDL_FillRect)
#define SDL_FillRects (::vpc::sdl_library::get().p_SDL_FillRects)
#define SDL_GL_GetProcAddress (::vpc::sdl_library::get().p_SDL_GL_GetProcAddress)
#define SDL_GetAudioDeviceName (::vpc::sdl_library::get().p_SDL_GetAudioDeviceName)
#define SDL_GetCurrentVideoDriver (::vpc::sdl_library::get().p_SDL_GetCurrentVideoDriver)
#define SDL_GetDesktopDisplayMode (::vpc::sdl_library::get().p_SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayMode (::vpc::sdl_library::get().p_SDL_GetDisplayMode)
#define SDL_GetError (::vpc::sdl_library::get().p_SDL_GetError)
#define SDL_GetNumAudioDevices (::vpc::sdl_library::get().p_SDL_GetNumAudioDevices)
#define SDL_GetNumDisplayModes (::vpc::sdl_library::get().p_SDL_GetNumDisplayModes)
#define SDL_GetRendererInfo (::vpc::sdl_library::get().p_SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize (::vpc::sdl_library::get().p_SDL_GetRendererOutputSize)
#define SDL_GetVersion (::vpc::sdl_library::get().p_SDL_GetVersion)
#define SDL_GetWindowDisplayIndex (::vpc::sdl_library::get().p_SDL_GetWindowDisplayIndex)
#define SDL_GetWindowSurface (::vpc::sdl_library::get().p_SDL_GetWindowSurface)
// Only the subsystem pair, this and SDL_QuitSubSystem, is redirected. SDL_Init and SDL_Quit have
// no row, so using them would need the library at link time.
#define SDL_InitSubSystem (::vpc::sdl_library::get().p_SDL_InitSubSystem)
#define SDL_IntersectRect (::vpc::sdl_library::get().p_SDL_IntersectRect)
#define SDL_LockSurface (::vpc::sdl_library::get().p_SDL_LockSurface)
#define SDL_MapRGB (::vpc::sdl_library::get().p_SDL_MapRGB)
#define SDL_OpenAudioDevice (::vpc::sdl_library::get().p_SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice (::vpc::sdl_library::get().p_SDL_PauseAudioDevice)
#define SDL_PollEvent (::vpc::sdl_library::get().p_SDL_PollEvent)
#define SDL_QuitSubSystem (::vpc::sdl_library::get().p_SDL_QuitSubSystem)
#define SDL_RenderClear (::vpc::sdl_library::get().p_SDL_RenderClear)
#define SDL_RenderCopy (::vpc::sdl_library::get().p_SDL_RenderCopy)
#define SDL_RenderFillRect (::vpc::sdl_library::get().p_SDL_RenderFillRect)
#define SDL_RenderFillRects (::vpc::sdl_library::get().p_SDL_RenderFillRects)
#define SDL_RenderPresent (::vpc::sdl_library::get().p_SDL_RenderPresent)
#define SDL_SetHint (::vpc::sdl_library::get().p_SDL_SetHint)
#define SDL_SetRenderDrawBlendMode (::vpc::sdl_library::get().p_SDL_SetRenderDrawBlendMode)
#define SDL_SetRenderDrawColor (::vpc::sdl_library::get().p_SDL_SetRenderDrawColor)
#define SDL_SetRenderTarget (::vpc::sdl_library::get().p_SDL_SetRenderTarget)
#define SDL_SetWindowDisplayMode (::vpc::sdl_library::get().p_SDL_SetWindowDisplayMode)
#define SDL_SetWindowFullscreen (::vpc::sdl_library::get().p_SDL_SetWindowFullscreen)
#define SDL_SetWindowMinimumSize (::vpc::sdl_library::get().p_SDL_SetWindowMinimumSize)
#define SDL_ShowCursor (::vpc::sdl_library::get().p_SDL_ShowCursor)
#define SDL_ShowSimpleMessageBox (::vpc::sdl_library::get().p_SDL_ShowSimpleMessageBox)
#define SDL_UnlockSurface (::vpc::sdl_library::get().p_SDL_UnlockSurface)
#define SDL_UpdateTexture (::vpc::sdl_library::get().p_SDL_UpdateTexture)
#define SDL_UpdateWindowSurface (::vpc::sdl_library::get().p_SDL_UpdateWindowSurface)
// Memory that SDL hands over for the caller to free, such as the device name from
// SDL_GetDefaultAudioInfo, goes back through this and not the C library's free, as SDL may use
// another allocator.
#define SDL_free (::vpc::sdl_library::get().p_SDL_free)
#define SDL_getenv (::vpc::sdl_library::get().p_SDL_getenv)
#if SDL_VERSION_ATLEAST(2, 24, 0)
// Under the same version test as its row in the list, since without that row the struct has no
// such member.
#define SDL_GetDefaultAudioInfo (::vpc::sdl_library::get().p_SDL_GetDefaultAudioInfo)
#endif
#endif
