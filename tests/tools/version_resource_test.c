/* Reads the version resource of the trelvox.dll beside this program, as
 * Windows does for the file's properties, and compares it with the
 * header's version. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "trelvox.h"

static int failures = 0;

/* Records a failure without stopping. Where later code depends on the condition, main tests it
   again itself. */
static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* The value of one field of the resource's English string table, or 0. */
static const wchar_t* field(void* info, const wchar_t* name) {
    wchar_t query[128];
    void* value = 0;
    UINT length = 0;
    /* The path names a language and code page, 0409 and 04B0, so a string table under another pair
       is not found. %ls means a wide string to both the standard and the Microsoft swprintf. */
    swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
    /* The pointer leads into info itself and is valid as long as that buffer is. */
    return VerQueryValueW(info, query, &value, &length) && length > 0 ? (const wchar_t*)value : 0;
}

int main(void) {
    wchar_t path[MAX_PATH];
    static unsigned char info[1 << 16];
    VS_FIXEDFILEINFO* fixed = 0;
    UINT length = 0;
    wchar_t version[32];
    const wchar_t* text;
    HMODULE library = LoadLibraryW(L"trelvox.dll");
    DWORD size;

    check(library != 0, "trelvox.dll loads");
    if (library == 0) return 1;
    /* Asks the loaded module for its path, so the resource read below comes from the very file
       that was loaded. */
    GetModuleFileNameW(library, path, MAX_PATH);
    size = GetFileVersionInfoSizeW(path, 0);
    check(size > 0 && size <= sizeof info, "trelvox.dll has a version resource");
    /* The size is tested again because check only counts, and a larger resource would not fit the
       buffer. */
    if (size == 0 || size > sizeof info || !GetFileVersionInfoW(path, 0, size, info)) return 1;

    check(VerQueryValueW(info, L"\\", (void**)&fixed, &length) && length >= sizeof *fixed,
          "the resource has its fixed part");
    if (fixed != 0) {
        /* MAKELONG takes the low word first. A version 1.2.3 would be 0x00010002 in the upper half
           and 0x00030000 in the lower, that is 1.2.3.0. */
        check(fixed->dwFileVersionMS == (DWORD)MAKELONG(TRELVOX_VERSION_MINOR, TRELVOX_VERSION_MAJOR) &&
                  fixed->dwFileVersionLS == (DWORD)MAKELONG(0, TRELVOX_VERSION_PATCH),
              "the file version is the header's");
        check(fixed->dwFileType == VFT_DLL, "the file type is a DLL");
    }
    /* The strings carry three numbers, without the fourth part of the binary version. */
    swprintf(version, 32, L"%d.%d.%d", TRELVOX_VERSION_MAJOR, TRELVOX_VERSION_MINOR,
             TRELVOX_VERSION_PATCH);
    text = field(info, L"FileVersion");
    check(text != 0 && wcscmp(text, version) == 0, "FileVersion is the header's version");
    text = field(info, L"ProductVersion");
    check(text != 0 && wcscmp(text, version) == 0, "ProductVersion is the header's version");
    text = field(info, L"FileDescription");
    check(text != 0 && wcsstr(text, L"Trelvox") != 0, "FileDescription names the library");
    text = field(info, L"OriginalFilename");
    check(text != 0 && wcscmp(text, L"trelvox.dll") == 0, "OriginalFilename is trelvox.dll");
    if (failures == 0) printf("trelvox.dll %ls: version resource ok\n", version);
    return failures == 0 ? 0 : 1;
}
