/*
 * Opens a shared library at its first symbol lookup, keeps the handle for later ones, and ends the
 * process when the library or the symbol is missing.
 */
#include "platform/LazyLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace ostrilan {

namespace {
// One mutex serves every LazyLibrary; it covers dlopen and handle_, not dlsym.
std::mutex opening;
}

void* LazyLibrary::symbol(const char* name) {
    void* handle;
    {
        std::lock_guard guard(opening);
        if (!handle_) handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        handle = handle_;
    }
    void* found = handle ? ::dlsym(handle, name) : nullptr;
    if (!found) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "Ostrilan couldn't load %s from %s: %s\n", name, soname_,
                     reason ? reason : "not found");
        // _exit runs no stdio clean-up, so the message is flushed first.
        std::fflush(stderr);
        ::_exit(127);
    }
    return found;
}

} // namespace ostrilan
