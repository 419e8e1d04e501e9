// The few Windows services the module uses: file handles, the calls that replace a saved file
// only once it is whole, and movable global memory.
// The Windows build takes them from <windows.h>; the native build gets a small stand-in
// (platform_posix.cpp) with the same names and the behaviour the module relies on, so that the
// rest of the code reads the same on both.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the header's macros
#endif
#include <windows.h>

// Entry points are exported by the module-definition file on Windows. The linker reads that file
// after link-time optimisation has run, so the optimiser must be told that the entry points are
// used from outside; it would otherwise make them local and leave the exports dangling.
#define SPEEXFLT_EXPORT __attribute__((externally_visible))

#else  // native stand-in

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define SPEEXFLT_EXPORT __attribute__((visibility("default")))

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HWND;
typedef void* HINSTANCE;
typedef const char* LPCSTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t INT_PTR;
typedef size_t SIZE_T;
typedef int64_t LONGLONG;
typedef union {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
} LARGE_INTEGER;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFF))
#define NO_ERROR 0u

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(0xFFFFFFFF))
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_TYPE_UNKNOWN 0u
#define FILE_TYPE_DISK 1u
#define FILE_TYPE_CHAR 2u
#define FILE_TYPE_PIPE 3u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u

#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_FILE_EXISTS 80u
#define ERROR_DISK_FULL 112u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_DDESHARE 0x2000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE 0x8000u

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileType(HANDLE file);
typedef struct {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;
typedef struct {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION;
// The stand-in fills in the volume (the device) and the file index (the inode) only.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
DWORD GetFileAttributesA(LPCSTR path);
// The name the handle's file is reached by, links followed. The stand-in gives the POSIX path,
// without Windows' "\\?\" prefix.
DWORD GetFinalPathNameByHandleA(HANDLE file, char* path, DWORD size, DWORD flags);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL DeleteFileA(LPCSTR path);
BOOL CloseHandle(HANDLE object);

// A file to be deleted when its last handle closes (DeleteFile true), or no longer (false): the
// disposition of a handle opened with DELETE access. The stand-in keeps such a file nameless
// while it is to be deleted (O_TMPFILE, where the file system has it), so that it goes with the
// process however the process ends, as Windows deletes it when the process's handles close;
// clearing the disposition gives the file its name again.
typedef enum { FileDispositionInfo = 4 } FILE_INFO_BY_HANDLE_CLASS;
typedef struct {
  BOOL DeleteFile;
} FILE_DISPOSITION_INFO;
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD bytes);
DWORD GetLastError();
void SetLastError(DWORD code);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);  // the bytes the block was allocated with; 0 for no block
UINT GlobalFlags(HGLOBAL block);  // low byte: the lock count; GMEM_INVALID_HANDLE for no block
// Native only: blocks allocated and not yet freed, so tests can prove a session frees its block.
SIZE_T GlobalLiveBlockCount();
// Native only: ReadFile calls made so far in the process, so tests can prove how files are read.
uint64_t ReadFileCallCount();

DWORD GetCurrentProcessId();

#endif
