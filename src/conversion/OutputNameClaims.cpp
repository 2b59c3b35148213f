#include "OutputNameClaims.h"

#include "conversion/UtilityFunctions.h"

#include <map>
#include <mutex>

namespace {

struct Claims {
    std::mutex lock;
    std::map<const void*, QString> byOwner;
};

Claims& claims()
{
    // Lives until the process ends: an operation's thread may still be
    // letting go of its operation (whose destructor releases its claim)
    // while the main thread returns from main.
    static Claims* instance = new Claims;
    return *instance;
}

bool claimedByOtherLocked(const Claims& all, const QString& path, const void* owner)
{
    for (const auto& [claimant, name] : all.byOwner)
        if (claimant != owner && name == path)
            return true;
    return false;
}

} // namespace

QString OutputNameClaims::claimFreeName(const QString& path, const void* owner)
{
    Claims& all = claims();
    std::lock_guard lock(all.lock);
    const QString name = uniquePath(path, [&](const QString& candidate) {
        return pathExists(candidate) || claimedByOtherLocked(all, candidate, owner);
    });
    all.byOwner[owner] = name;
    return name;
}

bool OutputNameClaims::claimedByOther(const QString& path, const void* owner)
{
    Claims& all = claims();
    std::lock_guard lock(all.lock);
    return claimedByOtherLocked(all, path, owner);
}

void OutputNameClaims::release(const void* owner)
{
    Claims& all = claims();
    std::lock_guard lock(all.lock);
    all.byOwner.erase(owner);
}
