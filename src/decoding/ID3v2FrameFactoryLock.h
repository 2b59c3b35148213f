#pragma once
// TagLib's ID3v2 frame factory is one object for the whole process: every
// ID3v2 tag TagLib parses hands its text frames the factory's default text
// encoding, and the ID3v2 writer changes that default. Tags are read on many
// threads at once (each job reads its own source's record), while every write
// runs on the tagging thread: readers hold this lock shared while TagLib parses
// a file, the writer holds it alone while it changes the default.

#include <shared_mutex>

class ID3v2FrameFactoryLock {
public:
    static std::shared_mutex& mutex()
    {
        static std::shared_mutex lock;
        return lock;
    }
};
