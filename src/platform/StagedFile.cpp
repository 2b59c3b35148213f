#include "StagedFile.h"

#include "platform/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A slot is free, being filled, listed, or taken by removeAllNow(). A taken
// slot is never freed again (the process is ending), so that its path is not
// overwritten while it is being removed.
enum SlotState : int { kFree, kFilling, kListed, kRemoving };

// Enough for every job's file at once, with room to spare; a file beyond it
// only goes unlisted.
constexpr std::size_t kSlots = 256;

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

std::array<Slot, kSlots> g_slots;

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots' states");

} // namespace

StagedFile::StagedFile(const QByteArray& path) noexcept
    : m_path(QFile::decodeName(path))
{
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(Slot::path))
        return;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        std::memcpy(g_slots[i].path, path.constData(), std::size_t(path.size()) + 1);
        g_slots[i].state.store(kListed, std::memory_order_release);
        m_slot = int(i);
        return;
    }
}

StagedFile::~StagedFile()
{
    release();
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_slot(other.m_slot)
{
    other.m_slot = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

void StagedFile::release() noexcept
{
    if (m_slot < 0)
        return;
    // Left as it is when removeAllNow() has taken it.
    int expected = kListed;
    g_slots[std::size_t(m_slot)].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
    m_slot = -1;
}

void StagedFile::removeAllNow() noexcept
{
    for (Slot& slot : g_slots) {
        int expected = kListed;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            ::unlink(slot.path);
    }
}

namespace {

// The folders this process has swept (each once), under their lock.
std::mutex g_sweptLock;
QSet<QString> g_swept;

} // namespace

QByteArray StagedFile::hiddenNamePattern(const QString& folder, const QByteArray& stem, const QByteArray& suffix)
{
    const QString clean = QDir::cleanPath(folder);
    bool sweep = false;
    {
        std::lock_guard lock(g_sweptLock);
        if (!g_swept.contains(clean)) {
            g_swept.insert(clean);
            sweep = true;
        }
    }
    if (sweep)
        removeLeftovers(clean);
    const QByteArray name = ".brisola-" + ProcessIdentity::ofThisProcess().toLatin1() + "-XXXXXX" + suffix;
    return QFile::encodeName(clean) + (stem.isEmpty() ? "/" + name : "/." + stem + name);
}

int StagedFile::removeLeftovers(const QString& folder)
{
    // ".brisola-PID-START-XXXXXX.mp3", ".Song.mp3.brisola-PID-START-XXXXXX".
    static const QRegularExpression staged(
        QStringLiteral("^\\.(?:.*\\.)?brisola-(\\d+-\\d+)-[A-Za-z0-9]{6}(?:\\.[^.]*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral(".*brisola-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = staged.match(name);
        if (!match.hasMatch() || ProcessIdentity::isRunning(match.captured(1)))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat status { };
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}
