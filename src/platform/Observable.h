#pragma once
// On Linux: our own registry of observers stands in for key-value observing.
// Property-change notices: an object announces changes of its properties by
// key, and observers registered for that key are called on the thread that made
// the change (never queued elsewhere). Observers registered as "prior" are also
// called on the will-change announcement.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class Observable {
public:
    using Callback = std::function<void(const QString& key)>;
    using Token = std::uint64_t;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    // Returns a token for removeObserver. Observers may add or remove observers
    // (themselves included) from inside a callback.
    Token addObserver(const QString& key, Callback callback, bool prior = false);
    void removeObserver(Token token);
    bool hasObservers(const QString& key) const;

    void willChangeValueForKey(const QString& key) const;
    void didChangeValueForKey(const QString& key) const;

protected:
    // Stores a property's new value between its will-change and did-change
    // announcements, as every announcing setter does.
    template <typename Field, typename Value>
    void setAnnounced(Field& field, Value&& value, const QString& key)
    {
        willChangeValueForKey(key);
        field = std::forward<Value>(value);
        didChangeValueForKey(key);
    }

private:
    struct Entry {
        Token token;
        QString key;
        bool prior;
        std::shared_ptr<Callback> callback;
    };
    void notify(const QString& key, bool priorPhase) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_observers;
    Token m_nextToken = 1;
};
