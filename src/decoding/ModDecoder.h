#pragma once
// Renders tracker modules with libmodplug: 16-bit stereo at 44100 Hz, the song
// played once without looping. The library is loaded with the first module;
// without it the decoder fails with a line that names it.
//
// The library's settings are process-wide, so one module lock serializes
// setting them, loading, and every render of every module decoder.

#include "QBDecoder.h"

#include "decoding/ModPlugLibrary.h"

#include <memory>
#include <mutex>
#include <vector>

class ModDecoder final : public QBDecoder {
public:
    explicit ModDecoder(const QString& filename);
    ~ModDecoder() override;

    const char* className() const override { return "ModDecoder"; }
    std::int64_t totalFrames() const override { return totalSamples; }

    // The process-wide module lock; anything else that loads modules with the
    // library takes it too.
    static std::mutex& moduleLock();

    // The frames at 44100 Hz of a song of `milliseconds`.
    static std::int64_t framesForMilliseconds(int milliseconds);

protected:
    void fillPCMBuffer() override;

private:
    struct Unloader {
        void operator()(ModPlugFile* module) const { ModPlugLibrary::shared()->unload(module); }
    };
    // The loaded song and the file's bytes it was loaded from.
    struct Module {
        std::unique_ptr<ModPlugFile, Unloader> file;
        std::vector<char> bytes;
    };

    std::unique_ptr<Module> m;
    ModPlug_Settings settings{};
    std::int64_t totalSamples = 0;
};
