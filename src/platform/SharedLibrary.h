#pragma once
// A shared library opened with dlopen when it is first needed, for the
// libraries that only some formats use: a run that never meets such a format
// never pays for loading and relocating them at start-up. The handle is
// closed with the object.

#include <QString>

class SharedLibrary {
public:
    // Opens the library by its soname ("libmodplug.so.1"); isLoaded() tells
    // whether that worked, error() why not.
    explicit SharedLibrary(const char* soname);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    QString error() const { return m_error; }

    // The function of that name, or none (and error() says which is missing).
    template <typename Function>
    bool resolve(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(address(name));
        return function != nullptr;
    }

private:
    void* address(const char* name);

    void* m_handle = nullptr;
    QString m_error;
};
