#pragma once
// A shared library opened on first use instead of at start-up. The libraries only some features
// need (archives, signatures and digests, property lists, the keyring) are reached through small
// forwarding functions of the same names (LazyLibraries.cpp), so that every command pays for
// loading them only when it uses them. A library that cannot be opened ends the process with the
// same status the loader gives a program whose library is missing.
namespace ostrilan {

class LazyLibrary {
  public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's own definition of `name`; never null.
    void* symbol(const char* name);

  private:
    const char* soname_;
    void* handle_ = nullptr;
};

} // namespace ostrilan

// Defines the C function `name` with the library's signature, forwarding to the library's own.
#define OSTRILAN_LAZY(library, result, name, parameters, arguments)                                      \
    extern "C" result name parameters {                                                                   \
        using Function = result(*) parameters;                                                            \
        static const Function real = reinterpret_cast<Function>(library().symbol(#name));                 \
        return real arguments;                                                                            \
    }
