// The module's exported entry points, as the host calls them. Every one is __stdcall on
// Windows and exported under its plain name at the ordinal of speex.def; natively they are plain
// C functions of the shared object. The host driver takes their types from here (decltype), so the
// signatures live in one place. None lets an exception out: each one either runs its session's
// call under Guarded, which turns any exception into its failure result, or calls only what is
// declared noexcept, which its static_asserts check. A call that takes a session answers 0, or
// does nothing, for any handle but an open session of its own side (session_block.h).
#pragma once

#include "platform/platform.h"

struct HostQueryRecord;

extern "C" {

// Describes the module to the host: fills the record, returns 1154 (0 for no record).
SPEEXFLT_EXPORT DWORD WINAPI QueryZuzoFilter(HostQueryRecord* record) noexcept;
// 1 when the file begins with an Ogg Speex stream (one 200-byte read), else 0.
SPEEXFLT_EXPORT DWORD WINAPI FilterUnderstandsFormat(LPCSTR path) noexcept;
// Writes 0 or a suggested value into each field given; returns the bits value passed in (0
// when that field is null).
SPEEXFLT_EXPORT DWORD WINAPI GetSuggestedSampleType(LONG* sampleRate, WORD* bitsPerSample,
                                                    WORD* channels) noexcept;

// Saving.
SPEEXFLT_EXPORT HGLOBAL WINAPI OpenFilterOutput(LPCSTR path, LONG sampleRate, DWORD bitsPerSample,
                                                DWORD channels, LONG dataBytes, LONG* chunkSize,
                                                DWORD options) noexcept;
SPEEXFLT_EXPORT DWORD WINAPI WriteFilterOutput(HGLOBAL session, const BYTE* samples, LONG bytes) noexcept;
SPEEXFLT_EXPORT void WINAPI CloseFilterOutput(HGLOBAL session) noexcept;

// Opening.
SPEEXFLT_EXPORT HGLOBAL WINAPI OpenFilterInput(LPCSTR path, LONG* sampleRate, WORD* bitsPerSample,
                                               WORD* channels, LONG ignored, LONG* chunkSize) noexcept;
SPEEXFLT_EXPORT DWORD WINAPI ReadFilterInput(HGLOBAL session, BYTE* buffer, LONG bytes) noexcept;
SPEEXFLT_EXPORT void WINAPI CloseFilterInput(HGLOBAL session) noexcept;
SPEEXFLT_EXPORT DWORD WINAPI FilterGetFileSize(HGLOBAL session) noexcept;
SPEEXFLT_EXPORT DWORD WINAPI FilterOptions(HGLOBAL session) noexcept;
SPEEXFLT_EXPORT DWORD WINAPI FilterOptionsString(HGLOBAL session, char* text) noexcept;

// Settings dialog (Windows only).
SPEEXFLT_EXPORT DWORD WINAPI FilterGetOptions(HWND parent, HINSTANCE module, LONG unused1,
                                              LONG unused2, LONG unused3, DWORD options) noexcept;
SPEEXFLT_EXPORT INT_PTR CALLBACK DIALOGMsgProc(HWND dialog, UINT message, WPARAM wParam,
                                               LPARAM lParam) noexcept;

}  // extern "C"
