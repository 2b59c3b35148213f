// The settings file's reader on arbitrary files: QSettings' INI groups and
// escapes, our gathering of groups into dictionaries and lists ("size" and
// numbered members), values in the binary form of older versions
// ("@Variant(...)"), and the check of every value against the key table.
// Each input is a Brisola.conf of a configuration folder of its own (the
// store clears the file it leaves when it reopens).
#include "FuzzSupport.h"

#include "platform/ErrorLog.h"

#include <QVariantMap>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    // The log keeps every line of a process: one input's lines are enough.
    ErrorLog::sharedLog().clear();
    static int run = 0;
    const QString home = fuzz::scratchFolder() + QStringLiteral("/settings-%1").arg(run++);
    QDir().mkpath(home + QStringLiteral("/Brisola"));
    {
        QFile file(home + QStringLiteral("/Brisola/Brisola.conf"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    SettingsStore& store = SettingsStore::standardUserDefaults();
    store.resetAll();
    ApplicationDefaults::registerApplicationDefaults();
    for (const QString& key : store.allKeys()) {
        (void)store.objectForKey(key);
        (void)store.boolForKey(key);
        (void)store.integerForKey(key);
        (void)store.floatForKey(key);
        (void)store.stringForKey(key);
        (void)store.dataForKey(key);
        (void)store.dictionaryForKey(key);
        (void)store.sourceForKey(key);
        (void)store.invalidValueReason(key);
    }
    // The folder before this one is no longer the store's.
    QDir(fuzz::scratchFolder() + QStringLiteral("/settings-%1").arg(run - 2)).removeRecursively();
    return 0;
}
