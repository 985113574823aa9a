#include "plugin/ModulePath.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qo::platform {

std::string ownModulePath()
{
    // An address in this binary's own code names the module that holds it.
    const auto* self = reinterpret_cast<const void*>(&ownModulePath);
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(self), &module))
        return {};
    // A path may be longer than MAX_PATH; a full buffer means it was cut.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    const int wide = static_cast<int>(path.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, path.data(), wide, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
#else
    // The loader's answer is checked: a failed lookup leaves no name to read.
    Dl_info info {};
    if (dladdr(self, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
#endif
}

} // namespace qo::platform
