#pragma once
// The functions of a library opened on first use (SharedLibrary), resolved
// once for the process. Functions is a struct of function pointers that names
// its library (a static kSoname) and fills them in (bool resolve(SharedLibrary&)).

#include "platform/SharedLibrary.h"

#include <QString>

#include <new>

template <typename Functions>
class LoadedLibrary {
public:
    // The library's functions, loaded by the first call from any thread;
    // none when the library or one of its functions is missing.
    static const Functions* functions()
    {
        const Loaded& library = loaded();
        return library.complete ? &library.functions : nullptr;
    }

    // Why functions() gives none, for the error line of whatever needed it.
    static QString missingText()
    {
        return QStringLiteral("%1 is not installed or not usable (%2)")
            .arg(QString::fromLatin1(Functions::kSoname), loaded().library.error());
    }

private:
    struct Loaded {
        SharedLibrary library{Functions::kSoname};
        Functions functions{};
        bool complete = functions.resolve(library);
    };

    static const Loaded& loaded()
    {
        // Made once in static storage and never destroyed, so the library
        // stays loaded: its functions may be called until the process ends
        // (by a meter or decoder freed after the statics are gone).
        alignas(Loaded) static unsigned char storage[sizeof(Loaded)];
        static const Loaded* const instance = ::new (static_cast<void*>(storage)) Loaded;
        return *instance;
    }
};
