#pragma once
// The output names that encode operations of this process have chosen but
// not written yet. An operation that takes a free name claims it at once, so
// that operations running side by side never choose the same name, and the
// names a run gives do not depend on how many jobs run at a time. A claim
// ends when its file is in place (the file then speaks for itself) or its
// operation ends. Safe from every thread; the lock is held only for the
// choice itself, never across a wait.

#include <QString>

class OutputNameClaims {
public:
    // path itself when nothing is there and nobody else claimed it;
    // otherwise the first of "base 2.ext", "base 3.ext", ... that is free in
    // both senses. The name returned is claimed for owner, in place of the
    // owner's earlier claim.
    static QString claimFreeName(const QString& path, const void* owner);
    // Whether another owner than owner claimed path.
    static bool claimedByOther(const QString& path, const void* owner);
    // Ends the owner's claim, if any.
    static void release(const void* owner);
};
