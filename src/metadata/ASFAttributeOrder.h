#pragma once
// The order of a Windows Media file's attribute values as its writer meant
// it. A value list of one name may be split between the Extended Content
// Description object (its first values, where every reader looks) and the
// Metadata Library object of the header extension (the rest). TagLib joins
// them in the order the objects lie in the file, which writers such as
// mutagen and Windows Media Player begin with the header extension: the
// first genre ended up last. The values of the content description come
// first again here.

#include <QString>

namespace TagLib {
namespace ASF {
class Tag;
}
} // namespace TagLib

class ASFAttributeOrder {
public:
    // Puts the tag's values of each name back in the writer's order, from
    // the header objects of the file at path. The tag is the file's, read
    // only; nothing changes when the header cannot be read.
    static void restore(const QString& path, TagLib::ASF::Tag* tag);
};
