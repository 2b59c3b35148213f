/*
 * Keeps observers in one list under a mutex and calls them in the order they were added. Both
 * announcements go through notify, which gathers the matching callbacks under the lock and runs
 * them after releasing it; a callback that adds or removes observers would otherwise deadlock on
 * the non-recursive mutex.
 */
#include "Observable.h"

#include <algorithm>

Observable::Token Observable::addObserver(const QString& key, Callback callback, bool prior)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    // Shared ownership lets a callback that removes its own entry stay alive until its call
    // returns.
    m_observers.push_back({token, key, prior, std::make_shared<Callback>(std::move(callback))});
    return token;
}

void Observable::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [token](const Entry& e) { return e.token == token; });
}

bool Observable::hasObservers(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(), [&key](const Entry& e) { return e.key == key; });
}

void Observable::willChangeValueForKey(const QString& key) const
{
    notify(key, true);
}

void Observable::didChangeValueForKey(const QString& key) const
{
    notify(key, false);
}

void Observable::notify(const QString& key, bool priorPhase) const
{
    // Copy the callbacks out so that they run without the lock held.
    std::vector<std::pair<Token, std::shared_ptr<Callback>>> targets;
    {
        std::lock_guard lock(m_mutex);
        // The did-change round takes prior observers too, so one added with prior set runs twice
        // per change.
        for (const Entry& e : m_observers)
            if (e.key == key && (!priorPhase || e.prior))
                targets.emplace_back(e.token, e.callback);
    }
    for (const auto& [token, callback] : targets) {
        {
            // An observer removed by an earlier callback of this round is not called.
            std::lock_guard lock(m_mutex);
            if (std::none_of(m_observers.begin(), m_observers.end(),
                             [t = token](const Entry& e) { return e.token == t; }))
                continue;
        }
        (*callback)(key);
    }
}
