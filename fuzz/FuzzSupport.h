#pragma once
// What every fuzz target shares: a Qt application object and private user
// folders set up once per process, and a scratch file that receives an input
// under a chosen extension (for the parsers that read files by name).

#include "platform/ApplicationDefaults.h"
#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace fuzz {

// The folder of this process's scratch files, removed at exit.
inline const QString& scratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brisola-fuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

// Sets up the process once: user folders inside the scratch folder (so no
// input can touch the real settings), the application object, the defaults.
inline void initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString home = scratchFolder() + QStringLiteral("/home");
    for (const char* sub : {"", "/config", "/data", "/cache"})
        QDir().mkpath(home + QLatin1String(sub));
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "brisola-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    SettingsStore::standardUserDefaults().resetAll();
    ApplicationDefaults::registerApplicationDefaults();
}

// Writes the input to the scratch file "input.EXTENSION" and returns its path.
inline QString writeInput(const std::uint8_t* data, std::size_t size, const QString& extension)
{
    const QString path = scratchFolder() + QStringLiteral("/input.") + extension;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
