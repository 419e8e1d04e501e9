// The module's exported entry points, as the host calls them. Every one is __stdcall on
// Windows and exported under its plain name at the ordinal of speex.def; natively they are plain
// C functions of the shared object. The host driver takes their types from here (decltype), so the
// signatures live in one place. A call that takes a session answers 0, or does nothing, for any
// handle but an open session of its own side (session_block.h).
#pragma once

#include "platform/platform.h"

struct HostQueryRecord;

extern "C" {

// Describes the module to the host: fills the record, returns 1154 (0 for no record).
SPEEXFLT_EXPORT DWORD WINAPI QueryZuzoFilter(HostQueryRecord* record);
// 1 when the file begins with an Ogg Speex stream (one 200-byte read), else 0.
SPEEXFLT_EXPORT DWORD WINAPI FilterUnderstandsFormat(LPCSTR path);
// Writes 0 or a suggested value into each field given; returns the bits value passed in (0
// when that field is null).
SPEEXFLT_EXPORT DWORD WINAPI GetSuggestedSampleType(LONG* sampleRate, WORD* bitsPerSample,
                                                    WORD* channels);

// Saving.
SPEEXFLT_EXPORT HGLOBAL WINAPI OpenFilterOutput(LPCSTR path, LONG sampleRate, DWORD bitsPerSample,
                                                DWORD channels, LONG dataBytes, LONG* chunkSize,
                                                DWORD options);
SPEEXFLT_EXPORT DWORD WINAPI WriteFilterOutput(HGLOBAL session, const BYTE* samples, LONG bytes);
SPEEXFLT_EXPORT void WINAPI CloseFilterOutput(HGLOBAL session);

// Opening.
SPEEXFLT_EXPORT HGLOBAL WINAPI OpenFilterInput(LPCSTR path, LONG* sampleRate, WORD* bitsPerSample,
                                               WORD* channels, LONG ignored, LONG* chunkSize);
SPEEXFLT_EXPORT DWORD WINAPI ReadFilterInput(HGLOBAL session, BYTE* buffer, LONG bytes);
SPEEXFLT_EXPORT void WINAPI CloseFilterInput(HGLOBAL session);
SPEEXFLT_EXPORT DWORD WINAPI FilterGetFileSize(HGLOBAL session);
SPEEXFLT_EXPORT DWORD WINAPI FilterOptions(HGLOBAL session);
SPEEXFLT_EXPORT DWORD WINAPI FilterOptionsString(HGLOBAL session, char* text);

// Settings dialog (Windows only).
SPEEXFLT_EXPORT DWORD WINAPI FilterGetOptions(HWND parent, HINSTANCE module, LONG unused1,
                                              LONG unused2, LONG unused3, DWORD options);
SPEEXFLT_EXPORT INT_PTR CALLBACK DIALOGMsgProc(HWND dialog, UINT message, WPARAM wParam,
                                               LPARAM lParam);

}  // extern "C"
